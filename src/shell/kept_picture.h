#pragma once
// A picture of a window's page kept from one run for the first frame of the
// next: the pixels and, in front of them, everything that changes what the
// page looks like. A picture is shown only when all of that matches.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::shell {

// What the page looks like in the window depends on these alone.
struct PictureKey {
  std::uint64_t page_digest = 0;  // of the page's bytes (page_digest())
  std::uint32_t width = 0;        // physical pixels
  std::uint32_t height = 0;
  double scale = 1;  // the monitor's scale factor
  bool dark = false;
  std::string version;  // the program's
  friend bool operator==(const PictureKey&, const PictureKey&) = default;
};

struct KeptPicture {
  PictureKey key;
  // width x height pixels, row by row, each 0xAARRGGBB.
  std::vector<std::uint32_t> pixels;
};

// A 64-bit digest of a page's bytes (FNV-1a): which page was pictured.
std::uint64_t page_digest(std::string_view bytes);

// The file that keeps `picture`.
std::string encode_picture(const KeptPicture& picture);

// The size of a file that keeps a picture with `key`: a file of any other
// size is not one, and need not be read further than this.
std::size_t picture_file_size(const PictureKey& key);

// The picture kept in `bytes` when it was kept with `wanted`; nothing for a
// picture of anything else, and for bytes that are no picture at all.
std::optional<KeptPicture> decode_picture(std::string_view bytes, const PictureKey& wanted);

}  // namespace corvel::shell
