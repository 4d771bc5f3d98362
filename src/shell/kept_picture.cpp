/*
 * Turns a picture into file bytes and back, as one text line made from the key followed by four
 * bytes per pixel. Reading rebuilds that line from the wanted key and compares it, so both
 * directions must share the same header function, and a change to its format makes older files
 * unreadable. Keys outside the accepted limits yield an empty file, size zero or no picture.
 */
#include "shell/kept_picture.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace corvel::shell {
namespace {

// The largest picture kept: a window of 8192 x 8192 physical pixels.
constexpr std::uint32_t max_side = 8192;

// These limits also keep the formatted part of the header within its fixed buffer. A line break in
// the version would split the header, so it is refused.
bool keepable(const PictureKey& key) {
  return key.width > 0 && key.height > 0 && key.width <= max_side && key.height <= max_side &&
         std::isfinite(key.scale) && key.scale > 0 && key.scale < 100 &&
         key.version.find_first_of("\r\n") == std::string::npos;
}

// One line that a reader compares byte for byte with the line of the key it
// wants: nothing in a file is parsed.
std::string header(const PictureKey& key) {
  // The version has no length limit, so it is appended outside this buffer. The scale is rounded
  // to thousandths: 1.25 is written as 1250/1000.
  char line[128];
  std::snprintf(line, sizeof line, "corvel-picture 1 %016llx %ux%u scale %ld/1000 %s version ",
                static_cast<unsigned long long>(key.page_digest), key.width, key.height,
                std::lround(key.scale * 1000), key.dark ? "dark" : "light");
  return line + key.version + "\n";
}

std::size_t pixel_bytes(const PictureKey& key) {
  return std::size_t{key.width} * key.height * 4;
}

}  // namespace

std::uint64_t page_digest(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325;
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 0x100000001b3;
  }
  return hash;
}

std::size_t picture_file_size(const PictureKey& key) {
  return keepable(key) ? header(key).size() + pixel_bytes(key) : 0;
}

std::string encode_picture(const KeptPicture& picture) {
  const PictureKey& key = picture.key;
  if (!keepable(key) || picture.pixels.size() != std::size_t{key.width} * key.height) return {};
  std::string out = header(key);
  out.reserve(out.size() + pixel_bytes(key));
  // Little-endian words, whatever the machine's order.
  for (std::uint32_t pixel : picture.pixels)
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((pixel >> shift) & 0xff);
  return out;
}

std::optional<KeptPicture> decode_picture(std::string_view bytes, const PictureKey& wanted) {
  if (!keepable(wanted)) return std::nullopt;
  const std::string line = header(wanted);
  // The exact size is checked before the pixels are allocated, which also keeps each read below
  // inside the bytes.
  if (bytes.size() != line.size() + pixel_bytes(wanted) || !bytes.starts_with(line))
    return std::nullopt;
  bytes.remove_prefix(line.size());
  KeptPicture picture{wanted,
                      std::vector<std::uint32_t>(std::size_t{wanted.width} * wanted.height)};
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data()) + i * 4;
    // Widening each byte first keeps the shift by 24 unsigned. The bytes 33 22 11 FF give
    // 0xFF112233.
    picture.pixels[i] = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                        std::uint32_t{p[3]} << 24;
  }
  return picture;
}

}  // namespace corvel::shell
