#include "app_windows/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "app_windows/loading_window.h"
#include "fake_shell.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using shell::Monitor;
using shell::Position;
using shell::Size;
using testing::FakeApp;
using testing::FakeWindow;

// Text-scale requests carry whatever factor this machine is set to; the
// tests care that they come, and when.
std::vector<std::string> normalised(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.starts_with("main.zoom "))
      out.push_back("main.zoom");
    else if (e.starts_with("main.eval document.documentElement.style.setProperty("
                           "'--sys-text-scale',"))
      out.push_back("main.eval text-scale");
    else
      out.push_back(e);
  }
  return out;
}

std::vector<std::string> after_text_scale(std::vector<std::string> rest) {
  rest.insert(rest.begin(), {"main.zoom", "main.eval text-scale"});
  return rest;
}

TEST(WindowDefinitions, MainWindowSettings) {
  const auto settings = main_window_settings(8710);
  EXPECT_EQ(settings.label, "main");
  ASSERT_TRUE(std::holds_alternative<shell::ExternalUrl>(settings.url));
  EXPECT_EQ(std::get<shell::ExternalUrl>(settings.url).url, "http://127.0.0.1:8710/");
  EXPECT_EQ(settings.title, "檀集");
  EXPECT_EQ(settings.inner_size.width, 1360);
  EXPECT_EQ(settings.inner_size.height, 880);
  ASSERT_TRUE(settings.min_inner_size.has_value());
  EXPECT_EQ(settings.min_inner_size->width, 480);
  EXPECT_EQ(settings.min_inner_size->height, 560);
  EXPECT_FALSE(settings.visible);
  EXPECT_TRUE(settings.centred);
  EXPECT_FALSE(settings.file_drop);
  EXPECT_FALSE(settings.zoom_hotkeys);
  // The backend's pages open new windows in the browser and keep downloads.
  EXPECT_TRUE(settings.on_new_window);
  EXPECT_TRUE(settings.download_target);
  // It keeps to the backend's origin; other addresses go to the browser.
  EXPECT_TRUE(settings.on_foreign_navigation);
  EXPECT_TRUE(settings.resizable);
  EXPECT_TRUE(settings.decorated);
  EXPECT_FALSE(settings.always_on_top);
  EXPECT_TRUE(settings.on_page_load);
}

TEST(WindowDefinitions, MainWindowAddressCarriesThePort) {
  for (std::uint16_t port : {1024, 9003, 65535}) {
    const auto settings = main_window_settings(port);
    EXPECT_EQ(std::get<shell::ExternalUrl>(settings.url).url,
              "http://127.0.0.1:" + std::to_string(port) + "/");
  }
}

TEST(WindowDefinitions, LoadingWindowSettings) {
  const auto settings = loading_window_settings();
  EXPECT_EQ(settings.label, "splash");
  ASSERT_TRUE(std::holds_alternative<shell::AppUrl>(settings.url));
  EXPECT_EQ(std::get<shell::AppUrl>(settings.url).path, "loading.html");
  EXPECT_EQ(settings.title, "檀集");
  EXPECT_EQ(settings.inner_size.width, 420);
  EXPECT_EQ(settings.inner_size.height, 280);
  EXPECT_FALSE(settings.min_inner_size.has_value());
  EXPECT_TRUE(settings.centred);
  EXPECT_FALSE(settings.resizable);
  EXPECT_FALSE(settings.decorated);
  EXPECT_TRUE(settings.always_on_top);
  // The loading page opens no windows and starts no downloads.
  EXPECT_FALSE(settings.on_new_window);
  EXPECT_FALSE(settings.download_target);
  EXPECT_TRUE(settings.visible);
  EXPECT_TRUE(settings.focused);
  EXPECT_TRUE(settings.file_drop);
  EXPECT_FALSE(settings.zoom_hotkeys);
  EXPECT_FALSE(settings.on_page_load);
  // From its first frame it shows its page: a kept picture, else the page's colour.
  EXPECT_TRUE(settings.page_background);
  EXPECT_TRUE(settings.keep_first_frame);
}

