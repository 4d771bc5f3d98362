// Configuration files that could stop the start-up: a pipe, an endless
// device, deep nesting, a path whose metadata cannot be read. Each run of the
// port step happens in a child process under a time and memory limit, so a
// fault shows as a failed test, never as a test that hangs or eats memory.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "backend/config.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string diagnostic_prefix = "[corvel] desktop_port 寫回 config.json 失敗：";
constexpr auto kTimeLimit = 20s;
constexpr rlim_t kMemoryLimit = rlim_t{1} << 30;  // address space, 1 GiB
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct BoundedRun {
  bool finished = false;  // exited by itself, with status 0
  std::string stderr_text;
  std::string outcome;  // how the child ended, for messages
};

// Reads the configuration and writes the port back as the start-up does,
// in a child process with its own stderr file, killed after kTimeLimit.
BoundedRun port_step_in_child(const fs::path& profile, const fs::path& stderr_file) {
  pid_t pid = fork();
  if (pid == 0) {
    int err = ::open(stderr_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(err, STDERR_FILENO);
    // The sanitizers reserve terabytes of address space for their shadow, so
    // under them only the time limit applies.
    if (!kSanitized) {
      rlimit memory{kMemoryLimit, kMemoryLimit};
      ::setrlimit(RLIMIT_AS, &memory);
    }
    BackendConfig config = read_backend_config(profile);
    if (config.object) write_back_port(config.path, *config.object, 8710);
    std::fflush(nullptr);
    ::_exit(0);
  }
  BoundedRun run;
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
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  run.outcome = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                    : "exit status " + std::to_string(WEXITSTATUS(status));
  run.stderr_text = read_file(stderr_file);
  return run;
}

class ConfigSource : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    root_ = fs::temp_directory_path() / ("corvel-config-source-" + std::to_string(random()));
    fs::create_directories(folder());
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  fs::path profile() const { return root_ / "home"; }
  fs::path folder() const { return profile() / ".velkin"; }
  fs::path file() const { return folder() / "config.json"; }
  BoundedRun run() { return port_step_in_child(profile(), root_ / "stderr.txt"); }

  fs::path root_;
};

TEST_F(ConfigSource, NamedPipeIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "not a regular file\n");
  EXPECT_EQ(fs::status(file()).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(folder() / "config.json.tmp"));
}

TEST_F(ConfigSource, LinkToAnEndlessDeviceIsNotRead) {
  fs::create_symlink("/dev/zero", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "not a regular file\n");
  EXPECT_EQ(fs::read_symlink(file()), "/dev/zero");
}

// 200 KB of text whose naive write-back would be tens of gigabytes.
TEST_F(ConfigSource, HundredThousandNestedArraysEndQuicklyAndLeaveTheFile) {
  const std::string text = "{\"desktop_port\":9000,\"deep\":" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  std::ofstream(file(), std::ios::binary) << text;
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "nests values deeper than 512 levels\n");
  EXPECT_EQ(read_file(file()), text);
}

// A link that points at itself: the file system cannot say what is there.
TEST_F(ConfigSource, UnreadableMetadataGivesOneLineAndNoWrite) {
  fs::create_symlink("config.json", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text,
            diagnostic_prefix + "Too many levels of symbolic links (os error 40)\n");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(folder() / "config.json.tmp"));
}

// A regular file behind a link is read and written back like any other.
TEST_F(ConfigSource, LinkToARegularFileIsRead) {
  std::ofstream(root_ / "real.json", std::ios::binary) << R"({"desktop_port":80})";
  fs::create_symlink(root_ / "real.json", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(read_file(file()), "{\n  \"desktop_port\": 8710\n}");
}

}  // namespace
}  // namespace corvel
