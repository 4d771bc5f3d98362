/*
 * Checks the file form of a kept picture: a header that ends at the first newline, then four bytes
 * for each pixel. Decoding gives the picture back only if the bytes are whole and the key asked
 * for equals the one it was encoded with. The refusal tests change one thing at a time in a valid
 * sample, so a failure points at that change.
 */
#include "shell/kept_picture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace corvel::shell {
namespace {

// Three by two, so six pixels, all different: the last one, i = 5, is 0xff050a0f. A lost or
// misplaced pixel therefore shows in the comparison.
KeptPicture sample() {
  KeptPicture picture{{page_digest("<html>page</html>"), 3, 2, 1.5, true, "1.2.1"}, {}};
  for (std::uint32_t i = 0; i < 6; ++i) picture.pixels.push_back(0xff000000u | i * 0x010203u);
  return picture;
}

TEST(KeptPicture, ComesBackOnlyForTheKeyItWasKeptWith) {
  const KeptPicture kept = sample();
  const std::string file = encode_picture(kept);
  ASSERT_EQ(file.size(), picture_file_size(kept.key));

  const auto same = decode_picture(file, kept.key);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->pixels, kept.pixels);

  // Some changes keep the file size the same: 2 by 3 has six pixels like 3 by 2, and "1.2.2" is as
  // long as "1.2.1". Comparing sizes alone would let them through.
  const std::pair<const char*, std::function<void(PictureKey&)>> changes[] = {
      {"another page", [](PictureKey& k) { k.page_digest = page_digest("<html>other</html>"); }},
      {"wider", [](PictureKey& k) { k.width = 4; }},
      {"taller", [](PictureKey& k) { k.height = 3; }},
      {"the same pixels in other rows", [](PictureKey& k) { std::swap(k.width, k.height); }},
      {"another scale", [](PictureKey& k) { k.scale = 2; }},
      {"the light appearance", [](PictureKey& k) { k.dark = false; }},
      {"another version", [](PictureKey& k) { k.version = "1.2.2"; }},
      {"a version that starts the same", [](PictureKey& k) { k.version = "1.2.10"; }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A fresh copy for each case, so that changes do not add up.
    PictureKey other = kept.key;
    change(other);
    EXPECT_FALSE(decode_picture(file, other));
  }
}

TEST(KeptPicture, DamagedFilesAreNoPicture) {
  const KeptPicture kept = sample();
  const std::string file = encode_picture(kept);
  const std::pair<const char*, std::string> damaged[] = {
      {"empty", ""},
      {"cut short", file.substr(0, file.size() - 1)},
      {"header only", file.substr(0, file.find('\n') + 1)},
      {"a byte more", file + '\0'},
      {"another format", "X" + file.substr(1)},
      {"pixels alone", file.substr(file.find('\n') + 1)},
  };
  for (const auto& [name, bytes] : damaged) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(decode_picture(bytes, kept.key));
  }
}

TEST(KeptPicture, KeysThatCannotBeKept) {
  const std::pair<const char*, std::function<void(PictureKey&)>> keys[] = {
      {"no width", [](PictureKey& k) { k.width = 0; }},
      {"no height", [](PictureKey& k) { k.height = 0; }},
      {"wider than any screen", [](PictureKey& k) { k.width = 100000; }},
      {"a scale of nothing", [](PictureKey& k) { k.scale = 0; }},
      {"a version of two lines", [](PictureKey& k) { k.version = "1\n2"; }},
  };
  for (const auto& [name, change] : keys) {
    SCOPED_TRACE(name);
    KeptPicture picture = sample();
    change(picture.key);
    // Fits the pixels to the changed key, so that only the key can be the reason for the refusal:
    // a width of 100000 and a height of 2 get 200000 pixels, a width of 0 gets none.
    picture.pixels.resize(std::size_t{picture.key.width} * picture.key.height > 1000000
                              ? 0
                              : std::size_t{picture.key.width} * picture.key.height);
    EXPECT_EQ(encode_picture(picture), "");
    EXPECT_EQ(picture_file_size(picture.key), 0u);
    // The file here is a good one; it is the key asked for that must be refused.
    EXPECT_FALSE(decode_picture(encode_picture(sample()), picture.key));
  }
  KeptPicture short_of_pixels = sample();
  // Five pixels under a key that promises six.
  short_of_pixels.pixels.pop_back();
  EXPECT_EQ(encode_picture(short_of_pixels), "");
}

TEST(KeptPicture, PixelsAreKeptInAFixedByteOrder) {
  KeptPicture one{{1, 1, 1, 1, false, "v"}, {0x11223344u}};
  const std::string file = encode_picture(one);
  // Lowest byte first on every machine, so 0x11223344 ends the file as 44 33 22 11.
  EXPECT_EQ(file.substr(file.size() - 4), std::string("\x44\x33\x22\x11", 4));
}

}  // namespace
}  // namespace corvel::shell