TEST(CreateMainWindow, CreatesItHiddenOnTheBackendAddressWithTheTextScale) {
  auto app = std::make_shared<FakeApp>();
  auto window = create_main_window(app, 9003);
  ASSERT_TRUE(window.has_value());
  auto created = app->window("main");
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(std::get<shell::ExternalUrl>(created->settings().url).url, "http://127.0.0.1:9003/");
  EXPECT_FALSE(created->visible);
  // For the first page, before anyone sees it.
  EXPECT_EQ(normalised(app->log.entries()),
            (std::vector<std::string>{"create main", "main.zoom", "main.eval text-scale"}));
}

TEST(CreateMainWindow, PassesTheShellsFailureOn) {
  auto app = std::make_shared<FakeApp>();
  app->create_window_fails = true;
  EXPECT_FALSE(create_main_window(app, 9003).has_value());
}

// A main window whose queries can fail one by one.
class MainWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  bool visibility_fails = false;
  bool position_fails = false;
  bool size_fails = false;
  bool monitors_fails = false;

  Result<bool> is_visible() override {
    return visibility_fails ? fail("gone") : FakeWindow::is_visible();
  }
  Result<Position> outer_position() override {
    return position_fails ? fail("gone") : FakeWindow::outer_position();
  }
  Result<Size> outer_size() override {
    return size_fails ? fail("gone") : FakeWindow::outer_size();
  }
  Result<std::vector<Monitor>> monitors() override {
    return monitors_fails ? fail("gone") : FakeWindow::monitors();
  }
};

Monitor work_area(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  return Monitor{{{x, y}, {w, h}}, {{x, y}, {w, h}}};
}

struct RevealCase {
  std::string name;
  Position position{100, 100};
  Size size{1360, 880};
  std::vector<Monitor> monitors{work_area(0, 0, 1920, 1040)};
  bool visible = false;
  bool splash = true;
  void (*adjust)(MainWindow&) = nullptr;
  std::vector<std::string> expected;  // after the two text-scale requests
};
void PrintTo(const RevealCase& c, std::ostream* os) {
  *os << c.name;
}

class Reveal : public ::testing::TestWithParam<RevealCase> {};

TEST_P(Reveal, PlacesShowsAndClosesTheLoadingWindow) {
  const auto& c = GetParam();
  auto app = std::make_shared<FakeApp>();
  if (c.splash) app->add_window(loading_window_settings());
  auto window = std::make_shared<MainWindow>(app, main_window_settings(8710), app->log);
  window->position = c.position;
  window->outer = c.size;
  window->monitor_list = c.monitors;
  window->visible = c.visible;
  if (c.adjust) c.adjust(*window);

  reveal_main_window(window);

  EXPECT_EQ(normalised(app->log.entries()), after_text_scale(c.expected));
  EXPECT_EQ(app->window("splash"), nullptr);
}

const std::vector<std::string> shown = {"main.show", "main.set_focus", "splash.close"};
const std::vector<std::string> centred_and_shown = {"main.centre", "main.show", "main.set_focus",
                                                    "splash.close"};
const std::vector<std::string> left_alone = {"splash.close"};

