/*
 * Runs the test program in two roles, told apart by an environment variable. The parent excludes
 * the InChild bodies and, for each WxShell test, starts this program again with one body selected,
 * then judges its exit status and output. The child starts a watchdog first, so a hang becomes a
 * failure.
 */
#include "shell_case.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvel::shell_test {

constexpr const char* child_marker = "CORVEL_SHELL_TEST_CHILD";

namespace {

// A case that hangs must not hang the whole suite.
void start_watchdog() {
  std::thread([] {
    std::this_thread::sleep_for(std::chrono::seconds(90));
    std::fprintf(stderr, "shell test case still running after 90 s\n");
    std::fflush(nullptr);
    // Ends at once, without destructors that could block on the hung case; the parent sees a
    // non-zero status.
    std::_Exit(99);
  }).detach();
}

}  // namespace

void expect_case_passes_in_child(const std::string& name) {
  // Resolved here, because within the command /proc/self would mean another process.
  const auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string command =
      std::string(child_marker) + "=1 '" + self + "' --gtest_filter=InChild." + name + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 4096> chunk;
  while (size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
  const int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  ASSERT_EQ(WEXITSTATUS(status), 0) << output;
  // A filter that selected nothing would pass too.
  EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

}  // namespace corvel::shell_test

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (std::getenv(corvel::shell_test::child_marker)) {
    corvel::shell_test::start_watchdog();
  } else {
    // The case bodies run only in children.
    std::string& filter = testing::FLAGS_gtest_filter;
    // A filter takes one '-', and further exclusions follow a ':': "*" becomes "*-InChild.*".
    filter += filter.find('-') == std::string::npos ? "-InChild.*" : ":InChild.*";
  }
  return RUN_ALL_TESTS();
}
