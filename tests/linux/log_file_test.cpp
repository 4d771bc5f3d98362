// The run's log files against links planted at their names: a dangling link
// is never created and written, a live one never written through, and the
// logs are this user's alone.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "logs/backend_output.h"
#include "logs/run_log.h"
#include "support/file_text.h"
#include "support/temp_folder.h"

namespace corvel::logs {
namespace {

namespace fs = std::filesystem;

using corvel::test::read_file;

class LogLinks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    std::ofstream(victim()) << victim_text;
  }
  fs::path folder() const { return root_ / "logs"; }
  fs::path victim() const { return root_ / "victim"; }
  fs::path absent() const { return root_ / "not-yet"; }

  const std::string victim_text = "another user's file\n";
  test::TempFolder temp_{"corvel-log-links-"};
  fs::path root_ = temp_.path();
};

TEST_F(LogLinks, ADanglingLinkAtTheRunLogIsRefusedNotCreated) {
  fs::create_symlink(absent(), folder() / "corvel.log");
  RunLog log;
  auto opened = log.open(folder());
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message.find("corvel.log is a link"), std::string::npos)
      << opened.error().message;
  log.line("a line");
  EXPECT_FALSE(fs::exists(absent()));
}

TEST_F(LogLinks, ALinkToAFileAtTheRunLogIsNeverWrittenThrough) {
  fs::create_symlink(victim(), folder() / "corvel.log");
  RunLog log;
  if (log.open(folder())) log.line("a line");
  EXPECT_EQ(read_file(victim()), victim_text);
}

TEST_F(LogLinks, ADanglingLinkAtTheBackendLogIsRefusedNotCreated) {
  fs::create_symlink(absent(), folder() / "backend.log");
  auto output = BackendOutput::open(folder());
  ASSERT_FALSE(output);
  EXPECT_NE(output.error().message.find("backend.log is a link"), std::string::npos)
      << output.error().message;
  EXPECT_FALSE(fs::exists(absent()));
}

TEST_F(LogLinks, TheLogsAreThisUsersAlone) {
  RunLog log;
  ASSERT_TRUE(log.open(folder()));
  log.line("a line");
  struct stat info {};
  ASSERT_EQ(::stat((folder() / "corvel.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(::stat(folder().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace corvel::logs
