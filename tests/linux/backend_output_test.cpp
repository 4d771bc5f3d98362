// The backend's output: through a pipe of ours into backend.log and on to our
// standard error, without the backend ever waiting for a slow reader there.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "logs/backend_output.h"
#include "platform/process.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using corvel::test::read_file;

class BackendOutputFolder : public ::testing::Test {
 protected:
  test::TempFolder temp_{"corvel output "};
  fs::path root_ = temp_.path();
};

// What the child writes on either stream reaches the sink in order, and the
// sink hears of nothing more once the child and its children are done.
TEST_F(BackendOutputFolder, BothStreamsOfTheChildReachTheSinkInOrder) {
  std::mutex lock;
  std::string taken;
  auto child = platform::ChildProcess::spawn(
      "/bin/sh", {"-c", "echo out; echo err >&2; echo again"}, root_, [&](std::string_view chunk) {
        std::lock_guard hold(lock);
        taken.append(chunk);
      });
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->wait_for_exit(10s));
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    std::lock_guard hold(lock);
    if (taken.size() >= 14) break;
  }
  std::lock_guard hold(lock);
  EXPECT_EQ(taken, "out\nerr\nagain\n");
}

// In a process of its own: our standard error becomes a pipe that nobody
// reads, so the relay to it blocks at once.
void take_with_a_stalled_stderr(const fs::path& folder) {
  ::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  if (::pipe(ends) != 0) std::_Exit(2);
  ::dup2(ends[1], STDERR_FILENO);
  auto output = logs::BackendOutput::open(folder);
  if (!output) std::_Exit(3);
  const std::string line(1023, 'x');
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 4096; ++i) (*output)->take(line + "\n");  // 4 MiB
  if (std::chrono::steady_clock::now() - started > 5s) std::_Exit(4);
  if (fs::file_size(folder / "backend.log") != 4u * 1024 * 1024) std::_Exit(5);
  std::_Exit(0);
}

TEST_F(BackendOutputFolder, ASlowReaderOfOurStandardErrorHoldsNothingUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(take_with_a_stalled_stderr(root_), ::testing::ExitedWithCode(0), "");
}

TEST_F(BackendOutputFolder, EachRunStartsItsOwnFileAndOurStderrGetsItToo) {
  std::ofstream(root_ / "backend.log") << "the run before\n";
  ::testing::internal::CaptureStderr();
  {
    auto output = logs::BackendOutput::open(root_);
    ASSERT_TRUE(output) << output.error().message;
    (*output)->take("velkin-backend listening on 127.0.0.1:8710\n");
  }
  std::this_thread::sleep_for(1s);  // the relay is a thread of its own
  const std::string relayed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file(root_ / "backend.log"), "velkin-backend listening on 127.0.0.1:8710\n");
  EXPECT_EQ(read_file(root_ / "backend.1.log"), "the run before\n");
  EXPECT_EQ(relayed, "velkin-backend listening on 127.0.0.1:8710\n");
}

}  // namespace
}  // namespace corvel
