#include "app_windows/page_requests.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace corvel {
namespace {

namespace fs = std::filesystem;

struct AddressCase {
  std::string url;
  bool opened;
};

TEST(BrowserAddress, OnlyWebAndMailAddressesLeave) {
  const std::vector<AddressCase> cases = {
      {"https://example.com/help?q=1#top", true},
      {"http://127.0.0.1:8710/manual", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:help@example.com?subject=%E6%9C%88%E5%A0%B1", true},
      {"MailTo:a@b", true},
      {"", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<b>x</b>", false},
      {"corvel://localhost/loading.html", false},
      {"ftp://example.com/", false},
      {"http://", false},
      {"https:", false},
      {"httpx://example.com/", false},
      {" https://example.com/", false},
      {"https://example.com/a b", false},
      {"https://example.com/\n--new-window", false},
      {"-https://example.com/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_browser_address(c.url), c.opened) << c.url;
}

struct NameCase {
  std::string suggested;
  std::string safe;
};

TEST(SafeFileName, KeepsOnlyAPlainNameOfTheFile) {
  const std::vector<NameCase> cases = {
      {"report.csv", "report.csv"},
      {"月報.csv", "月報.csv"},
      {"../月報.csv", "月報.csv"},
      {"../../evil", "evil"},
      {"/etc/passwd", "passwd"},
      {"a/b/c.txt", "c.txt"},
      {"..\\..\\evil.bat", "evil.bat"},
      {"C:\\Windows\\x.dll", "x.dll"},
      {"dir/", "download"},
      {"", "download"},
      {".", "download"},
      {"..", "download"},
      {"...", "download"},
      {"  ", "download"},
      {".bashrc", "bashrc"},
      {"  name.txt  ", "name.txt"},
      {"name.txt.", "name.txt"},
      {"a\tb\nc.txt", "a_b_c.txt"},
      {std::string("nul\0byte.txt", 12), "nul_byte.txt"},
      {"del\x7F.txt", "del_.txt"},
      {"c1\xC2\x85.txt", "c1_.txt"},
      {"invoice\xE2\x80\xAEtxt.exe", "invoice_txt.exe"},
      {"iso\xE2\x81\xA6late.txt", "iso_late.txt"},
      {"a<b>c:d\"e|f?g*h.txt", "a_b_c_d_e_f_g_h.txt"},
      {"CON", "_CON"},
      {"con.txt", "_con.txt"},
      {"Com1.log", "_Com1.log"},
      {"lpt9", "_lpt9"},
      {"COM10.txt", "COM10.txt"},
      {"console.txt", "console.txt"},
      {"bad\xFF\xFEname.txt", "download"},
      {std::string(300, 'x') + ".csv", std::string(196, 'x') + ".csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(safe_file_name(c.suggested), c.safe) << c.suggested;
}

TEST(SafeFileName, ShortensWithoutSplittingACharacter) {
  std::string name;
  for (int i = 0; i < 100; ++i) name += "報";  // three bytes each
  name += ".csv";
  auto safe = safe_file_name(name);
  EXPECT_LE(safe.size(), 200u);
  EXPECT_TRUE(safe.ends_with(".csv"));
  EXPECT_EQ((safe.size() - 4) % 3, 0u) << safe;
}

class UniqueFilePath : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("corvel-unique-" + std::to_string(std::random_device{}()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  void touch(const fs::path& name) { std::ofstream(folder_ / name) << "x"; }
  fs::path folder_;
};

TEST_F(UniqueFilePath, AddsANumberBeforeTheExtension) {
  EXPECT_EQ(unique_file_path(folder_, "report.csv"), folder_ / "report.csv");
  touch("report.csv");
  EXPECT_EQ(unique_file_path(folder_, "report.csv"), folder_ / "report (1).csv");
  touch("report (1).csv");
  EXPECT_EQ(unique_file_path(folder_, "report.csv"), folder_ / "report (2).csv");
  touch("README");
  EXPECT_EQ(unique_file_path(folder_, "README"), folder_ / "README (1)");
}

TEST_F(UniqueFilePath, CountsAFolderOfTheSameNameAsTaken) {
  fs::create_directories(folder_ / u8"月報.csv");
  EXPECT_EQ(unique_file_path(folder_, "月報.csv"), folder_ / u8"月報 (1).csv");
}

}  // namespace
}  // namespace corvel
