// Reading /proc never throws: a process that ends between the open and the
// read of its files makes the read fail (ESRCH), and so does walking the
// process tree while processes of the machine come and go.

#include "platform/linux/proc_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/process_tree.h"
#include "support/linux/forked_child.h"

namespace corvel::platform {
namespace {

// A child that sleeps until it is ended.
int sleep_on() {
  pause();
  return 0;
}

TEST(ProcFile, AProcessThatEndsBetweenOpenAndReadIsNothingNotAThrow) {
  test::ForkedChild child(sleep_on);
  ASSERT_TRUE(child.started());
  const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
  const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(child.end());
  std::optional<std::string> text;
  EXPECT_NO_THROW(text = read_rest(fd));
  EXPECT_EQ(text, std::nullopt);
  ::close(fd);
  EXPECT_EQ(read_proc_file(stat), std::nullopt);
}

TEST(ProcFile, ReadsAWholeFileOfItsOwn) {
  const auto stat = read_proc_file("/proc/self/stat");
  ASSERT_TRUE(stat);
  EXPECT_TRUE(stat->starts_with(std::to_string(getpid()) + " (")) << *stat;
  const auto cmdline = read_proc_file("/proc/self/cmdline");
  ASSERT_TRUE(cmdline);
  EXPECT_NE(cmdline->find("unit_tests"), std::string::npos);
}

// The walk reads every process's stat; children that end all the while
// never make it throw, and a tree of our own is still found whole.
TEST(ProcFile, TheTreeWalkSurvivesProcessesEndingAroundIt) {
  test::ForkedChild root(sleep_on);
  ASSERT_TRUE(root.started());
  for (int round = 0; round < 200; ++round) {
    test::ForkedChild passing([] { return 0; });
    std::set<pid_t> tree;
    EXPECT_NO_THROW(tree = process_tree::process_tree(root.pid(), 0));
    EXPECT_TRUE(tree.contains(root.pid()));
    passing.wait();
  }
  root.end();
}

}  // namespace
}  // namespace corvel::platform
