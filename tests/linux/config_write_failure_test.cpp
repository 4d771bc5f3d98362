// Write-back failures that only POSIX file systems can stage: a temp file
// whose writes fail after it was opened, and a folder without write access.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "backend/config.h"
#include "file_size_limit.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

const std::string diagnostic_prefix = "[corvel] desktop_port 寫回 config.json 失敗：";

class ConfigWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << original;
  }
  void TearDown() override { ::chmod(folder().c_str(), 0755); }
  fs::path folder() const { return profile_ / ".velkin"; }
  fs::path file() const { return folder() / "config.json"; }
  fs::path temp() const { return folder() / "config.json.tmp"; }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  std::string write_back(std::uint16_t port) {
    BackendConfig config = read_backend_config(profile_);
    EXPECT_TRUE(config.object);
    ::testing::internal::CaptureStderr();
    if (config.object) write_back_port(config.path, *config.object, port);
    return ::testing::internal::GetCapturedStderr();
  }

  const std::string original = R"({"theme":"dark","desktop_port":80})";
  test::TempFolder temp_{"corvel-config-fail-"};
  fs::path profile_ = temp_.path();
};

TEST_F(ConfigWriteFailure, TempThatFailsMidWriteIsNeverRenamedOverTheFile) {
  // Larger than the limit, which the one diagnostic line is not: the
  // captured stream is a file too.
  const std::string large = R"({"notes":")" + std::string(8192, 'n') + R"(","desktop_port":80})";
  std::ofstream(file(), std::ios::binary) << large;
  BackendConfig config = read_backend_config(profile_);
  ASSERT_TRUE(config.object);
  ::testing::internal::CaptureStderr();
  {
    FileSizeLimit limit(4096);
    write_back_port(config.path, *config.object, 8710);
  }
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, diagnostic_prefix + "File too large (os error 27)\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file())));
  EXPECT_EQ(stored(), large);
}

// Root writes into read-only folders; tests/run-unprivileged runs the cases
// named AsUser again as an ordinary user.
TEST_F(ConfigWriteFailure, AsUserFolderWithoutWriteAccessGivesOneLineAndKeepsTheFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  ::chmod(folder().c_str(), 0555);
  std::string err = write_back(8710);
  EXPECT_EQ(err, diagnostic_prefix + "Permission denied (os error 13)\n");
  EXPECT_EQ(stored(), original);
  EXPECT_FALSE(fs::exists(temp()));
}

}  // namespace
}  // namespace corvel
