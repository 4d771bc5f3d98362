// The run's log files: turned over per run with the last five kept, capped
// in size, lines time-stamped, nothing kept when the folder is unusable.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "logs/capped_file.h"
#include "logs/rotation.h"
#include "logs/run_log.h"
#include "logs/timestamp.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace corvel::logs {
namespace {

namespace fs = std::filesystem;

using corvel::test::read_file;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

class LogFolder : public ::testing::Test {
 protected:
  // The names in the folder with what each holds.
  std::vector<std::string> listing() const {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(root_))
      found.push_back(entry.path().filename().string() + "=" + read_file(entry.path()));
    std::sort(found.begin(), found.end());
    return found;
  }
  test::TempFolder temp_{"corvel logs "};
  fs::path root_ = temp_.path();
};

// ---- rotation ------------------------------------------------------------------

struct RotationCase {
  const char* name;
  std::vector<std::string> before;  // the runs' files there, newest first
  std::vector<std::string> after;
};
void PrintTo(const RotationCase& c, std::ostream* os) {
  *os << c.name;
}

class Rotation : public LogFolder, public ::testing::WithParamInterface<RotationCase> {};

// Each file holds its own name, so where it went shows.
TEST_P(Rotation, MovesEachRunUpOnePlaceAndKeepsFive) {
  for (const auto& name : GetParam().before) write_file(root_ / name, name);
  write_file(root_ / "backend.log", "backend.log");  // another stem's file stays

  ASSERT_TRUE(rotate(root_, "corvel"));

  auto expected = GetParam().after;
  expected.push_back("backend.log=backend.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listing(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, Rotation,
    ::testing::Values(RotationCase{"first_run", {}, {}},
                      RotationCase{"second_run", {"corvel.log"}, {"corvel.1.log=corvel.log"}},
                      RotationCase{"fifth_run",
                                   {"corvel.log", "corvel.1.log", "corvel.2.log", "corvel.3.log"},
                                   {"corvel.1.log=corvel.log", "corvel.2.log=corvel.1.log",
                                    "corvel.3.log=corvel.2.log", "corvel.4.log=corvel.3.log"}},
                      RotationCase{"oldest_dropped",
                                   {"corvel.log", "corvel.1.log", "corvel.2.log", "corvel.3.log",
                                    "corvel.4.log"},
                                   {"corvel.1.log=corvel.log", "corvel.2.log=corvel.1.log",
                                    "corvel.3.log=corvel.2.log", "corvel.4.log=corvel.3.log"}},
                      RotationCase{"gap_in_the_middle",
                                   {"corvel.log", "corvel.2.log", "corvel.4.log"},
                                   {"corvel.1.log=corvel.log", "corvel.3.log=corvel.2.log"}},
                      RotationCase{"older_strays_left_alone",
                                   {"corvel.log", "corvel.7.log"},
                                   {"corvel.1.log=corvel.log", "corvel.7.log=corvel.7.log"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the cap -----------------------------------------------------------------------

struct CapCase {
  const char* name;
  std::uintmax_t cap;
  std::vector<std::string> writes;
  std::string kept;  // before the cut line, when there is one
  bool cut;
};
void PrintTo(const CapCase& c, std::ostream* os) {
  *os << c.name;
}

class Cap : public LogFolder, public ::testing::WithParamInterface<CapCase> {};

TEST_P(Cap, WritesUpToTheCapThenOneCutLineAndNothingMore) {
  const auto& c = GetParam();
  const fs::path file = root_ / "corvel.log";
  write_file(file, "an earlier run's text\n");
  auto log = CappedFile::create(file, c.cap);
  ASSERT_TRUE(log) << log.error().message;
  for (const auto& text : c.writes) (*log)->write(text);
  EXPECT_EQ(read_file(file), c.kept + (c.cut ? cut_line(c.cap) : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Cap,
    ::testing::Values(CapCase{"under", 10, {"ab\n", "cd\n"}, "ab\ncd\n", false},
                      CapCase{"exactly_full", 6, {"ab\n", "cd\n"}, "ab\ncd\n", false},
                      CapCase{"one_past", 5, {"ab\n", "cd\n", "ef\n"}, "ab\n", true},
                      CapCase{"nothing_after_the_cut", 5, {"ab\n", "cdef\n", "g\n"}, "ab\n", true},
                      CapCase{"first_write_too_big", 2, {"abc\n"}, "", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CutLine, NamesTheLimit) {
  EXPECT_EQ(cut_line(run_log_cap), "[cut here: this run's log reached its limit of 10 MiB]\n");
  EXPECT_EQ(cut_line(5), "[cut here: this run's log reached its limit of 5 bytes]\n");
}

// ---- time stamps -------------------------------------------------------------------

struct StampCase {
  const char* name;
  platform::LocalTime time;
  int milliseconds;
  std::string text;
};
void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.name;
}

class Stamp : public ::testing::TestWithParam<StampCase> {};

TEST_P(Stamp, Iso8601WithMillisecondsAndOffset) {
  EXPECT_EQ(iso8601(GetParam().time, GetParam().milliseconds), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, Stamp,
    ::testing::Values(
        StampCase{"utc", {2026, 12, 14, 21, 5, 3, 0}, 7, "2026-12-14T21:05:03.007+00:00"},
        StampCase{"taipei", {2026, 1, 2, 3, 4, 5, 480}, 999, "2026-01-02T03:04:05.999+08:00"},
        StampCase{"newfoundland", {2026, 7, 1, 0, 0, 0, -150}, 0, "2026-07-01T00:00:00.000-02:30"},
        StampCase{
            "kathmandu", {2026, 7, 1, 23, 59, 59, 345}, 100, "2026-07-01T23:59:59.100+05:45"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the run's log -----------------------------------------------------------------

const std::regex stamped_line(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d (.*))");

std::vector<std::string> texts_of(const std::string& content) {
  std::vector<std::string> texts;
  std::istringstream lines(content);
  for (std::string line; std::getline(lines, line);) {
    std::smatch match;
    texts.push_back(std::regex_match(line, match, stamped_line) ? match[1].str()
                                                                : "unstamped: " + line);
  }
  return texts;
}

TEST_F(LogFolder, LinesBeforeTheOpeningComeFirstThenTheRest) {
  RunLog log;
  log.line("Corvel 1.2.1 on a system");
  log.line("[corvel] an early diagnostic");
  const fs::path folder = root_ / "state" / "org.quandor.corvel" / "logs";
  ASSERT_TRUE(log.open(folder));
  log.line("port 8710");

  EXPECT_EQ(log.folder(), folder);
  EXPECT_EQ(texts_of(read_file(folder / "corvel.log")),
            (std::vector<std::string>{"Corvel 1.2.1 on a system", "[corvel] an early diagnostic",
                                      "port 8710"}));
}

TEST_F(LogFolder, EachOpeningStartsANewRunFile) {
  const fs::path folder = root_ / "logs";
  for (const char* run : {"first", "second"}) {
    RunLog log;
    log.line(run);
    ASSERT_TRUE(log.open(folder));
  }
  EXPECT_EQ(texts_of(read_file(folder / "corvel.log")), std::vector<std::string>{"second"});
  EXPECT_EQ(texts_of(read_file(folder / "corvel.1.log")), std::vector<std::string>{"first"});
}

TEST_F(LogFolder, AFolderThatCannotBeMadeKeepsNothing) {
  write_file(root_ / "a file", "");
  RunLog log;
  log.line("before");
  auto opened = log.open(root_ / "a file" / "org.quandor.corvel" / "logs");
  EXPECT_FALSE(opened);
  log.line("after");
  EXPECT_EQ(log.folder(), fs::path());
  EXPECT_EQ(listing(), std::vector<std::string>{"a file="});
}

}  // namespace
}  // namespace corvel::logs
