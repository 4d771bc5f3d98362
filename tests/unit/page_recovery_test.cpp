// The main window's answer to failures of the engine under its page, on a
// fake shell and a clock the test moves: the address it showed loaded again,
// the stopped page on a loop, and the stopped page's reload going back.

#include "app_windows/page_recovery.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "fake_shell.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using shell::EngineFailure;
using testing::FakeApp;

constexpr const char* shown_address = "http://127.0.0.1:8710/notes/3?tab=a#top";
const std::string reload_entry = std::string("main.navigate ") + shown_address;
const std::string stopped_entry = "main.navigate app:page_stopped.html";

struct Fixture {
  Fixture() {
    shell::WindowSettings settings;
    settings.label = "main";
    window = app->add_window(settings);
    window->address = shown_address;
    auto made = std::make_shared<PageRecovery>();
    made->policy = PageFailurePolicy([this] { return now; });
    app->state().manage(made);
    recovery = made;
  }
  std::vector<std::string> fail_at(std::chrono::seconds at, EngineFailure failure) {
    now = std::chrono::steady_clock::time_point{} + 1h + at;
    const auto before = app->log.entries().size();
    recover_page(window, failure);
    auto log = app->log.entries();
    return {log.begin() + static_cast<std::ptrdiff_t>(before), log.end()};
  }
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<testing::FakeWindow> window;
  std::shared_ptr<PageRecovery> recovery;
  std::chrono::steady_clock::time_point now;
};

using Entries = std::vector<std::string>;

TEST(PageRecovery, ReloadsTheShownAddressThenGivesUpOnALoop) {
  Fixture f;
  EXPECT_EQ(f.fail_at(0s, EngineFailure::renderer_crashed), Entries{reload_entry});
  EXPECT_EQ(f.fail_at(30s, EngineFailure::renderer_crashed), Entries{stopped_entry});
  // A failure of the stopped page itself keeps the address to go back to.
  EXPECT_EQ(f.fail_at(40s, EngineFailure::renderer_crashed), Entries{stopped_entry});
  EXPECT_EQ(f.recovery->shown_when_stopped, shown_address);
  ASSERT_TRUE(reload_stopped_page(f.app));
  EXPECT_EQ(f.app->log.entries().back(), reload_entry);
  // Only once: the page is no longer up.
  EXPECT_FALSE(reload_stopped_page(f.app));
}

TEST(PageRecovery, ABrowserThatEndedLeavesTheLoadToTheNewView) {
  Fixture f;
  EXPECT_EQ(f.fail_at(0s, EngineFailure::browser_exited), Entries{});
  EXPECT_EQ(f.fail_at(10s, EngineFailure::browser_exited), Entries{stopped_entry});
}

TEST(PageRecovery, ASilentRendererIsGivenUpAfterTenSeconds) {
  Fixture f;
  for (auto at : {0s, 3s, 6s, 9s})
    EXPECT_EQ(f.fail_at(at, EngineFailure::renderer_unresponsive), Entries{});
  EXPECT_EQ(f.fail_at(10s, EngineFailure::renderer_unresponsive), Entries{stopped_entry});
  EXPECT_EQ(f.fail_at(11s, EngineFailure::gpu_exited), Entries{});
}

TEST(PageRecovery, NothingToReloadBeforeAPageStopped) {
  Fixture f;
  EXPECT_FALSE(reload_stopped_page(f.app));
  f.fail_at(0s, EngineFailure::renderer_crashed);
  EXPECT_FALSE(reload_stopped_page(f.app));
}

}  // namespace
}  // namespace corvel
