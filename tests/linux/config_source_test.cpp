// Configuration files that could stop the start-up: a pipe, an endless
// device, deep nesting, a path whose metadata cannot be read. Each run of the
// port step happens in a child process under a time and memory limit, so a
// fault shows as a failed test, never as a test that hangs or eats memory.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <random>

#include "backend/config.h"
#include "bounded_child.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string diagnostic_prefix = "[corvel] desktop_port 寫回 config.json 失敗：";
using test::BoundedRun;
using test::read_file;

// Reads the configuration and writes the port back as the start-up does.
BoundedRun port_step_in_child(const fs::path& profile, const fs::path& stderr_file) {
  return test::run_bounded(
      [&] {
        BackendConfig config = read_backend_config(profile);
        if (config.object) write_back_port(config.path, *config.object, 8710);
      },
      stderr_file);
}

class ConfigSource : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(folder()); }
  fs::path profile() const { return root_ / "home"; }
  fs::path folder() const { return profile() / ".velkin"; }
  fs::path file() const { return folder() / "config.json"; }
  BoundedRun run() { return port_step_in_child(profile(), root_ / "stderr.txt"); }

  test::TempFolder temp_{"corvel-config-source-"};
  fs::path root_ = temp_.path();
};

TEST_F(ConfigSource, NamedPipeIsNotWaitedOn) {
  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "not a regular file\n");
  EXPECT_EQ(fs::status(file()).type(), fs::file_type::fifo);
  EXPECT_FALSE(fs::exists(folder() / "config.json.tmp"));
}

TEST_F(ConfigSource, LinkToAnEndlessDeviceIsNotRead) {
  fs::create_symlink("/dev/zero", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "not a regular file\n");
  EXPECT_EQ(fs::read_symlink(file()), "/dev/zero");
}

// 200 KB of text whose naive write-back would be tens of gigabytes.
TEST_F(ConfigSource, HundredThousandNestedArraysEndQuicklyAndLeaveTheFile) {
  const std::string text = "{\"desktop_port\":9000,\"deep\":" + std::string(100000, '[') +
                           std::string(100000, ']') + "}";
  std::ofstream(file(), std::ios::binary) << text;
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, diagnostic_prefix + "nests values deeper than 512 levels\n");
  EXPECT_EQ(read_file(file()), text);
}

// A link that points at itself: the file system cannot say what is there.
TEST_F(ConfigSource, UnreadableMetadataGivesOneLineAndNoWrite) {
  fs::create_symlink("config.json", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text,
            diagnostic_prefix + "Too many levels of symbolic links (os error 40)\n");
  EXPECT_TRUE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(folder() / "config.json.tmp"));
}

// A regular file behind a link is read and written back like any other.
TEST_F(ConfigSource, LinkToARegularFileIsRead) {
  std::ofstream(root_ / "real.json", std::ios::binary) << R"({"desktop_port":80})";
  fs::create_symlink(root_ / "real.json", file());
  BoundedRun result = run();
  ASSERT_TRUE(result.finished) << result.outcome;
  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(read_file(file()), "{\n  \"desktop_port\": 8710\n}");
}

}  // namespace
}  // namespace corvel
