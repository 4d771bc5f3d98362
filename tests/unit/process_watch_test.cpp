// Word of a child's end: given once, when it ends, whatever ended it, and
// the child left unreaped so that how it ended can still be read.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "loopback.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "support/stand_ins.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using platform::ChildProcess;
using platform::ExitStatus;

using test::start_listing_no_tests;

// The stand-in backend on a free port: it runs until it is ended.
Result<ChildProcess> running_until_ended() {
  // Below the ephemeral range, where no outgoing connection takes it first.
  auto port = test::free_port_block(1);
  if (!port) return fail("no free port");
  return test::start_standin_backend(*port);
}

struct WatchCase {
  std::string name;
  Result<ChildProcess> (*start)();
  bool end_it;  // the test ends it, as a crash would
  ExitStatus expected;
};
void PrintTo(const WatchCase& c, std::ostream* os) {
  *os << c.name;
}

class ProcessWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ProcessWatch, TellsOnceOfTheEndAndLeavesTheStatusReadable) {
  const auto& c = GetParam();
  auto child = c.start();
  ASSERT_TRUE(child) << child.error().message;
  auto told = std::make_shared<std::promise<void>>();
  auto calls = std::make_shared<std::atomic<int>>(0);
  ASSERT_TRUE(child->watch_end([told, calls] {
    if (calls->fetch_add(1) == 0) told->set_value();
  }));
  auto word = told->get_future();
  if (c.end_it) {
    // Still running: no word yet.
    EXPECT_EQ(word.wait_for(300ms), std::future_status::timeout);
    child->terminate();
  }
  ASSERT_EQ(word.wait_for(60s), std::future_status::ready) << "no word of the end";

  // Nobody reaped it: the status is there to read, again and again.
  for (int i = 0; i < 2; ++i) {
    auto status = child->try_exit_status();
    ASSERT_TRUE(status) << status.error().message;
    ASSERT_TRUE(status->has_value());
    EXPECT_EQ(**status, c.expected);
  }
  EXPECT_TRUE(child->wait_for_exit(10s));
  child->close();
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(calls->load(), 1);
}

// POSIX reports the kill as its signal, Windows as the code terminate gives.
const ExitStatus killed = platform::executable_suffix().empty()
                              ? ExitStatus{ExitStatus::Kind::signal, 9}
                              : ExitStatus{ExitStatus::Kind::code, 1};

INSTANTIATE_TEST_SUITE_P(
    Rows, ProcessWatch,
    ::testing::Values(
        WatchCase{"ends_by_itself", start_listing_no_tests, false, {ExitStatus::Kind::code, 0}},
        WatchCase{"ended_from_outside", running_until_ended, true, killed}),
    [](const auto& info) { return info.param.name; });

TEST(ProcessWatchRefusal, NothingToWatchInAnEmptyOrReapedRecord) {
  auto child = start_listing_no_tests();
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->wait_for_exit(60s));
  auto called = std::make_shared<std::atomic<bool>>(false);
  // Reaped: on POSIX its pid may name another process by now. Windows
  // still holds its handle, which a watch may use.
  if (platform::executable_suffix().empty()) {
    EXPECT_FALSE(child->watch_end([called] { *called = true; }));
  }
  child->close();
  EXPECT_FALSE(child->watch_end([called] { *called = true; }));
  std::this_thread::sleep_for(50ms);
  if (platform::executable_suffix().empty()) {
    EXPECT_FALSE(*called);
  }
}

}  // namespace
}  // namespace corvel
