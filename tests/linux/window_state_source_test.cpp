// Window geometry files that could stop the start: a pipe, an endless device,
// a file far too large, things that are not files at all. Each load runs in a
// child process under a time and memory limit, so a fault shows as a failed
// case, never as a test that hangs or eats the machine's memory.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>

#include "app_windows/window_state_file.h"
#include "bounded_child.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::read_file;

struct ChildLoad {
  std::string outcome;  // "records: N" when the child ended by itself
  std::string stderr_text;
};

// Loads `file` as the plug-in's set-up does, in a bounded child process.
ChildLoad load_in_child(const fs::path& file, const fs::path& stderr_file) {
  const fs::path result_file = fs::path(stderr_file) += ".records";
  const auto run = test::run_bounded(
      [&] { std::ofstream(result_file) << load_window_state(file).size(); }, stderr_file);
  return {run.finished ? "records: " + read_file(result_file) : run.outcome, run.stderr_text};
}

const std::string one_record =
    "{\"main\":{\"width\":800,\"height\":600,\"x\":1,\"y\":2,\"prev_x\":3,\"prev_y\":4,"
    "\"maximized\":false,\"visible\":true,\"decorated\":true,\"fullscreen\":false}}";

struct SourceCase {
  const char* what;
  std::function<void(const fs::path& file, const fs::path& root)> make;
  std::string outcome;
  std::string line;  // after "[corvel] the window geometry in <file> is not read: "; empty: none
};

class WindowStateSource : public ::testing::Test {
 protected:
  test::TempFolder temp_{"corvel-window-source-", false};
  fs::path root_ = temp_.path();
};

TEST_F(WindowStateSource, OnlyARegularFileWithinTheLimitIsReadAndAnythingElseCostsOneLine) {
  const std::vector<SourceCase> cases = {
      {"a regular file", [](auto& f, auto&) { std::ofstream(f) << one_record; }, "records: 1", ""},
      {"a link to a regular file",
       [](auto& f, auto& root) {
         std::ofstream(root / "real.json") << one_record;
         fs::create_symlink(root / "real.json", f);
       },
       "records: 1", ""},
      {"missing: the first run", [](auto&, auto&) {}, "records: 0", ""},
      {"not valid: ignored without a word",
       [](auto& f, auto&) { std::ofstream(f) << "{\"main\":1}"; }, "records: 0", ""},
      {"a named pipe without a writer",
       [](auto& f, auto&) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "records: 0",
       "not a regular file"},
      {"a link to an endless device", [](auto& f, auto&) { fs::create_symlink("/dev/zero", f); },
       "records: 0", "not a regular file"},
      {"a folder", [](auto& f, auto&) { fs::create_directory(f); }, "records: 0",
       "not a regular file"},
      {"one byte over the limit",
       [](auto& f, auto&) {
         std::ofstream(f) << one_record;
         fs::resize_file(f, max_window_state_bytes + 1);
       },
       "records: 0", "larger than " + std::to_string(max_window_state_bytes) + " bytes"},
      {"a link to itself", [](auto& f, auto&) { fs::create_symlink(f.filename(), f); },
       "records: 0", "Too many levels of symbolic links (os error 40)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    fs::remove_all(root_, ignored);
    fs::create_directories(root_);
    const fs::path file = root_ / ".window-state.json";
    c.make(file, root_);
    ChildLoad run = load_in_child(file, root_ / "stderr.txt");
    EXPECT_EQ(run.outcome, c.outcome);
    EXPECT_EQ(run.stderr_text, c.line.empty() ? ""
                                              : "[corvel] the window geometry in " + file.string() +
                                                    " is not read: " + c.line + "\n");
  }
}

// A file of exactly the limit, one record padded with white space: read whole.
TEST_F(WindowStateSource, AFileJustWithinTheLimitIsRead) {
  fs::create_directories(root_);
  const fs::path file = root_ / ".window-state.json";
  {
    std::ofstream out(file, std::ios::binary);
    out << one_record;
    const std::string spaces(1 << 20, ' ');
    for (std::size_t left = max_window_state_bytes - one_record.size(); left > 0;) {
      const auto n = std::min(left, spaces.size());
      out.write(spaces.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
  }
  ASSERT_EQ(fs::file_size(file), max_window_state_bytes);
  ChildLoad run = load_in_child(file, root_ / "stderr.txt");
  EXPECT_EQ(run.outcome, "records: 1");
  EXPECT_EQ(run.stderr_text, "");
}

}  // namespace
}  // namespace corvel
