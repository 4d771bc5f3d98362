/*
 * Checks the two steps from a header value to a file name: header_bytes turns each character up to
 * U+00FF back into the one byte it came from, and header_file_name reads those bytes as UTF-8 or,
 * failing that, as Latin-1.
 */
#include "shell/header_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel::shell {
namespace {

struct NameCase {
  const char* what;
  std::string webkit_text;  // the header value as WebKitGTK hands it over
  std::string name;         // the file name read from it
};

TEST(HeaderText, ServerNamesAreReadAsUtf8WhenTheirBytesAreUtf8AndAsLatin1Otherwise) {
  // In the "caf" case C3 A9 is first folded to the byte E9. E9 followed by a dot is no UTF-8, so
  // it is read as Latin-1 and written as C3 A9 again.
  const std::vector<NameCase> cases = {
      {"UTF-8 bytes, each handed over as a Latin-1 character",
       "../\xC3\xA6\xC2\x9C\xC2\x88\xC3\xA5\xC2\xA0\xC2\xB1.csv",
       "../\xE6\x9C\x88\xE5\xA0\xB1.csv"},
      {"ASCII", "dir/report.csv", "dir/report.csv"},
      {"a Latin-1 byte that is no UTF-8", "../caf\xC3\xA9.csv", "../caf\xC3\xA9.csv"},
      {"UTF-8 cut short: its bytes as Latin-1", "../\xC3\xA6\xC2\x9C.csv",
       "../\xC3\xA6\xC2\x9C.csv"},
      {"an overlong slash stays two characters", "..\xC3\x80\xC2\xAF.txt",
       "..\xC3\x80\xC2\xAF.txt"},
      {"a surrogate's bytes are no UTF-8", "\xC3\xAD\xC2\xA0\xC2\x80.txt",
       "\xC3\xAD\xC2\xA0\xC2\x80.txt"},
      {"a UTF-8 control character stays what it is", "\xC3\x82\xC2\x85x", "\xC2\x85x"},
      {"text beyond Latin-1 cannot come from bytes: kept", "../\xE6\x9C\x88.csv",
       "../\xE6\x9C\x88.csv"},
      {"text that is no UTF-8 at all: its bytes as Latin-1", "\xFF.bin", "\xC3\xBF.bin"},
      {"empty", "", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(header_file_name(header_bytes(c.webkit_text)), c.name) << c.what;
}

TEST(HeaderText, HeaderBytesUndoTheLatin1Reading) {
  EXPECT_EQ(header_bytes("attachment; filename=\"\xC3\xA6\xC2\x9C\xC2\x88\""),
            "attachment; filename=\"\xE6\x9C\x88\"");
  // The two ends of the range that takes two bytes in UTF-8: U+0080 folds to 80 and U+00FF to FF.
  EXPECT_EQ(header_bytes("\xC2\x80\xC3\xBF"), "\x80\xFF");
  // Anything that is not such text is left alone.
  EXPECT_EQ(header_bytes("\xE6\x9C\x88"), "\xE6\x9C\x88");
  EXPECT_EQ(header_bytes("\xC3"), "\xC3");
}

}  // namespace
}  // namespace corvel::shell
