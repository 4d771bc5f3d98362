#pragma once
// A UTF-8 decoder for the fuzz checkers, written apart from the product's
// validator: it decodes each sequence and judges the code point it gives.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fuzz {

struct Decoded {
  char32_t code;
  std::size_t length;
};

// The well-formed sequence at the start of `bytes`, if there is one.
inline std::optional<Decoded> decode_one(std::string_view bytes) {
  if (bytes.empty()) return std::nullopt;
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length;
  char32_t code;
  if (lead < 0x80) {
    length = 1, code = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[k]);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < shortest[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
    return std::nullopt;
  return Decoded{code, length};
}

// The whole text as code points, or nothing when any byte is not part of a
// well-formed sequence.
inline std::optional<std::u32string> decode_strict(std::string_view bytes) {
  std::u32string out;
  while (!bytes.empty()) {
    auto one = decode_one(bytes);
    if (!one) return std::nullopt;
    out += one->code;
    bytes.remove_prefix(one->length);
  }
  return out;
}

// How many bytes a broken sequence at the start of `bytes` covers: its
// longest prefix that continuation bytes could still complete to a
// well-formed sequence, at least one byte (Unicode's "maximal subpart").
inline std::size_t maximal_subpart(std::string_view bytes) {
  const auto lead = static_cast<std::uint8_t>(bytes[0]);
  std::size_t length;
  char32_t code;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07;
  } else {
    return 1;
  }
  static constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
  std::size_t k = 1;
  for (; k < length && k < bytes.size(); ++k) {
    const auto next = static_cast<std::uint8_t>(bytes[k]);
    if ((next & 0xC0) != 0x80) break;
    const char32_t prefix = (code << 6) | (next & 0x3F);
    // Every completion of the prefix lies in [low, high].
    const unsigned missing_bits = 6 * static_cast<unsigned>(length - k - 1);
    const char32_t low = prefix << missing_bits;
    const char32_t high = low | ((char32_t{1} << missing_bits) - 1);
    const bool completable =
        high >= shortest[length] && low <= 0x10FFFF && !(low >= 0xD800 && high <= 0xDFFF);
    if (!completable) break;
    code = prefix;
  }
  return k;
}

// The text as code points, with one U+FFFD for each maximal subpart of a
// broken sequence.
inline std::u32string decode_lossy(std::string_view bytes) {
  std::u32string out;
  while (!bytes.empty()) {
    auto one = decode_one(bytes);
    out += one ? one->code : U'\uFFFD';
    bytes.remove_prefix(one ? one->length : maximal_subpart(bytes));
  }
  return out;
}

}  // namespace fuzz
