// The per-user folders as the environment names them, and a home folder that
// is named but missing.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "platform/folders.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// Sets (or with nullopt, removes) one variable while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedVariable() {
    if (saved_)
      ::setenv(name_, saved_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class Folders : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        fs::temp_directory_path() / ("corvel-folders-" + std::to_string(std::random_device{}()));
    fs::create_directories(root_ / "home");
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(Folders, ProfileIsTheHomeFolderWhenItExists) {
  ScopedVariable home("HOME", (root_ / "home").string());
  auto profile = platform::profile_dir();
  ASSERT_TRUE(profile) << profile.error().message;
  EXPECT_EQ(*profile, root_ / "home");
}

TEST_F(Folders, MissingHomeFolderIsNoProfileAndNothingIsCreated) {
  ScopedVariable home("HOME", (root_ / "gone").string());
  ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);

  auto profile = platform::profile_dir();
  ASSERT_FALSE(profile);
  EXPECT_TRUE(profile.error().message.ends_with("(os error 2)")) << profile.error().message;
  EXPECT_FALSE(platform::config_dir("org.quandor.corvel"));
  EXPECT_FALSE(fs::exists(root_ / "gone"));
}

TEST_F(Folders, XdgFoldersNeedNoHomeFolder) {
  ScopedVariable home("HOME", (root_ / "gone").string());
  ScopedVariable config("XDG_CONFIG_HOME", (root_ / "config").string());
  ScopedVariable data("XDG_DATA_HOME", "relative/is/ignored");

  auto folder = platform::config_dir("org.quandor.corvel");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, root_ / "config" / "org.quandor.corvel");
  EXPECT_FALSE(platform::local_data_dir("org.quandor.corvel"));
}

}  // namespace
}  // namespace corvel
