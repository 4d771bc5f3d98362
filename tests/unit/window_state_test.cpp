#include "app_windows/window_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_shell.h"
#include "support/temp_folder.h"

namespace corvel {

void PrintTo(const WindowRecord& r, std::ostream* out);

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::Monitor;
using shell::Position;
using shell::Rect;
using shell::Size;
using testing::FakeApp;
using testing::FakeWindow;

WindowRecord record(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y,
                    std::int32_t px = 0, std::int32_t py = 0, bool max = false) {
  WindowRecord r;
  r.width = w;
  r.height = h;
  r.x = x;
  r.y = y;
  r.prev_x = px;
  r.prev_y = py;
  r.maximized = max;
  return r;
}

Monitor monitor(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h) {
  // A work area smaller than the monitor, so that a rule that used it
  // instead of the whole monitor would be seen.
  return {{{x, y}, {w, h}}, {{x, y + 30}, {w, h - 70}}};
}

// The primary monitor at 0,0 and a second one to its left.
const std::vector<Monitor> two_monitors = {monitor(0, 0, 1920, 1080),
                                           monitor(-1280, 56, 1280, 1024)};

shell::WindowSettings settings(std::string label) {
  shell::WindowSettings s;
  s.label = std::move(label);
  return s;
}

// A window that reports each change a restore makes as the window shell
// would, right away and on the same thread.
class EchoingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  std::function<void(const shell::WindowEvent&)> deliver;

  Result<> set_outer_position(Position p) override {
    auto done = FakeWindow::set_outer_position(p);
    if (deliver) deliver(shell::Moved{p});
    return done;
  }
  Result<> set_inner_size(Size s) override {
    auto done = FakeWindow::set_inner_size(s);
    if (deliver) deliver(shell::Resized{s});
    return done;
  }
  Result<> maximize() override {
    auto done = FakeWindow::maximize();
    if (deliver) {
      deliver(shell::Moved{{0, 0}});
      deliver(shell::Resized{{1920, 1050}});
    }
    return done;
  }
};

// A window that reports what a restore did to it only later, as the window
// shell does: a move once the frame has settled, and the move into the
// maximized place once the hidden window is shown.
class LateReportingWindow : public FakeWindow {
 public:
  using FakeWindow::FakeWindow;
  std::vector<shell::WindowEvent> unreported;
  bool maximize_unreported = false;

  Result<> set_outer_position(Position p) override {
    auto done = FakeWindow::set_outer_position(p);
    if (done) unreported.push_back(shell::Moved{p});
    return done;
  }
  Result<> set_inner_size(Size s) override {
    auto done = FakeWindow::set_inner_size(s);
    if (done) unreported.push_back(shell::Resized{s});
    return done;
  }
  Result<> maximize() override {
    auto done = FakeWindow::maximize();
    maximize_unreported = done.has_value();
    return done;
  }
};

