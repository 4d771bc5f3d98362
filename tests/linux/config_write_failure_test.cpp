// Write-back failures that only POSIX file systems can stage: a temp file
// whose writes fail after it was opened, and a folder without write access.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "backend/config.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

const std::string diagnostic_prefix = "[corvel] desktop_port 寫回 config.json 失敗：";

class ConfigWriteFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    profile_ = fs::temp_directory_path() / ("corvel-config-fail-" + std::to_string(random()));
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << original;
  }
  void TearDown() override {
    ::chmod(folder().c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(profile_, ignored);
  }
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
  fs::path profile_;
};

TEST_F(ConfigWriteFailure, TempThatFailsMidWriteIsNeverRenamedOverTheFile) {
  fs::create_symlink("/dev/full", temp());  // opens fine, every write fails
  std::string err = write_back(8710);
  EXPECT_EQ(err, diagnostic_prefix + "No space left on device (os error 28)\n");
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_EQ(stored(), original);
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