// Work area of the cases below the top panel: y from 100, 1920 x 980.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reveal,
    ::testing::Values(
        RevealCase{.name = "hidden_on_screen", .expected = shown},
        RevealCase{.name = "already_visible", .visible = true, .expected = left_alone},
        RevealCase{.name = "visibility_query_fails",
                   .adjust = [](MainWindow& w) { w.visibility_fails = true; },
                   .expected = left_alone},
        RevealCase{
            .name = "off_every_work_area", .position = {3000, 100}, .expected = centred_and_shown},
        RevealCase{.name = "only_lower_part_in_work_area",
                   .position = {100, 0},
                   .monitors = {work_area(0, 100, 1920, 980)},
                   .expected = centred_and_shown},
        RevealCase{.name = "title_band_overlaps_by_one_pixel",
                   .position = {100, 53},
                   .monitors = {work_area(0, 100, 1920, 980)},
                   .expected = shown},
        RevealCase{.name = "title_band_touches_top_edge",
                   .position = {100, 52},
                   .monitors = {work_area(0, 100, 1920, 980)},
                   .expected = centred_and_shown},
        RevealCase{.name = "top_touches_bottom_edge",
                   .position = {100, 1040},
                   .expected = centred_and_shown},
        RevealCase{
            .name = "top_one_pixel_above_bottom_edge", .position = {100, 1039}, .expected = shown},
        RevealCase{.name = "right_edge_touches_left_edge",
                   .position = {-1360, 100},
                   .expected = centred_and_shown},
        RevealCase{.name = "right_edge_one_pixel_in", .position = {-1359, 100}, .expected = shown},
        RevealCase{.name = "left_edge_touches_right_edge",
                   .position = {1920, 100},
                   .expected = centred_and_shown},
        RevealCase{.name = "on_monitor_left_of_origin",
                   .position = {-1500, -900},
                   .monitors = {work_area(-1920, -1080, 1920, 1040), work_area(0, 0, 1920, 1040)},
                   .expected = shown},
        RevealCase{.name = "on_second_monitor_only",
                   .position = {2500, 200},
                   .monitors = {work_area(0, 0, 1920, 1040), work_area(1920, 0, 2560, 1400)},
                   .expected = shown},
        RevealCase{.name = "monitor_no_longer_attached",
                   .position = {2500, 200},
                   .monitors = {work_area(0, 0, 1920, 1040)},
                   .expected = centred_and_shown},
        RevealCase{
            .name = "no_monitors", .position = {5000, 5000}, .monitors = {}, .expected = shown},
        RevealCase{.name = "position_query_fails",
                   .position = {5000, 5000},
                   .adjust = [](MainWindow& w) { w.position_fails = true; },
                   .expected = shown},
        RevealCase{.name = "size_query_fails",
                   .position = {5000, 5000},
                   .adjust = [](MainWindow& w) { w.size_fails = true; },
                   .expected = shown},
        RevealCase{.name = "monitor_query_fails",
                   .position = {5000, 5000},
                   .adjust = [](MainWindow& w) { w.monitors_fails = true; },
                   .expected = shown},
        RevealCase{.name = "no_loading_window",
                   .splash = false,
                   .expected = {"main.show", "main.set_focus"}},
        RevealCase{.name = "failed_requests_are_ignored",
                   .adjust = [](MainWindow& w) { w.requests_fail = true; },
                   .expected = shown}),
    [](const auto& info) { return info.param.name; });

class PageLoadHook : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<FakeWindow> window;
  void SetUp() override {
    app->add_window(loading_window_settings());
    window = app->add_window(main_window_settings(8710));
  }
  void load(shell::PageLoad phase) { window->settings().on_page_load(window, phase); }
};

TEST_F(PageLoadHook, StartedLoadChangesNothing) {
  load(shell::PageLoad::started);
  EXPECT_TRUE(app->log.entries().empty());
  EXPECT_FALSE(window->visible);
}

TEST_F(PageLoadHook, FinishedLoadsRevealOnceAndRescaleEveryTime) {
  load(shell::PageLoad::finished);
  EXPECT_EQ(normalised(app->log.entries()), after_text_scale(shown));
  load(shell::PageLoad::finished);
  auto expected = after_text_scale(shown);
  expected.insert(expected.end(), {"main.zoom", "main.eval text-scale"});
  EXPECT_EQ(normalised(app->log.entries()), expected);
}

TEST(DelayedReveal, RevealsOnceAfterTheDelay) {
  auto app = std::make_shared<FakeApp>();
  app->add_window(loading_window_settings());
  auto window = app->add_window(main_window_settings(8710));
  const auto start = std::chrono::steady_clock::now();

  start_delayed_reveal(window, 20ms);

  ASSERT_TRUE(app->log.wait_for("splash.close", 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
  // A second reveal would come another delay later.
  std::this_thread::sleep_for(60ms);
  EXPECT_EQ(normalised(app->log.entries()), after_text_scale(shown));
}

}  // namespace
}  // namespace corvel
