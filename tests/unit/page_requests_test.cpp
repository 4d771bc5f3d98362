#include "app_windows/page_requests.h"

#include <gtest/gtest.h>

#include "run_together.h"
#include "support/temp_folder.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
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

class ReserveFilePath : public ::testing::Test {
 protected:
  void touch(const fs::path& name) { std::ofstream(folder_ / name) << "x"; }
  fs::path reserve(std::string_view name) {
    auto path = reserve_file_path(folder_, name);
    EXPECT_TRUE(path) << path.error().message;
    return path ? *path : fs::path();
  }
  test::TempFolder temp_{"corvel-unique-"};
  fs::path folder_ = temp_.path();
};

TEST_F(ReserveFilePath, AddsANumberBeforeTheExtension) {
  touch("report.csv");
  EXPECT_EQ(reserve("report.csv"), folder_ / "report (1).csv");
  touch("README");
  EXPECT_EQ(reserve("README"), folder_ / "README (1)");
}

// Each name given is taken at once, empty: the next download of the same
// name gets the next name, even before the first has written a byte.
TEST_F(ReserveFilePath, ANameGivenIsTakenAtOnce) {
  EXPECT_EQ(reserve("report.csv"), folder_ / "report.csv");
  EXPECT_EQ(reserve("report.csv"), folder_ / "report (1).csv");
  EXPECT_EQ(reserve("report.csv"), folder_ / "report (2).csv");
  EXPECT_TRUE(fs::is_regular_file(folder_ / "report (2).csv"));
  EXPECT_EQ(fs::file_size(folder_ / "report.csv"), 0u);
}

TEST_F(ReserveFilePath, CountsAFolderOfTheSameNameAsTaken) {
  fs::create_directories(folder_ / u8"月報.csv");
  EXPECT_EQ(reserve("月報.csv"), folder_ / u8"月報 (1).csv");
}

TEST_F(ReserveFilePath, DownloadsAtTheSameMomentGetNamesOfTheirOwn) {
  constexpr int downloads = 8;
  std::mutex lock;
  std::vector<fs::path> names;
  testing::run_together(
      downloads,
      [&] {
        auto name = reserve_file_path(folder_, "report.csv");
        std::lock_guard hold(lock);
        names.push_back(name ? *name : fs::path());
      },
      std::chrono::seconds(30), "reservations at once");
  ASSERT_EQ(names.size(), static_cast<std::size_t>(downloads));
  EXPECT_EQ(std::count(names.begin(), names.end(), fs::path()), 0);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), downloads);
}

TEST_F(ReserveFilePath, AFolderThatIsNotThereIsAnError) {
  EXPECT_FALSE(reserve_file_path(folder_ / "missing", "report.csv"));
}

}  // namespace
}  // namespace corvel
