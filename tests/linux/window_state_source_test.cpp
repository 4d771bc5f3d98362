// Window geometry files that could stop the start: a pipe, an endless device,
// a file far too large, things that are not files at all. Each load runs in a
// child process under a time and memory limit, so a fault shows as a failed
// case, never as a test that hangs or eats the machine's memory.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "app_windows/window_state_file.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;  // address space, 1 GiB
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Long enough for a whole file of the size limit (3 s here, about 5 under
// ASan, over 20 under TSan); a load that waits on a pipe never ends.
constexpr auto kTimeLimit = kSanitized ? 120s : 20s;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct ChildLoad {
  std::string outcome;  // "records: N" when the child ended by itself
  std::string stderr_text;
};

// Loads `file` as the plug-in's set-up does, in a child process with its own
// stderr file, killed after kTimeLimit.
ChildLoad load_in_child(const fs::path& file, const fs::path& stderr_file) {
  const fs::path result_file = fs::path(stderr_file) += ".records";
  pid_t pid = ::fork();
  if (pid == 0) {
    int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    // The sanitizers reserve terabytes of address space for their shadow, so
    // under them only the time limit applies.
    if (!kSanitized) {
      rlimit memory{kMemoryLimit, kMemoryLimit};
      ::setrlimit(RLIMIT_AS, &memory);
    }
    auto table = load_window_state(file);
    std::ofstream(result_file) << table.size();
    std::fflush(nullptr);
    ::_exit(0);
  }
  ChildLoad run;
  if (pid < 0) {
    run.outcome = "fork failed";
    return run;
  }
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.outcome = "still running after the time limit";
      run.stderr_text = read_file(stderr_file);
      return run;
    }
    std::this_thread::sleep_for(10ms);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    run.outcome = "records: " + read_file(result_file);
  else
    run.outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                      : "exit status " + std::to_string(WEXITSTATUS(status));
  run.stderr_text = read_file(stderr_file);
  return run;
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
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("corvel-window-source-" + std::to_string(random()));
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path root_;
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
