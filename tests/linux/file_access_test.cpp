// Who may read the files the shell writes, and what a link planted where
// the shell writes does: it is removed, never written through.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "app_windows/window_state_file.h"
#include "backend/config.h"
#include "platform/file_replace.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// uid and gid of "nobody", the other user of these tests.
constexpr uid_t other_uid = 65534;
constexpr gid_t other_gid = 65534;

class FileAccess : public ::testing::Test {
 protected:
  void SetUp() override { put(victim(), victim_text); }
  static void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  static struct stat info_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
  }
  static mode_t mode_of(const fs::path& path) { return info_of(path).st_mode & 07777; }
  fs::path victim() const { return root_ / "victim"; }
  fs::path profile() const { return root_ / "home"; }
  fs::path config() const { return profile() / ".velkin" / "config.json"; }

  // Reads the configuration as the start-up does and records `port`.
  std::string write_back(std::uint16_t port) {
    BackendConfig read = read_backend_config(profile());
    EXPECT_TRUE(read.object);
    ::testing::internal::CaptureStderr();
    if (read.object) write_back_port(read.path, *read.object, port);
    return ::testing::internal::GetCapturedStderr();
  }
  void put_config(const std::string& text, mode_t mode) {
    fs::create_directories(config().parent_path());
    put(config(), text);
    ASSERT_EQ(::chmod(config().c_str(), mode), 0);
  }

  const std::string victim_text = "another user's file\n";
  test::TempFolder temp_{"corvel-access-"};
  fs::path root_ = temp_.path();
};

struct Planted {
  const char* name;
  void (*plant)(const fs::path& at, const fs::path& victim);
};

// What may lie where a new file is to be made.
const Planted planted[] = {
    {"nothing", [](const fs::path&, const fs::path&) {}},
    {"an earlier file", [](const fs::path& at, const fs::path&) { std::ofstream(at) << "old"; }},
    {"a link to a file",
     [](const fs::path& at, const fs::path& victim) { fs::create_symlink(victim, at); }},
    {"a dangling link",
     [](const fs::path& at, const fs::path& victim) {
       fs::create_symlink(victim.string() + ".not-yet", at);
     }},
    {"a link to a folder",
     [](const fs::path& at, const fs::path& victim) {
       fs::create_symlink(victim.parent_path(), at);
     }},
};

TEST_F(FileAccess, NewFileIsMadeInPlaceOfWhatIsThereAndIsPrivate) {
  for (const auto& c : planted) {
    SCOPED_TRACE(c.name);
    fs::path at = root_ / "file.tmp";
    c.plant(at, victim());
    ASSERT_TRUE(platform::write_new_file(at, "new"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    EXPECT_EQ(get(at), "new");
    EXPECT_EQ(mode_of(at), 0600u);
    EXPECT_EQ(get(victim()), victim_text);
    EXPECT_FALSE(fs::exists(victim().string() + ".not-yet"));
    EXPECT_FALSE(fs::exists(root_ / "file.tmp" / "file.tmp"));
    fs::remove(at);
  }
}

TEST_F(FileAccess, NewFileTakesTheModeOfTheFileItReplaces) {
  for (mode_t mode : {0600u, 0640u, 0644u, 0604u, 0400u}) {
    SCOPED_TRACE(mode);
    put(root_ / "original", "x");
    ::chmod((root_ / "original").c_str(), mode);
    ASSERT_TRUE(platform::write_new_file(root_ / "new", "y", root_ / "original"));
    EXPECT_EQ(mode_of(root_ / "new"), mode);
    fs::remove(root_ / "new");
  }
  // Nothing to take it from: private.
  ASSERT_TRUE(platform::write_new_file(root_ / "new", "y", root_ / "no such file"));
  EXPECT_EQ(mode_of(root_ / "new"), 0600u);
}

TEST_F(FileAccess, NewFileTakesTheOwnerOfTheFileItReplacesWhereWeMayGiveIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  put(root_ / "original", "x");
  ASSERT_EQ(::chown((root_ / "original").c_str(), other_uid, other_gid), 0);
  ::chmod((root_ / "original").c_str(), 0640);
  ASSERT_TRUE(platform::write_new_file(root_ / "new", "y", root_ / "original"));
  auto info = info_of(root_ / "new");
  EXPECT_EQ(info.st_uid, other_uid);
  EXPECT_EQ(info.st_gid, other_gid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileAccess, WriteBackKeepsTheConfigurationsModeAndOwner) {
  put_config(R"({"secret":"s3cret","desktop_port":80})", 0600);
  EXPECT_EQ(write_back(8711), "");
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_NE(get(config()).find("8711"), std::string::npos);

  ::chmod(config().c_str(), 0640);
  EXPECT_EQ(write_back(8712), "");
  EXPECT_EQ(mode_of(config()), 0640u);

  if (::geteuid() != 0) return;  // the owner part needs a second user
  ASSERT_EQ(::chown(config().c_str(), other_uid, other_gid), 0);
  EXPECT_EQ(write_back(8713), "");
  auto info = info_of(config());
  EXPECT_EQ(info.st_uid, other_uid);
  EXPECT_EQ(info.st_gid, other_gid);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileAccess, WriteBackCreatesAMissingFileAndFolderPrivate) {
  EXPECT_EQ(write_back(8711), "");
  EXPECT_EQ(mode_of(config()), 0600u);
  EXPECT_EQ(mode_of(config().parent_path()), 0700u);
}

TEST_F(FileAccess, WriteBackLeavesTheModeOfAnExistingFolder) {
  fs::create_directories(config().parent_path());
  ::chmod(config().parent_path().c_str(), 0755);
  EXPECT_EQ(write_back(8711), "");
  EXPECT_EQ(mode_of(config().parent_path()), 0755u);
  EXPECT_EQ(mode_of(config()), 0600u);
}

TEST_F(FileAccess, WriteBackNeverWritesThroughALinkAtTheTemporaryFile) {
  for (const auto& c : planted) {
    SCOPED_TRACE(c.name);
    put_config(R"({"theme":"dark","desktop_port":80})", 0600);
    fs::path temp = config().parent_path() / "config.json.tmp";
    c.plant(temp, victim());
    EXPECT_EQ(write_back(8711), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(config())));
    EXPECT_EQ(get(config()), "{\n  \"theme\": \"dark\",\n  \"desktop_port\": 8711\n}");
    EXPECT_EQ(get(victim()), victim_text);
    EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
    EXPECT_FALSE(fs::exists(victim().string() + ".not-yet"));
  }
}

TEST_F(FileAccess, WindowStateSaveNeverWritesThroughALinkAtTheTemporaryFile) {
  fs::path file = root_ / "config" / ".window-state.json";
  fs::create_directories(file.parent_path());
  for (const auto& c : planted) {
    SCOPED_TRACE(c.name);
    c.plant(fs::path(file) += ".tmp", victim());
    ASSERT_TRUE(save_window_state(file, {}));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(get(file), "{}");
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(get(victim()), victim_text);
    EXPECT_FALSE(fs::exists(victim().string() + ".not-yet"));
  }
}

}  // namespace
}  // namespace corvel
