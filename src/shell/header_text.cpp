/*
 * Converts HTTP header text between raw bytes and UTF-8. One function undoes a byte-by-byte
 * Latin-1 reading, and the other turns header bytes into a file name.
 */
#include "shell/header_text.h"

#include "backend/utf8.h"

namespace corvel::shell {

std::string header_bytes(std::string_view text) {
  if (!is_valid_utf8(text)) return std::string(text);
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      bytes += static_cast<char>(lead);
    } else if (lead == 0xC2 || lead == 0xC3) {
      // U+0080..U+00FF: two bytes, the second carrying the low six bits.
      const auto low = static_cast<unsigned char>(text[++i]) & 0x3F;
      // C3 A6 becomes 0xC0 | 0x26 = 0xE6, the first byte of "月". The validity check above
      // guarantees that the second byte is there to read.
      bytes += static_cast<char>(((lead & 0x03) << 6) | low);
    } else {
      return std::string(text);
    }
  }
  return bytes;
}

std::string header_file_name(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string text;
  text.reserve(bytes.size() * 2);
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      // A Latin-1 0xE9 becomes C3 A9.
      text += static_cast<char>(0xC0 | (byte >> 6));
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

}  // namespace corvel::shell
