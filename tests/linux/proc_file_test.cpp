// Reading /proc never throws: a process that ends between the open and the
// read of its files makes the read fail (ESRCH), and so does walking the
// process tree while processes of the machine come and go.

#include "platform/linux/proc_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/linux/process_tree.h"

namespace corvel::platform {
namespace {

pid_t sleeping_child() {
  const pid_t pid = fork();
  if (pid == 0) {
    pause();
    _exit(0);
  }
  return pid;
}

TEST(ProcFile, AProcessThatEndsBetweenOpenAndReadIsNothingNotAThrow) {
  const pid_t child = sleeping_child();
  ASSERT_GT(child, 0);
  const std::string stat = "/proc/" + std::to_string(child) + "/stat";
  const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ::kill(child, SIGKILL);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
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
  const pid_t root = sleeping_child();
  ASSERT_GT(root, 0);
  for (int round = 0; round < 200; ++round) {
    const pid_t passing = fork();
    if (passing == 0) _exit(0);
    std::set<pid_t> tree;
    EXPECT_NO_THROW(tree = process_tree::process_tree(root, 0));
    EXPECT_TRUE(tree.contains(root));
    ::waitpid(passing, nullptr, 0);
  }
  ::kill(root, SIGKILL);
  ::waitpid(root, nullptr, 0);
}

}  // namespace
}  // namespace corvel::platform
