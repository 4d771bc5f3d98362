// The per-user folders as the environment names them, and a home folder that
// is named but missing.

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "platform/folders.h"
#include "support/temp_folder.h"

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
  void SetUp() override { fs::create_directories(root_ / "home"); }
  test::TempFolder temp_{"corvel-folders-"};
  fs::path root_ = temp_.path();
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

// ---- the log folder ------------------------------------------------------------

struct LogDirCase {
  const char* name;
  std::optional<std::string> state_home;  // relative to the test's root when set
  std::string expected;                   // likewise
};
void PrintTo(const LogDirCase& c, std::ostream* os) {
  *os << c.name;
}

class LogDir : public Folders, public ::testing::WithParamInterface<LogDirCase> {};

TEST_P(LogDir, UnderTheStateHome) {
  const auto& c = GetParam();
  ScopedVariable home("HOME", (root_ / "home").string());
  std::optional<std::string> state;
  if (c.state_home)
    state = c.state_home->starts_with("/") ? (root_.string() + *c.state_home) : *c.state_home;
  ScopedVariable state_home("XDG_STATE_HOME", state);
  auto folder = platform::log_dir("org.quandor.corvel");
  ASSERT_TRUE(folder) << folder.error().message;
  EXPECT_EQ(*folder, root_.string() + c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Variables, LogDir,
    ::testing::Values(LogDirCase{"state_home_set", "/state", "/state/org.quandor.corvel/logs"},
                      LogDirCase{"unset_is_local_state", std::nullopt,
                                 "/home/.local/state/org.quandor.corvel/logs"},
                      LogDirCase{"relative_is_ignored", "relative/state",
                                 "/home/.local/state/org.quandor.corvel/logs"}),
    [](const auto& info) { return std::string(info.param.name); });

fs::perms access_of(const fs::path& path) {
  return fs::status(path).permissions() & fs::perms::all;
}

TEST_F(Folders, LogFolderAndItsParentAreTheUsersAlone) {
  const fs::path logs = root_ / "state" / "org.quandor.corvel" / "logs";
  // One made earlier, open to all, is closed too.
  fs::create_directories(logs.parent_path());
  fs::permissions(logs.parent_path(), fs::perms::all);

  ASSERT_TRUE(platform::make_private_folder(logs));
  EXPECT_EQ(access_of(logs), fs::perms::owner_all);
  EXPECT_EQ(access_of(logs.parent_path()), fs::perms::owner_all);
  ASSERT_TRUE(platform::make_private_folder(logs)) << "a second time";
}

// Root writes into read-only folders; tests/run-unprivileged runs this again
// as an ordinary user.
TEST_F(Folders, AsUserLogFolderUnderAReadOnlyFolderIsAnError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directories(root_ / "locked");
  fs::permissions(root_ / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  auto made = platform::make_private_folder(root_ / "locked" / "org.quandor.corvel" / "logs");
  fs::permissions(root_ / "locked", fs::perms::owner_all);
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.ends_with("(os error 13)")) << made.error().message;
}

}  // namespace
}  // namespace corvel
