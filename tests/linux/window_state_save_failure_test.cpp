// Saves of the window geometry that go wrong part-way: a full disk, and a
// process that dies while it writes. Either way the earlier file stays whole.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>

#include "app_windows/window_state_file.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class WindowStateSaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    folder_ = fs::temp_directory_path() / ("corvel-window-save-" + std::to_string(random()));
    fs::create_directories(folder_);
    WindowRecord main;
    main.width = 1000;
    main.height = 700;
    main.x = -40;
    main.y = 30;
    earlier_table_["main"] = main;
    earlier_ = serialise_window_state(earlier_table_).value();
    std::ofstream(file(), std::ios::binary) << earlier_;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  fs::path file() const { return folder_ / ".window-state.json"; }
  fs::path temp() const { return folder_ / ".window-state.json.tmp"; }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Enough records that writing them takes many pipe-fulls.
  static WindowStateTable large_table() {
    WindowStateTable table;
    for (int i = 0; i < 5000; ++i) table["window-" + std::to_string(i)] = WindowRecord{};
    return table;
  }

  fs::path folder_;
  WindowStateTable earlier_table_;
  std::string earlier_;
};

TEST_F(WindowStateSaveFailure, DiskFullLeavesTheEarlierFileWhole) {
  fs::create_symlink("/dev/full", temp());  // opens fine, every write fails
  EXPECT_FALSE(save_window_state(file(), large_table()));
  EXPECT_EQ(stored(), earlier_);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));  // nothing half-written left behind
}

// The saving process is killed while the new text is on its way out: the
// temporary file is a pipe, so the test sees the first bytes arrive and ends
// the writer before it can finish.
TEST_F(WindowStateSaveFailure, KilledMidWriteLeavesTheEarlierFileWhole) {
  ASSERT_EQ(::mkfifo(temp().c_str(), 0600), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)save_window_state(file(), large_table());
    ::_exit(0);
  }
  int pipe = ::open(temp().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  pollfd ready{pipe, POLLIN, 0};
  bool arrived = ::poll(&ready, 1, static_cast<int>((20s / 1ms))) == 1;
  char first[64];
  ssize_t got = arrived ? ::read(pipe, first, sizeof first) : -1;
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipe);
  ASSERT_TRUE(arrived) << "the save never began to write its temporary file";
  ASSERT_GT(got, 0);
  EXPECT_TRUE(WIFSIGNALED(status)) << "the save finished before it could be interrupted";
  EXPECT_EQ(stored(), earlier_);
  EXPECT_EQ(load_window_state(file()), earlier_table_);
}

}  // namespace
}  // namespace corvel