class WindowState : public ::testing::Test {
 protected:
  fs::path file() const { return folder_ / ".window-state.json"; }
  void write_file(const std::string& bytes) {
    fs::create_directories(folder_);
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  void write_table(const WindowStateTable& table) {
    write_file(serialise_window_state(table).value());
  }
  std::string file_bytes() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // The plug-in as assembled, after its set-up has loaded the file.
  WindowStatePlugin& start() {
    WindowStateSettings s;
    s.denylist = {"splash"};
    plugin_ = std::make_unique<WindowStatePlugin>(folder_, s);
    EXPECT_TRUE(plugin_->setup(app_));
    return *plugin_;
  }
  // A window as the fake shell creates it: centred 1360x880 on the primary
  // monitor, and open until the test removes it from the app.
  std::shared_ptr<FakeWindow> window(std::string label,
                                     std::vector<Monitor> monitors = two_monitors) {
    return placed(app_->add_window(settings(std::move(label))), std::move(monitors));
  }
  std::shared_ptr<EchoingWindow> echoing_window(std::string label) {
    return placed(std::make_shared<EchoingWindow>(app_, settings(std::move(label)), app_->log),
                  two_monitors);
  }
  std::shared_ptr<LateReportingWindow> late_reporting_window(std::string label) {
    auto w = std::make_shared<LateReportingWindow>(app_, settings(std::move(label)), app_->log);
    app_->adopt_window(w);
    return placed(w, two_monitors);
  }
  template <class W>
  static std::shared_ptr<W> placed(std::shared_ptr<W> w, std::vector<Monitor> monitors) {
    w->position = {280, 100};
    w->inner = {1360, 880};
    w->monitor_list = std::move(monitors);
    return w;
  }
  void created(const std::shared_ptr<FakeWindow>& w) { plugin_->on_window_created(w); }
  void event(const std::shared_ptr<FakeWindow>& w, const shell::WindowEvent& e) {
    plugin_->on_window_event(w, e);
  }
  void exit() {
    plugin_->on_run_event(app_, shell::RunEvent::exit_requested);
    plugin_->on_run_event(app_, shell::RunEvent::exit);
  }
  WindowRecord recorded(const std::string& label) { return plugin_->table().at(label); }

  std::shared_ptr<FakeApp> app_ = std::make_shared<FakeApp>();
  std::unique_ptr<WindowStatePlugin> plugin_;
  test::TempFolder temp_{"corvel-window-plugin-", false};
  fs::path folder_ = temp_.path();
};

struct PlacementCase {
  const char* what;
  WindowRecord saved;
  std::vector<std::string> requests;
  std::vector<Monitor> monitors = two_monitors;
};

const std::vector<Monitor> primary_only = {monitor(0, 0, 1920, 1080)};

TEST_F(WindowState, RestoreAppliesPositionOnlyWhenACornerLiesOnAMonitor) {
  const std::vector<PlacementCase> cases = {
      {"inside the primary",
       record(800, 600, 100, 50),
       {"main.set_outer_position 100,50", "main.set_inner_size 800x600"}},
      {"top-left corner on the primary's top-left pixel",
       record(800, 600, 0, 0),
       {"main.set_outer_position 0,0", "main.set_inner_size 800x600"}},
      {"left of the primary, on the second monitor",
       record(900, 700, -1200, 100),
       {"main.set_outer_position -1200,100", "main.set_inner_size 900x700"}},
      {"only the right corners reach the primary's left edge",
       record(800, 600, -800, 300),
       {"main.set_outer_position -800,300", "main.set_inner_size 800x600"},
       primary_only},
      {"right corners one pixel short of the primary",
       record(800, 600, -801, 300),
       {"main.set_inner_size 800x600"},
       primary_only},
      {"only the bottom corners reach the primary's top edge",
       record(800, 600, 500, -600),
       {"main.set_outer_position 500,-600", "main.set_inner_size 800x600"}},
      {"left edge just at the primary's right edge",
       record(800, 600, 1920, 100),
       {"main.set_inner_size 800x600"}},
      {"top edge just at the primary's bottom edge",
       record(800, 600, 100, 1080),
       {"main.set_inner_size 800x600"}},
      {"only the bottom corners on the second monitor's top row",
       record(800, 56, -1000, 0),
       {"main.set_outer_position -1000,0", "main.set_inner_size 800x56"}},
      {"covering the primary with no corner on any monitor",
       record(2400, 1300, -200, -100),
       {"main.set_inner_size 2400x1300"}},
      {"far off, where a 32-bit sum would wrap onto the primary",
       record(2147484000u, 100, 2147483647, 100),
       {"main.set_inner_size 2147484000x100"}},
      {"maximized: the place from before maximizing",
       record(1000, 700, 0, 0, 300, 200, true),
       {"main.set_outer_position 300,200", "main.set_inner_size 1000x700", "main.maximize"}},
      {"maximized on a monitor that is gone",
       record(1000, 700, 5000, 0, 5100, 80, true),
       {"main.set_inner_size 1000x700", "main.maximize"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<FakeApp>();
    write_table({{"main", c.saved}});
    start();
    created(window("main", c.monitors));
    EXPECT_EQ(app_->log.entries(), c.requests);
    EXPECT_EQ(recorded("main"), c.saved);  // applying leaves the record as it was
  }
}

TEST_F(WindowState, NoRecordOrTheDefaultRecordTakesTheWindowsOwnGeometry) {
  for (bool file_has_default : {false, true}) {
    SCOPED_TRACE(file_has_default ? "default record in the file" : "no file");
    app_ = std::make_shared<FakeApp>();
    if (file_has_default) write_table({{"main", WindowRecord{}}});
    start();
    auto main = window("main");
    main->position = {-300, 12};
    main->maximized = true;
    created(main);
    EXPECT_EQ(app_->log.entries(), std::vector<std::string>{});
    EXPECT_EQ(recorded("main"), record(1360, 880, -300, 12, 0, 0, true));
  }
}

TEST_F(WindowState, AFailedChangeSkipsTheRestOfTheRestoreButTheWindowIsTracked) {
  write_table({{"main", record(800, 600, 100, 50, 0, 0, true)}});
  start();
  auto main = window("main");
  main->requests_fail = true;
  created(main);
  EXPECT_EQ(app_->log.entries(), std::vector<std::string>{"main.set_outer_position 0,0"});
  main->requests_fail = false;
  event(main, shell::Moved{{7, 8}});
  EXPECT_EQ(recorded("main"), record(800, 600, 7, 8, 100, 50, true));
}

TEST_F(WindowState, AFailedQueryWhileRecordingTheFirstGeometryLeavesTheDefaultRecord) {
  start();
  auto main = window("main");
  main->queries_fail = true;
  created(main);
  EXPECT_EQ(recorded("main"), WindowRecord{});
  // A failed question about the state counts as a normal window.
  event(main, shell::Resized{{640, 580}});
  EXPECT_EQ(recorded("main"), record(640, 580, 0, 0));
}

struct TrackingCase {
  const char* what;
  bool maximized;
  bool minimized;
  shell::WindowEvent event;
  WindowRecord expected;
};

TEST_F(WindowState, TrackingRecordsMovesAndResizesOfTheNormalState) {
  const WindowRecord before = record(1000, 700, 50, 60, 1, 2);
  const std::vector<TrackingCase> cases = {
      {"resized", false, false, shell::Resized{{1200, 800}}, record(1200, 800, 50, 60, 1, 2)},
      {"resized while maximized", true, false, shell::Resized{{1920, 1050}}, before},
      {"resized while minimized", false, true, shell::Resized{{0, 0}}, before},
      {"moved", false, false, shell::Moved{{-900, 70}}, record(1000, 700, -900, 70, 50, 60)},
      {"moved while maximized", true, false, shell::Moved{{0, 0}}, record(1000, 700, 0, 0, 50, 60)},
      {"moved while minimized", false, true, shell::Moved{{-32000, -32000}}, before},
      {"focus", false, false, shell::FocusChanged{true}, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_table({{"main", before}});
    start();
    auto main = window("main");
    created(main);
    main->maximized = c.maximized;
    main->minimized = c.minimized;
    event(main, c.event);
    EXPECT_EQ(recorded("main"), c.expected);
  }
}

TEST_F(WindowState, MaximizeThenCloseKeepsTheNormalPlaceInPrev) {
  start();
  auto main = window("main");
  created(main);  // first run: 1360x880 at 280,100
  event(main, shell::Moved{{400, 150}});
  main->position = {400, 150};
  main->maximized = true;
  event(main, shell::Moved{{0, 0}});
  event(main, shell::Resized{{1920, 1050}});
  event(main, shell::CloseRequested{});
  exit();
  auto saved = load_window_state(file());
  EXPECT_EQ(saved.at("main"), record(1360, 880, 0, 0, 400, 150, true));

  // The next run puts it back where it was before it was maximized.
  app_ = std::make_shared<FakeApp>();
  start();
  created(window("main"));
  EXPECT_EQ(app_->log.entries(),
            (std::vector<std::string>{"main.set_outer_position 400,150",
                                      "main.set_inner_size 1360x880", "main.maximize"}));
}

struct RefreshCase {
  const char* what;
  bool maximized;
  bool minimized;
  Size inner;
  WindowRecord expected;
};

TEST_F(WindowState, CloseRequestRefreshesFromTheLiveWindow) {
  const WindowRecord before = record(1000, 700, 50, 60, 1, 2);
  const std::vector<RefreshCase> cases = {
      {"normal", false, false, {1100, 750}, record(1100, 750, 280, 100, 1, 2)},
      {"normal with a zero size", false, false, {0, 750}, record(1000, 700, 280, 100, 1, 2)},
      {"maximized", true, false, {1920, 1050}, record(1000, 700, 50, 60, 1, 2, true)},
      {"minimized", false, true, {0, 0}, before},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto old = before;
    old.maximized = true;  // the refresh sets it from the window either way
    write_table({{"main", old}});
    start();
    auto main = window("main");
    main->requests_fail = true;  // keep the restore from changing the window
    created(main);
    main->maximized = c.maximized;
    main->minimized = c.minimized;
    main->inner = c.inner;
    event(main, shell::CloseRequested{});
    EXPECT_EQ(recorded("main"), c.expected);
  }
}

TEST_F(WindowState, EventsWhileARestoreHoldsTheLockAreDropped) {
  const WindowRecord saved = record(1000, 700, 0, 0, 300, 200, true);
  write_table({{"main", saved}});
  start();
  auto main = echoing_window("main");
  int delivered = 0;
  main->deliver = [&](const shell::WindowEvent& e) {
    ++delivered;
    event(main, e);
  };
  created(main);
  EXPECT_EQ(delivered, 4);
  EXPECT_EQ(recorded("main"), saved);
  // Once the restore is done the same events count.
  event(main, shell::Moved{{20, 30}});
  EXPECT_EQ(recorded("main"), record(1000, 700, 20, 30, 0, 0, true));
}

// What happens to a window after its restore, in order.
struct Step {
  enum Kind {
    settle,  // the window shell reports the moves and resizes the restore made
    show,    // the hidden window is shown, and a maximized one reaches its place
    move,    // the user moves the window to `to`
  } kind;
  Position to{};
};

struct LateReportCase {
  const char* what;
  WindowRecord saved;
  std::vector<Step> steps;
  std::optional<WindowRecord> expected;  // nothing: the file stays as it was, byte for byte
};

TEST_F(WindowState, TheRestoresOwnMovesAreNotRecordedHoweverLateTheyAreReported) {
  // The monitor's work area starts 30 pixels down (see monitor()); a
  // maximized window's frame goes there.
  const Position work_area_corner{0, 30};
  const WindowRecord normal = record(1000, 700, 150, 90, 120, 60);
  const WindowRecord maximized = record(1000, 700, 0, 30, 120, 60, true);
  const WindowRecord maximized_elsewhere = record(1000, 700, 0, 0, 120, 60, true);
  const WindowRecord maximized_off_monitor = record(1000, 700, 5000, 0, 5100, 80, true);
  const std::optional<WindowRecord> unchanged;
  const std::vector<LateReportCase> cases = {
      {"normal record, placement reported after the restore",
       normal,
       {{Step::settle}, {Step::show}},
       unchanged},
      {"normal record, the run ends before the reveal", normal, {{Step::settle}}, unchanged},
      {"maximized record, placement reported when the window is maximized already, then the "
       "move into the maximized place",
       maximized,
       {{Step::settle}, {Step::show}},
       unchanged},
      {"maximized record, the run ends before the reveal", maximized, {{Step::settle}}, unchanged},
      {"maximized record whose maximized place is not the saved one",
       maximized_elsewhere,
       {{Step::settle}, {Step::show}},
       unchanged},
      {"maximized on a monitor that is gone: only the maximize is reported",
       maximized_off_monitor,
       {{Step::settle}, {Step::show}},
       unchanged},
      {"the user's move after the reports counts",
       normal,
       {{Step::settle}, {Step::show}, {Step::move, {400, 300}}},
       record(1000, 700, 400, 300, 150, 90)},
      {"a move that is not the restore's ends the wait for its reports",
       normal,
       {{Step::move, {400, 300}}, {Step::move, {150, 90}}},
       record(1000, 700, 150, 90, 400, 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<FakeApp>();
    write_table({{"main", c.saved}, {"splash", record(420, 280, 9, 9, 3, 3)}});
    const std::string before = file_bytes();
    start();
    auto main = late_reporting_window("main");
    created(main);
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case Step::settle:
          for (const auto& e : std::exchange(main->unreported, {})) event(main, e);
          break;
        case Step::show:
          if (std::exchange(main->maximize_unreported, false)) {
            main->position = work_area_corner;
            event(main, shell::Moved{work_area_corner});
            event(main, shell::Resized{{1920, 1010}});
          }
          break;
        case Step::move:
          main->position = step.to;
          event(main, shell::Moved{step.to});
          break;
      }
    }
    if (c.expected) {
      EXPECT_EQ(recorded("main"), *c.expected);
      continue;
    }
    EXPECT_EQ(recorded("main"), c.saved);
    exit();
    EXPECT_EQ(file_bytes(), before);
  }
}

struct UnknownPlaceCase {
  const char* what;
  std::optional<WindowRecord> saved;  // nothing: no file
  std::vector<std::string> restore_requests;
  bool maximized_at_exit;
  WindowRecord written;
};

// On a Wayland compositor the window shell answers 0,0 for every window and
// cannot place one. The size and the maximized state still go both ways; the
// place in the file is kept for a run where places are known.
TEST_F(WindowState, APlaceThatCannotBeKnownIsNeitherAppliedNorWritten) {
  const std::vector<UnknownPlaceCase> cases = {
      {"normal record",
       record(1000, 700, 150, 90, 120, 60),
       {"main.set_inner_size 1000x700"},
       false,
       record(1100, 760, 150, 90, 120, 60)},
      {"maximized record",
       record(1000, 700, 0, 30, 120, 60, true),
       {"main.set_inner_size 1000x700", "main.maximize"},
       true,
       record(1000, 700, 0, 30, 120, 60, true)},
      {"maximized record, made normal and resized",
       record(1000, 700, 0, 30, 120, 60, true),
       {"main.set_inner_size 1000x700", "main.maximize"},
       false,
       record(1100, 760, 0, 30, 120, 60, false)},
      {"no file: the size is the window's own, the place stays unset",
       std::nullopt,
       {},
       false,
       record(1100, 760, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    app_ = std::make_shared<FakeApp>();
    fs::remove_all(folder_);
    if (c.saved) write_table({{"main", *c.saved}});
    start();
    auto main = window("main");
    main->knows_position = false;
    main->position = {0, 0};
    created(main);
    EXPECT_EQ(app_->log.entries(), c.restore_requests);
    main->maximized = c.maximized_at_exit;
    if (!c.maximized_at_exit) {
      event(main, shell::Resized{{1100, 760}});
      main->inner = {1100, 760};
    }
    // Should a move come after all, it tells nothing.
    event(main, shell::Moved{{0, 0}});
    event(main, shell::CloseRequested{});
    app_->remove_window("main");
    exit();
    EXPECT_EQ(load_window_state(file()).at("main"), c.written);
  }
}

TEST_F(WindowState, AnEventFromAnotherThreadDoesNotWaitForTheRestore) {
  const WindowRecord saved = record(1000, 700, 100, 100);
  write_table({{"main", saved}});
  start();
  auto main = echoing_window("main");
  bool returned_in_time = false;
  std::future<void> other;  // outlives the restore, should the event wait for it
  main->deliver = [&](const shell::WindowEvent& e) {
    if (!std::holds_alternative<shell::Moved>(e)) return;
    other = std::async(std::launch::async, [&] { event(main, shell::Moved{{5, 5}}); });
    returned_in_time = other.wait_for(10s) == std::future_status::ready;
  };
  created(main);
  other.wait();
  EXPECT_TRUE(returned_in_time) << "a move waited for the restore lock";
  EXPECT_EQ(recorded("main"), saved);
}

TEST_F(WindowState, DeniedWindowsAreNeitherRestoredNorRecordedAndTheirRecordsKept) {
  const WindowRecord splash_saved = record(420, 280, 9, 9, 3, 3);
  const WindowRecord elsewhere = record(640, 480, -5, -5, 1, 1, true);
  write_table({{"splash", splash_saved}, {"settings", elsewhere}});
  const std::string before = file_bytes();
  start();
  auto splash = window("splash");
  created(splash);
  event(splash, shell::Moved{{77, 77}});
  event(splash, shell::Resized{{500, 500}});
  event(splash, shell::CloseRequested{});
  // The loading window is still open when the run ends, as after a start-up
  // failure.
  EXPECT_EQ(app_->log.entries(), std::vector<std::string>{});
  exit();
  EXPECT_EQ(file_bytes(), before);

  auto main = window("main");
  created(main);
  event(main, shell::Moved{{10, 20}});
  app_->remove_window("main");
  exit();
  auto saved = load_window_state(file());
  EXPECT_EQ(saved.at("splash"), splash_saved);
  EXPECT_EQ(saved.at("settings"), elsewhere);
  EXPECT_EQ(saved.at("main"), record(1360, 880, 10, 20, 280, 100));
}

TEST_F(WindowState, ExitRefreshesOpenWindowsAndKeepsClosedOnesAsTheyWere) {
  start();
  auto main = window("main");
  created(main);
  event(main, shell::Moved{{500, 400}});
  main->position = {600, 410};  // moved again without an event reaching us
  main->inner = {900, 600};
  auto gone = window("other");
  created(gone);
  event(gone, shell::Resized{{700, 500}});
  gone->inner = {1, 1};
  event(gone, shell::Destroyed{});
  app_->remove_window("other");
  exit();
  auto saved = load_window_state(file());
  EXPECT_EQ(saved.at("main"), record(900, 600, 600, 410, 280, 100));
  EXPECT_EQ(saved.at("other"), record(700, 500, 280, 100));
}

TEST_F(WindowState, AFailedRefreshAtExitWritesNothing) {
  write_file("{}");
  start();
  auto main = window("main");
  created(main);
  main->queries_fail = true;
  exit();
  EXPECT_EQ(file_bytes(), "{}");
}

TEST_F(WindowState, ExitWritesTheLoadedTableOrTwoBracesWhenNoWindowCame) {
  start();
  exit();
  EXPECT_EQ(file_bytes(), "{}");

  write_file("{\"main\": " + serialise_window_state({}).value() + "}");  // not a valid record
  start();
  exit();
  EXPECT_EQ(file_bytes(), "{}");

  const WindowStateTable table = {{"main", record(800, 600, 1, 2, 3, 4)}};
  write_table(table);
  start();
  exit();
  EXPECT_EQ(file_bytes(), serialise_window_state(table).value());
}

TEST_F(WindowState, OnlyTheExitEventSaves) {
  start();
  created(window("main"));
  plugin_->on_run_event(app_, shell::RunEvent::exit_requested);
  EXPECT_FALSE(fs::exists(file()));
}

// A second launch ends before the plug-ins after the guard are set up; should
// its exit event come, the running instance's file stays as it is.
TEST_F(WindowState, APlugInThatWasNeverSetUpSavesNothing) {
  write_file("{ \"main\": \"not even a record\" }");
  const std::string before = file_bytes();
  WindowStateSettings s;
  plugin_ = std::make_unique<WindowStatePlugin>(folder_, s);
  exit();
  EXPECT_EQ(file_bytes(), before);
}

TEST(WindowStateWithoutFolder, StartsEmptyAndSavesNothing) {
  auto app = std::make_shared<FakeApp>();
  WindowStatePlugin plugin(fail("no home"), {});
  ASSERT_TRUE(plugin.setup(app));
  auto main = app->add_window(settings("main"));
  plugin.on_window_created(main);
  plugin.on_run_event(app, shell::RunEvent::exit);
  EXPECT_EQ(plugin.table().at("main"), record(1360, 880, 100, 100));
}

}  // namespace
}  // namespace corvel
