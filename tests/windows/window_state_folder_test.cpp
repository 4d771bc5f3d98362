// The geometry file where Windows keeps it: RoamingAppData\org.quandor.corvel,
// read at assembly and replaced whole at exit through the Win32 rename.

#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "../unit/fake_shell.h"
#include "app_windows/window_state.h"
#include "identity.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// The path is copied before its buffer is freed; a null buffer gives an empty path, with the
// failure already reported by EXPECT_EQ.
fs::path roaming_app_data() {
  PWSTR path = nullptr;
  EXPECT_EQ(::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path), S_OK);
  fs::path folder = path ? fs::path(path) : fs::path();
  ::CoTaskMemFree(path);
  return folder;
}

// Binary mode keeps line endings as they are on disk, so comparisons are byte for byte. A file
// that cannot be opened reads as empty.
std::string bytes_of(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Works in the real profile folder of whoever runs the test, so SetUp notes what is there and
// TearDown puts it back.
class WindowStateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = roaming_app_data() / identity::identifier;
    file_ = folder_ / ".window-state.json";
    std::error_code ignored;
    had_folder_ = fs::exists(folder_, ignored);
    if (fs::exists(file_, ignored)) kept_ = bytes_of(file_);
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove(file_, ignored);
    if (kept_) std::ofstream(file_, std::ios::binary) << *kept_;
    // Only a folder that was absent before the test goes; an existing one may hold other files.
    if (!had_folder_) fs::remove_all(folder_, ignored);
  }

  fs::path folder_;
  fs::path file_;
  bool had_folder_ = false;
  // Unset when there was no file, which differs from a file of zero bytes: that one is written
  // back.
  std::optional<std::string> kept_;
};

TEST_F(WindowStateFolder, AssembledPluginRestoresFromAndSavesToRoamingAppData) {
  WindowRecord left_monitor;
  left_monitor.width = 1000;
  left_monitor.height = 700;
  // Inside the second monitor below, which spans x from -1920 to 0.
  left_monitor.x = -1500;
  left_monitor.y = 40;
  WindowRecord splash;
  splash.width = 420;
  splash.height = 280;
  ASSERT_TRUE(save_window_state(file_, {{"main", left_monitor}, {"splash", splash}}));

  auto app = std::make_shared<testing::FakeApp>();
  auto plugin = window_state_plugin();
  ASSERT_TRUE(plugin->setup(app));
  auto main = app->add_window([] {
    shell::WindowSettings s;
    s.label = "main";
    return s;
  }());
  main->monitor_list = {{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}},
                        {{{-1920, 0}, {1920, 1080}}, {{-1920, 0}, {1920, 1040}}}};
  plugin->on_window_created(main);
  EXPECT_EQ(app->log.entries(), (std::vector<std::string>{"main.set_outer_position -1500,40",
                                                          "main.set_inner_size 1000x700"}));

  // Moved back onto the primary monitor and closed; the file is replaced.
  plugin->on_window_event(main, shell::Moved{{200, 100}});
  // The window is gone before the exit event, so the saved geometry has to come from what the
  // plugin kept.
  app->remove_window("main");
  plugin->on_run_event(app, shell::RunEvent::exit);
  WindowRecord moved = left_monitor;
  moved.x = 200;
  moved.y = 100;
  moved.prev_x = -1500;
  moved.prev_y = 40;
  // No splash window is opened here, yet its record has to survive the save unchanged.
  EXPECT_EQ(bytes_of(file_), serialise_window_state({{"main", moved}, {"splash", splash}}).value());
  EXPECT_FALSE(fs::exists(fs::path(file_) += ".tmp"));
}

}  // namespace
}  // namespace corvel
