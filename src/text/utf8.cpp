#include "text/utf8.h"

#include <cstddef>

namespace corvel {
namespace {

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

// The length of the sequence that starts with `lead`, and the range its
// second byte must fall in (which rules out overlong forms and surrogates).
struct Lead {
  std::size_t length;
  unsigned char second_min;
  unsigned char second_max;
};

Lead lead_of(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// How many bytes from `i` on form one well-formed sequence; 0 when none
// does, together with how many bytes the broken prefix covers (at least 1).
struct Scan {
  std::size_t valid;
  std::size_t broken;
};

Scan scan_at(std::string_view bytes, std::size_t i) {
  Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
  if (lead.length == 0) return {0, 1};
  if (lead.length == 1) return {1, 0};
  std::size_t k = 1;
  for (; k < lead.length && i + k < bytes.size(); ++k) {
    auto byte = static_cast<unsigned char>(bytes[i + k]);
    bool fits = k == 1 ? byte >= lead.second_min && byte <= lead.second_max : is_continuation(byte);
    if (!fits) return {0, k};
  }
  if (k < lead.length) return {0, k};
  return {lead.length, 0};
}

}  // namespace

std::string replace_invalid_utf8(std::string_view bytes) {
  static constexpr std::string_view replacement = "\xEF\xBF\xBD";
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    Scan scan = scan_at(bytes, i);
    if (scan.valid) {
      text.append(bytes.substr(i, scan.valid));
      i += scan.valid;
    } else {
      text.append(replacement);
      i += scan.broken;
    }
  }
  return text;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    Lead lead = lead_of(static_cast<unsigned char>(bytes[i]));
    if (lead.length == 0 || bytes.size() - i < lead.length) return false;
    if (lead.length > 1) {
      auto second = static_cast<unsigned char>(bytes[i + 1]);
      if (second < lead.second_min || second > lead.second_max) return false;
      for (std::size_t k = 2; k < lead.length; ++k)
        if (!is_continuation(static_cast<unsigned char>(bytes[i + k]))) return false;
    }
    i += lead.length;
  }
  return true;
}

}  // namespace corvel
