// Saves of the window geometry that go wrong part-way: a full disk, and a
// process that dies while it writes. Either way the earlier file stays whole.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "app_windows/window_state_file.h"
#include "file_size_limit.h"
#include "support/linux/forked_child.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

class WindowStateSaveFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowRecord main;
    main.width = 1000;
    main.height = 700;
    main.x = -40;
    main.y = 30;
    earlier_table_["main"] = main;
    earlier_ = serialise_window_state(earlier_table_).value();
    std::ofstream(file(), std::ios::binary) << earlier_;
  }
  fs::path file() const { return folder_ / ".window-state.json"; }
  fs::path temp() const { return folder_ / ".window-state.json.tmp"; }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  // Enough records that writing them takes many pipe-fulls.
  static WindowStateTable large_table() {
    WindowStateTable table;
    for (int i = 0; i < 5000; ++i) table["window-" + std::to_string(i)] = WindowRecord{};
    return table;
  }

  test::TempFolder temp_{"corvel-window-save-"};
  fs::path folder_ = temp_.path();
  WindowStateTable earlier_table_;
  std::string earlier_;
};

TEST_F(WindowStateSaveFailure, DiskFullLeavesTheEarlierFileWhole) {
  Result<> saved;
  {
    FileSizeLimit full(64 * 1024);  // the temp file opens, its writes fail
    saved = save_window_state(file(), large_table());
  }
  EXPECT_FALSE(saved);
  EXPECT_EQ(stored(), earlier_);
  EXPECT_FALSE(fs::is_symlink(file()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp())));  // nothing half-written left behind
}

// The saving process dies in the middle of writing the new text: past the
// file size limit, with SIGXFSZ at its default action, the write that
// crosses it ends the process.
TEST_F(WindowStateSaveFailure, KilledMidWriteLeavesTheEarlierFileWhole) {
  test::ForkedChild child([this] {
    FileSizeLimit dies(64 * 1024, /*fail_writes=*/false);
    (void)save_window_state(file(), large_table());
    return 0;
  });
  ASSERT_TRUE(child.started());
  auto status = child.wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status)) << "the save finished before it could be interrupted";
  EXPECT_EQ(WTERMSIG(*status), SIGXFSZ);
  EXPECT_GT(fs::file_size(temp()), 0u) << "the save never began to write its temporary file";
  EXPECT_EQ(stored(), earlier_);
  EXPECT_EQ(load_window_state(file()), earlier_table_);
}

}  // namespace
}  // namespace corvel
