// A log file under a real (Wine) file system: a link at its name is refused,
// never written through; an earlier file is truncated.

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/log_file.h"
#include "support/temp_folder.h"

namespace corvel::platform {
namespace {

namespace fs = std::filesystem;

std::string get(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class WinLogFile : public ::testing::Test {
 protected:
  test::TempFolder temp_{"corvel-log-"};
  fs::path dir_ = temp_.path();
};

TEST_F(WinLogFile, AnEarlierFileIsTruncatedAndWrittenFromTheStart) {
  std::ofstream(dir_ / "corvel.log", std::ios::binary) << "an earlier run's longer text";
  auto log = LogFile::create(dir_ / "corvel.log");
  ASSERT_TRUE(log) << log.error().message;
  ASSERT_TRUE((*log)->write("one\n"));
  ASSERT_TRUE((*log)->write("two\n"));
  log->reset();
  EXPECT_EQ(get(dir_ / "corvel.log"), "one\ntwo\n");
}

TEST_F(WinLogFile, ALinkAtTheNameIsRefused) {
  std::ofstream(dir_ / "victim", std::ios::binary) << "another user's file";
  const fs::path link = dir_ / "corvel.log";
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(link.c_str(), (dir_ / "victim").c_str(), unprivileged) &&
      !CreateSymbolicLinkW(link.c_str(), (dir_ / "victim").c_str(), 0))
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  // Wine 8 answers success and makes nothing.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system makes no symbolic links (Wine 8)";
  auto log = LogFile::create(link);
  ASSERT_FALSE(log);
  EXPECT_EQ(log.error().message, "corvel.log is a link");
  EXPECT_EQ(get(dir_ / "victim"), "another user's file");
}

}  // namespace
}  // namespace corvel::platform
