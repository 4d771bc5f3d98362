// The wx window shell on a real display: event loop, windows, hooks,
// plug-ins and the asset origin, each case in a process of its own.

#include <wx/app.h>
#include <wx/toplevel.h>
#include <wx/webview.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <optional>
#include <ostream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "app_windows/window_state.h"
#include "diagnostics.h"
#include "embedded.h"
#include "identity.h"
#include "permissions.h"
#include "shell/shell.h"
#include "shell/wx/asset_scheme.h"
#include "shell/wx/dispatch.h"
#include "shell_case.h"
#include "x_window.h"

// The probe page's table, generated at build time for these tests only.
const corvel::EmbeddedTable& bridge_probe_assets();

namespace corvel::shell {
void PrintTo(const Size& s, std::ostream* out) {
  *out << s.width << "x" << s.height;
}
void PrintTo(const Position& p, std::ostream* out) {
  *out << p.x << "," << p.y;
}
void PrintTo(const Rect& r, std::ostream* out) {
  PrintTo(r.size, out);
  *out << "+";
  PrintTo(r.position, out);
}
}  // namespace corvel::shell

namespace corvel::shell_test {
namespace {

using namespace std::chrono_literals;
using shell::AppHandle;
using shell::PageLoad;
using shell::RunEvent;
using shell::WindowHandle;
using shell::WindowSettings;

shell::Config test_config() {
  shell::Config config;
  config.toolkit_assertions = true;
  config.identifier = "org.quandor.corvel.shelltest";
  config.product_name = "shell test";
  config.assets = &embedded_assets();
  config.icons = &embedded_icons();
  config.executable_name = identity::executable_name;
  // The shell's lines on standard error, as the program writes them.
  config.diagnostics.line = diagnostic;
  config.diagnostics.page_line = page_diagnostic;
  return config;
}

// A window on the loading page, titled with its label so that the test can
// tell the frames apart.
WindowSettings page_window(std::string label, bool visible = true) {
  WindowSettings settings;
  settings.label = label;
  settings.title = std::move(label);
  settings.url = shell::AppUrl{"loading.html"};
  settings.inner_size = {500, 300};
  settings.visible = visible;
  return settings;
}

// A page-load hook that raises `loaded` at every finished load.
std::function<void(const WindowHandle&, PageLoad)> raise_when_loaded(Signal& loaded) {
  return [&loaded](const WindowHandle&, PageLoad phase) {
    if (phase == PageLoad::finished) loaded.raise();
  };
}

// Records, from any thread, what happened in which order.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> entries_;
};

// A page-load hook that logs each phase and raises `finished` at every
// finished load.
std::function<void(const WindowHandle&, PageLoad)> log_loads(Log& log, Signal& finished) {
  return [&log, &finished](const WindowHandle&, PageLoad phase) {
    log.add(phase == PageLoad::finished ? "finished" : "started");
    if (phase == PageLoad::finished) finished.raise();
  };
}

std::string run_event_name(RunEvent event) {
  return event == RunEvent::exit ? "exit" : "exit_requested";
}

std::string event_name(const shell::WindowEvent& event) {
  static const char* names[] = {"resized", "moved", "close_requested", "destroyed", "focus"};
  return names[event.index()];
}

// The frame titled `title`; on the event-loop thread.
wxTopLevelWindow* frame_titled(const std::string& title) {
  for (wxWindow* top : wxTopLevelWindows)
    if (top->GetLabel().ToStdString(wxConvUTF8) == title)
      return static_cast<wxTopLevelWindow*>(top);
  return nullptr;
}

// The web view inside the frame titled `title`; on the event-loop thread.
wxWebView* web_view_titled(const std::string& title) {
  for (wxWindow* top : wxTopLevelWindows) {
    if (top->GetLabel().ToStdString(wxConvUTF8) != title) continue;
    for (wxWindow* child : top->GetChildren())
      if (auto* view = dynamic_cast<wxWebView*>(child)) return view;
  }
  return nullptr;
}

// The document title of a window's page, asked from a worker thread.
std::string page_title(const std::string& window_title) {
  auto title = shell::wx::Dispatcher::instance().query<std::string>([&]() -> Result<std::string> {
    auto* view = web_view_titled(window_title);
    if (!view) return fail("no such web view");
    return view->GetCurrentTitle().ToStdString(wxConvUTF8);
  });
  return title.value_or("<" + (title ? std::string() : title.error().message) + ">");
}

template <class T>
std::optional<T> got(const Result<T>& result) {
  return result ? std::optional<T>(*result) : std::nullopt;
}

bool wait_for(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Builds the shell and runs it; `worker` runs on its own thread once the
// set-up hook has been called, and is joined after the run.
struct ShellRun {
  shell::Builder builder;
  shell::Config config = test_config();
  std::function<void(const AppHandle&)> on_setup;
  std::function<void(const AppHandle&)> worker;
  Log run_events;
  Log* shared_log = nullptr;  // also gets the app's run events, as "<event> app"

  Result<int> operator()() {
    std::thread thread;
    builder.setup_hook([this, &thread](const AppHandle& app) -> Result<> {
      if (on_setup) on_setup(app);
      if (worker)
        thread = std::thread([this, app] {
          worker(app);
          // A failed case must not leave the loop running until the watchdog.
          if (::testing::Test::HasFailure()) (void)app->exit(98);
        });
      return {};
    });
    auto application = shell::build(std::move(builder), std::move(config));
    if (!application) return std::unexpected(application.error());
    auto status = (*application)->run([this](const AppHandle&, RunEvent event) {
      run_events.add(run_event_name(event));
      if (shared_log) shared_log->add(run_event_name(event) + " app");
    });
    if (thread.joinable()) thread.join();
    return status;
  }
};

SHELL_CASE(loop_runs_while_a_hidden_window_remains_and_ends_with_the_last) {
  Signal loaded;
  bool answered_while_hidden_only = false;
  bool ran_on_after_close = false;
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    auto visible = page_window("visible");
    visible.on_page_load = raise_when_loaded(loaded);
    ASSERT_TRUE(app->create_window(std::move(visible)));
    ASSERT_TRUE(app->create_window(page_window("hidden", false)));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    ASSERT_TRUE(app->get_window("visible")->close());
    ASSERT_TRUE(wait_for([&] { return !app->get_window("visible"); }));
    std::this_thread::sleep_for(500ms);
    // Only the hidden window is left, and the loop still answers.
    auto hidden = app->get_window("hidden");
    ASSERT_TRUE(hidden);
    auto shown = hidden->is_visible();
    answered_while_hidden_only = shown && !*shown;
    ran_on_after_close = run.run_events.entries().empty();
    ASSERT_TRUE(hidden->close());
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(answered_while_hidden_only);
  EXPECT_TRUE(ran_on_after_close);
  EXPECT_EQ(run.run_events.entries(), (std::vector<std::string>{"exit_requested", "exit"}));
}

SHELL_CASE(exit_from_a_worker_ends_the_run_with_its_status) {
  ShellRun run;
  run.on_setup = [](const AppHandle& app) { ASSERT_TRUE(app->create_window(page_window("open"))); };
  run.worker = [](const AppHandle& app) {
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(app->exit(3));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 3);
  auto events = run.run_events.entries();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "exit");
  EXPECT_EQ(std::count(events.begin(), events.end(), "exit"), 1);
}

SHELL_CASE(queries_from_a_worker_return_real_geometry) {
  ShellRun run;
  run.on_setup = [](const AppHandle& app) {
    auto centred = page_window("centred");
    centred.centred = true;
    ASSERT_TRUE(app->create_window(std::move(centred)));
    ASSERT_TRUE(app->create_window(page_window("hidden", false)));
  };
  run.worker = [](const AppHandle& app) {
    auto window = app->get_window("centred");
    ASSERT_TRUE(window);
    EXPECT_NE(std::this_thread::get_id(), std::thread::id());
    EXPECT_FALSE(shell::wx::Dispatcher::instance().on_loop_thread());

    EXPECT_EQ(got(window->inner_size()), std::optional<shell::Size>(shell::Size{500, 300}));
    // Xvfb's screen is 1920 x 1080, with no window manager to add a frame.
    EXPECT_EQ(got(window->outer_size()), std::optional<shell::Size>(shell::Size{500, 300}));
    EXPECT_EQ(got(window->outer_position()),
              std::optional<shell::Position>(shell::Position{710, 390}));
    auto monitors = window->monitors();
    ASSERT_TRUE(monitors);
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ(monitors->front().area, (shell::Rect{{0, 0}, {1920, 1080}}));
    EXPECT_EQ(got(window->is_visible()), std::optional<bool>(true));
    EXPECT_EQ(got(app->get_window("hidden")->is_visible()), std::optional<bool>(false));
    EXPECT_EQ(got(window->is_maximized()), std::optional<bool>(false));
    EXPECT_EQ(got(window->is_minimized()), std::optional<bool>(false));

    // Requests are carried out in the order received, so a query that follows
    // a change sees it.
    ASSERT_TRUE(window->set_outer_position({100, 50}));
    ASSERT_TRUE(window->set_inner_size({640, 480}));
    EXPECT_TRUE(wait_for([&] {
      return got(window->outer_position()) ==
                 std::optional<shell::Position>(shell::Position{100, 50}) &&
             got(window->inner_size()) == std::optional<shell::Size>(shell::Size{640, 480});
    })) << "position "
        << window->outer_position()->x << "," << window->outer_position()->y;
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// The desktop maximizes a hidden frame only when it is shown; until then the
// window still answers that it is maximized once asked to be.
SHELL_CASE(hidden_window_asked_to_maximize_counts_as_maximized) {
  ShellRun run;
  run.on_setup = [](const AppHandle& app) {
    ASSERT_TRUE(app->create_window(page_window("hidden", false)));
  };
  run.worker = [](const AppHandle& app) {
    auto hidden = app->get_window("hidden");
    ASSERT_TRUE(hidden);
    EXPECT_EQ(got(hidden->is_maximized()), std::optional<bool>(false));
    ASSERT_TRUE(hidden->maximize());
    EXPECT_EQ(got(hidden->is_maximized()), std::optional<bool>(true));
    ASSERT_TRUE(hidden->toggle_maximize());
    EXPECT_EQ(got(hidden->is_maximized()), std::optional<bool>(false));
    ASSERT_TRUE(hidden->toggle_maximize());
    EXPECT_EQ(got(hidden->is_maximized()), std::optional<bool>(true));
    EXPECT_EQ(got(hidden->is_visible()), std::optional<bool>(false));
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

SHELL_CASE(hidden_centred_window_is_centred_for_its_size_when_shown_unless_placed) {
  ShellRun run;
  run.on_setup = [](const AppHandle& app) {
    for (const char* label : {"resized", "placed"}) {
      auto settings = page_window(label, false);
      settings.centred = true;
      ASSERT_TRUE(app->create_window(std::move(settings)));
    }
  };
  run.worker = [](const AppHandle& app) {
    auto resized = app->get_window("resized");
    auto placed = app->get_window("placed");
    ASSERT_TRUE(resized && placed);
    ASSERT_TRUE(resized->set_inner_size({800, 600}));
    ASSERT_TRUE(placed->set_outer_position({100, 50}));
    ASSERT_TRUE(placed->set_inner_size({800, 600}));
    ASSERT_TRUE(resized->show());
    ASSERT_TRUE(placed->show());
    EXPECT_TRUE(wait_for([&] {
      return got(resized->outer_position()) == std::optional(shell::Position{560, 240}) &&
             got(placed->outer_position()) == std::optional(shell::Position{100, 50});
    })) << "resized at "
        << resized->outer_position()->x << "," << resized->outer_position()->y << ", placed at "
        << placed->outer_position()->x << "," << placed->outer_position()->y;
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

SHELL_CASE(script_before_first_load_is_held_until_the_page_has_loaded) {
  Signal loaded;
  Log order;
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    auto settings = page_window("page");
    settings.on_page_load = log_loads(order, loaded);
    auto window = app->create_window(std::move(settings));
    ASSERT_TRUE(window);
    // The page cannot have loaded yet: we are still on the loop thread
    // before the loop runs.
    ASSERT_TRUE((*window)->eval("document.title = 'held script ran'"));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    // Run in the blank document, the title would have been replaced by the
    // loading page's own.
    EXPECT_TRUE(wait_for([] { return page_title("page") == "held script ran"; }, 10s))
        << page_title("page");
    // Once loaded, a script runs straight away.
    ASSERT_TRUE(app->get_window("page")->eval("document.title = 'second script ran'"));
    EXPECT_TRUE(wait_for([] { return page_title("page") == "second script ran"; }, 10s))
        << page_title("page");
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  auto phases = order.entries();
  ASSERT_FALSE(phases.empty());
  EXPECT_EQ(phases.front(), "started");
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "finished"), 1);
}

// The shell's own frames besides the windows: the standby view's hidden frame
// has no title. On the event-loop thread.
std::vector<std::string> frame_titles() {
  std::vector<std::string> titles;
  for (wxWindow* top : wxTopLevelWindows)
    if (!top->IsBeingDeleted()) titles.push_back(top->GetLabel().ToStdString(wxConvUTF8));
  std::ranges::sort(titles);
  return titles;
}

std::vector<std::string> frame_titles_now() {
  return shell::wx::Dispatcher::instance()
      .query<std::vector<std::string>>([] { return frame_titles(); })
      .value_or(std::vector<std::string>{"<no answer>"});
}

// Raises `loaded` when any web view finishes loading a blank page: only the
// standby view loads one. It sees the event before the shell's own handler.
class BlankLoadWatch : public wxEventFilter {
 public:
  BlankLoadWatch() { wxEvtHandler::AddFilter(this); }
  ~BlankLoadWatch() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() == wxEVT_WEBVIEW_LOADED &&
        static_cast<wxWebViewEvent&>(event).GetURL() == "about:blank")
      loaded.raise();
    return Event_Skip;
  }
  Signal loaded;
};

// Turns the standby view on, with a configured first window that raises
// `loaded` when its page is in.
void add_standby_and_first_window(ShellRun& run, std::string label, Signal& loaded) {
  run.config.standby_web_view = true;
  auto first = page_window(std::move(label));
  first.on_page_load = raise_when_loaded(loaded);
  run.config.windows.push_back(std::move(first));
}

SHELL_CASE(next_window_takes_the_standby_view_and_has_only_its_own_page) {
  BlankLoadWatch watch;
  Signal first_loaded, second_loaded;
  Log second_loads;
  ShellRun run;
  add_standby_and_first_window(run, "first", first_loaded);
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(first_loaded.wait());
    // The standby view is made after the first page load, hidden.
    ASSERT_TRUE(watch.loaded.wait()) << testing::PrintToString(frame_titles_now());
    // A query runs after the load event's handlers: the view is ready now.
    auto standby =
        shell::wx::Dispatcher::instance().query<wxWebView*>([] { return web_view_titled(""); });
    ASSERT_TRUE(standby && *standby);

    auto second = page_window("second", false);
    second.on_page_load = log_loads(second_loads, second_loaded);
    ASSERT_TRUE(app->create_window(std::move(second)));
    ASSERT_TRUE(second_loaded.wait());
    EXPECT_TRUE(wait_for([] { return page_title("second") == "檀集"; }, 10s))
        << page_title("second");
    auto taken = shell::wx::Dispatcher::instance().query<std::pair<wxWebView*, bool>>([] {
      wxWebView* view = web_view_titled("second");
      return std::pair{view, view && view->CanGoBack()};
    });
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->first, *standby) << "the window made a web view of its own";
    // The blank page is not in the history: the page's history.back() has
    // nowhere to go, as in a view made for the window.
    EXPECT_FALSE(taken->second);
    // Its blank page's load was not reported as the window's.
    EXPECT_EQ(second_loads.entries(), (std::vector<std::string>{"started", "finished"}));
    EXPECT_EQ(got(app->get_window("second")->is_visible()), std::optional<bool>(false));
    // The hidden frame went with it, and no second standby view is made.
    EXPECT_TRUE(wait_for([] {
      return frame_titles_now() == std::vector<std::string>{"first", "second"};
    })) << testing::PrintToString(frame_titles_now());
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

SHELL_CASE(standby_view_does_not_keep_the_run_going_after_the_last_window) {
  Signal loaded;
  ShellRun run;
  add_standby_and_first_window(run, "only", loaded);
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    ASSERT_TRUE(wait_for([] {
      return shell::wx::Dispatcher::instance()
          .query<bool>([] { return web_view_titled(""); })
          .value_or(false);
    })) << testing::PrintToString(frame_titles_now());
    ASSERT_TRUE(app->get_window("only")->close());
  };
  // With the hidden frame left, the loop would run on until the case is killed.
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(run.run_events.entries(), (std::vector<std::string>{"exit_requested", "exit"}));
}

// A listening socket on 127.0.0.1 and the first request line it receives.
class OneRequest {
 public:
  OneRequest() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(fd_, 4) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
  }
  ~OneRequest() {
    if (fd_ >= 0) ::close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Empty when nothing arrived within `limit`.
  std::string request_line(std::chrono::milliseconds limit) {
    pollfd waiting{fd_, POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) return {};
    const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return {};
    std::string text;
    char buffer[512];
    pollfd reading{client, POLLIN, 0};
    while (text.find("\r\n") == std::string::npos && ::poll(&reading, 1, 5000) == 1) {
      const ssize_t got = ::read(client, buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(client);
    return text.substr(0, text.find("\r\n"));
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

SHELL_CASE(standby_view_requests_the_warm_up_address_once_it_is_ready) {
  OneRequest server;
  ASSERT_NE(server.port(), 0);
  Signal loaded;
  std::string line;
  ShellRun run;
  add_standby_and_first_window(run, "first", loaded);
  run.worker = [&](const AppHandle& app) {
    // Asked before the standby view exists: it requests the address when ready.
    app->warm_standby_web_view("http://127.0.0.1:" + std::to_string(server.port()) + "/warm");
    ASSERT_TRUE(loaded.wait());
    line = server.request_line(20s);
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(line, "GET /warm HTTP/1.1");
}

SHELL_CASE(no_standby_view_once_a_window_came_before_it) {
  Signal first_loaded, second_loaded;
  Log second_loads;
  ShellRun run;
  add_standby_and_first_window(run, "first", first_loaded);
  // Before the first page has loaded: the window makes its own view.
  run.on_setup = [&](const AppHandle& app) {
    auto second = page_window("second");
    second.on_page_load = log_loads(second_loads, second_loaded);
    ASSERT_TRUE(app->create_window(std::move(second)));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(first_loaded.wait());
    ASSERT_TRUE(second_loaded.wait());
    // Time enough for a standby view to have been made after the first load.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(frame_titles_now(), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(second_loads.entries(), (std::vector<std::string>{"started", "finished"}));
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

// Runs `body` with the frame titled `title` on the event-loop thread.
template <class T>
std::optional<T> with_frame(const std::string& title, std::function<T(wxTopLevelWindow&)> body) {
  return got(shell::wx::Dispatcher::instance().query<T>([&]() -> Result<T> {
    auto* frame = frame_titled(title);
    if (!frame) return fail("no such frame");
    return body(*frame);
  }));
}

// The loading page's background at a point away from its logo and text.
constexpr std::uint32_t loading_page_colour = 0xF5F5F7;
constexpr int page_corner = 10;

SHELL_CASE(hidden_window_shows_its_loaded_page_from_the_moment_it_is_mapped) {
  constexpr std::uint32_t script_colour = 0x2A6F4E;
  struct Row {
    const char* label;
    std::optional<std::string> script_before_load;
    std::optional<double> zoom_before_shown;
    // What the window shows where the X server alone has drawn; none: not
    // a page at all.
    std::optional<std::uint32_t> at_map;
  };
  const Row rows[] = {
      {"as loaded", std::nullopt, std::nullopt, loading_page_colour},
      // A script held for the page has run in what the first frame shows.
      {"held script", "document.body.style.background = '#2a6f4e'", std::nullopt, script_colour},
      // A zoom changed after the load would make the picture a wrong page.
      {"zoomed", std::nullopt, 2.0, std::nullopt},
  };
  Signal loaded[std::size(rows)];
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      auto settings = page_window(rows[i].label, false);
      settings.on_page_load = raise_when_loaded(loaded[i]);
      auto window = app->create_window(std::move(settings));
      ASSERT_TRUE(window);
      if (rows[i].script_before_load) {
        ASSERT_TRUE((*window)->eval(*rows[i].script_before_load));
      }
    }
  };
  run.worker = [&](const AppHandle& app) {
    std::int32_t left = 0;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      ASSERT_TRUE(loaded[i].wait()) << rows[i].label;
      auto window = app->get_window(rows[i].label);
      // Side by side: a window mapped over another would show that one.
      ASSERT_TRUE(window->set_outer_position({left, 0}));
      auto size = window->outer_size();
      ASSERT_TRUE(size);
      left += static_cast<std::int32_t>(size->width) + 20;
      if (rows[i].zoom_before_shown) {
        ASSERT_TRUE(window->set_zoom(*rows[i].zoom_before_shown));
      }
      // Read before the toolkit has had a turn: only the X server has drawn.
      auto pixel = with_frame<std::uint32_t>(rows[i].label, [](wxTopLevelWindow& frame) {
        show_and_sync(frame);
        return x_pixel(frame, page_corner, page_corner);
      });
      ASSERT_TRUE(pixel) << rows[i].label;
      if (rows[i].at_map)
        EXPECT_EQ(*pixel, *rows[i].at_map) << rows[i].label << ": #" << std::hex << *pixel;
      else
        EXPECT_TRUE(*pixel != loading_page_colour && *pixel != script_colour)
            << rows[i].label << ": #" << std::hex << *pixel;
    }
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

SHELL_CASE(zoom_before_the_first_page_waits_for_it) {
  Signal loaded;
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    auto settings = page_window("page", false);
    settings.on_page_load = raise_when_loaded(loaded);
    auto window = app->create_window(std::move(settings));
    ASSERT_TRUE(window);
    ASSERT_TRUE((*window)->set_zoom(2.0));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    // Xvfb's fonts are at 96 DPI: the whole factor is zoom.
    auto zoom = shell::wx::Dispatcher::instance().query<float>(
        [] { return web_view_titled("page")->GetZoomFactor(); });
    ASSERT_TRUE(zoom);
    EXPECT_FLOAT_EQ(*zoom, 2.0f);
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

SHELL_CASE(hidden_window_lets_go_of_its_first_frame_once_the_view_has_drawn) {
  Signal loaded, drawn;
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    auto settings = page_window("page", false);
    settings.on_page_load = raise_when_loaded(loaded);
    ASSERT_TRUE(app->create_window(std::move(settings)));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    ASSERT_TRUE(with_frame<bool>("page", [&](wxTopLevelWindow& frame) {
      on_web_view_draw(*web_view_titled("page"), [&] { drawn.raise(); });
      show_and_sync(frame);
      return true;
    }));
    ASSERT_TRUE(drawn.wait());
    // Whatever the server clears now is the window's background: the page's
    // picture would come back there, stale, on every exposure.
    auto pixel = with_frame<std::uint32_t>("page", [](wxTopLevelWindow& frame) {
      blacken_then_clear(frame, 2 * page_corner);
      return x_pixel(frame, page_corner, page_corner);
    });
    ASSERT_TRUE(pixel);
    EXPECT_EQ(*pixel, 0x000000u) << "#" << std::hex << *pixel;
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

SHELL_CASE(asset_origin_serves_the_shells_pages_and_nothing_else) {
  const auto& assets = embedded_assets();
  EXPECT_EQ(assets.size(), 3u);
  for (const char* name : {"loading.html", "backend_stopped.html", "page_stopped.html"}) {
    const auto source = std::filesystem::path(__FILE__).parent_path() / "../../ui" / name;
    const std::string expected = file_text(source);
    ASSERT_GT(expected.size(), 1000u) << source;
    auto page = shell::wx::load_asset(assets, std::string("/") + name);
    ASSERT_TRUE(page) << page.error().message;
    EXPECT_TRUE(*page == expected)
        << name << ": served " << page->size() << " bytes, file has " << expected.size();
  }
  for (const char* key : {"loading.html", "/index.html", "/", "", "/loading.html/", "/LOADING.HTML",
                          "backend_stopped.html", "/backend_stopped", "page_stopped.html"})
    EXPECT_FALSE(shell::wx::load_asset(assets, key)) << key;

  // And through the web view: the page arrives and the missing one fails.
  Signal loaded, missing_failed;
  ShellRun run;
  run.on_setup = [&](const AppHandle& app) {
    auto settings = page_window("page");
    settings.on_page_load = raise_when_loaded(loaded);
    ASSERT_TRUE(app->create_window(std::move(settings)));
    auto missing = page_window("missing");
    missing.url = shell::AppUrl{"missing.html"};
    ASSERT_TRUE(app->create_window(std::move(missing)));
    web_view_titled("missing")->Bind(wxEVT_WEBVIEW_ERROR,
                                     [&](wxWebViewEvent&) { missing_failed.raise(); });
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    EXPECT_TRUE(wait_for([] { return page_title("page") == "檀集"; }, 10s)) << page_title("page");
    EXPECT_TRUE(missing_failed.wait(20s));
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
}

SHELL_CASE(get_window_finds_by_exact_label_only) {
  ShellRun run;
  run.on_setup = [](const AppHandle& app) { ASSERT_TRUE(app->create_window(page_window("main"))); };
  run.worker = [](const AppHandle& app) {
    auto found = app->get_window("main");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->label(), "main");
    for (const char* label : {"Main", "MAIN", "mai", "main ", " main", "", "splash"})
      EXPECT_EQ(app->get_window(label), nullptr) << label;
    // A second window under a taken label is refused.
    EXPECT_FALSE(app->create_window(page_window("main")));
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
}

// Logs every hook call under its own name.
class LoggingPlugin : public shell::Plugin {
 public:
  LoggingPlugin(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
  Result<> setup(const AppHandle&) override {
    log_.add("setup " + name_);
    return {};
  }
  void on_window_created(const WindowHandle& w) override {
    log_.add("created " + w->label() + " " + name_);
  }
  void on_window_event(const WindowHandle&, const shell::WindowEvent& e) override {
    log_.add(event_name(e) + " " + name_);
  }
  void on_run_event(const AppHandle&, RunEvent e) override {
    log_.add(run_event_name(e) + " " + name_);
  }

 private:
  std::string name_;
  Log& log_;
};

SHELL_CASE(plugins_are_called_in_the_order_added_and_before_the_app_hooks) {
  Log log;
  Signal loaded;
  ShellRun run;
  run.shared_log = &log;
  run.builder.plugin(std::make_unique<LoggingPlugin>("first", log))
      .plugin(std::make_unique<LoggingPlugin>("second", log))
      .window_event_hook([&](const WindowHandle&, const shell::WindowEvent& e) {
        log.add(event_name(e) + " app");
      });
  run.on_setup = [&](const AppHandle& app) {
    log.add("setup app");
    auto settings = page_window("only");
    settings.on_page_load = raise_when_loaded(loaded);
    ASSERT_TRUE(app->create_window(std::move(settings)));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    ASSERT_TRUE(app->get_window("only")->close());  // the last window: the run ends
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, 0);
  auto entries = log.entries();
  auto position = [&](const std::string& entry) {
    return std::find(entries.begin(), entries.end(), entry) - entries.begin();
  };
  std::ostringstream all;
  for (const auto& e : entries) all << e << "\n";
  EXPECT_LT(position("setup first"), position("setup second")) << all.str();
  EXPECT_LT(position("setup second"), position("setup app")) << all.str();
  EXPECT_LT(position("created only first"), position("created only second")) << all.str();
  for (std::string event : {"close_requested", "destroyed", "exit_requested", "exit"}) {
    ASSERT_LT(position(event + " app"), static_cast<long>(entries.size())) << event << "\n"
                                                                           << all.str();
    EXPECT_LT(position(event + " first"), position(event + " second")) << all.str();
    EXPECT_LT(position(event + " second"), position(event + " app")) << all.str();
  }
  // Every event that reached the app's hook reached both plug-ins just before it.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (!e.ends_with(" app") || e.starts_with("setup")) continue;
    const std::string kind = e.substr(0, e.size() - 4);
    ASSERT_GE(i, 2u) << all.str();
    EXPECT_EQ(entries[i - 2], kind + " first") << all.str();
    EXPECT_EQ(entries[i - 1], kind + " second") << all.str();
  }
}

// Local pages on the asset origin, in windows with and without a grant,
// calling through the bridge in a real web view.
SHELL_CASE(bridge_answers_local_pages_in_granted_windows_and_refuses_everything_else) {
  ShellRun run;
  run.config.assets = &bridge_probe_assets();
  run.config.grants = &shell_grants();
  run.builder.plugin(std::make_unique<WindowStatePlugin>(fail("no folder"), WindowStateSettings{}));
  auto probe = [](std::string label, std::string title, std::string checks) {
    WindowSettings settings;
    settings.label = std::move(label);
    settings.title = std::move(title);
    settings.url = shell::AppUrl{"bridge_probe.html?run=" + checks};
    settings.inner_size = {400, 300};
    return settings;
  };
  run.on_setup = [&](const AppHandle& app) {
    ASSERT_TRUE(app->create_window(probe(
        "splash", "檀集", "title,visible,move,close,save,menu,join,frame,direct,main_title")));
    ASSERT_TRUE(app->create_window(probe("other", "other window", "title,save,join")));
  };
  nlohmann::json splash, other;
  auto results = [](const std::string& window_title, nlohmann::json& into) {
    return wait_for(
        [&] {
          auto text = page_title(window_title);
          if (!text.starts_with("{")) return false;
          into = nlohmann::json::parse(text, nullptr, false);
          return true;
        },
        30s);
  };
  bool maximized = true, splash_open = false;
  run.worker = [&](const AppHandle& app) {
    EXPECT_TRUE(results("檀集", splash)) << page_title("檀集");
    EXPECT_TRUE(results("other window", other)) << page_title("other window");
    auto window = app->get_window("splash");
    splash_open = window != nullptr;
    if (window) maximized = window->is_maximized().value_or(true);
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;

  auto refused = [](const char* command) {
    return "err:Command " + std::string(command) + " not allowed by ACL";
  };
  EXPECT_EQ(splash.value("title", ""), "ok:\"檀集\"") << splash.dump();
  EXPECT_EQ(splash.value("visible", ""), "ok:true");
  EXPECT_EQ(splash.value("move", ""), refused("windows.set_position"));
  EXPECT_EQ(splash.value("close", ""), refused("windows.close"));
  EXPECT_EQ(splash.value("save", ""), refused("window_state.save"));
  EXPECT_EQ(splash.value("menu", ""), "err:Command menus.create is not supported on this platform");
  EXPECT_EQ(splash.value("join", ""), "ok:\"/a/b\"");
  EXPECT_EQ(splash.value("main_title", ""), "err:no window is labelled main");
  // Other content framed by the local page is not the local page.
  EXPECT_EQ(splash.value("frame", ""), refused("windows.title"));
  // The page's own script finds no handler to post to.
  EXPECT_EQ(splash.value("direct", ""), "err:unreachable");
  EXPECT_TRUE(splash_open) << "a refused close closed the window";
  EXPECT_FALSE(maximized) << "a direct post reached the shell";

  EXPECT_EQ(other.value("title", ""), refused("windows.title")) << other.dump();
  EXPECT_EQ(other.value("save", ""), refused("window_state.save"));
  EXPECT_EQ(other.value("join", ""), refused("paths.join"));
}

// Records who it ran for; the race case grants it to local content only.
class CallRecorder : public shell::Plugin {
 public:
  explicit CallRecorder(Log& log) : log_(log) {}
  std::vector<shell::NamedCommand> commands() override {
    return {{"probe.record",
             [this](const shell::CallContext& context,
                    const nlohmann::json&) -> Result<nlohmann::json> {
               log_.add(context.caller.url);
               return nlohmann::json(nullptr);
             }}};
  }

 private:
  Log& log_;
};

// Other content that floods the bridge while it navigates to a local page:
// none of its calls may run as the local page's.
SHELL_CASE(calls_racing_a_navigation_to_a_local_page_stay_the_senders) {
  static const shell::GrantTable grants = {
      {"probe.record", {{shell::ContentKind::local, "", {"racer"}, {}}}}};
  Log calls;
  ShellRun run;
  run.config.assets = &bridge_probe_assets();
  run.config.grants = &grants;
  run.builder.plugin(std::make_unique<CallRecorder>(calls));
  run.on_setup = [&](const AppHandle& app) {
    WindowSettings settings;
    settings.label = "racer";
    settings.title = "racer";
    settings.url = shell::ExternalUrl{
        "data:text/html,<script>"
        "function flood(){for(var i=0;i<50;i++)"
        "window.__corvel_bridge.invoke('probe.record').catch(function(){});}"
        "flood();window.addEventListener('pagehide',flood);"
        "location.href='corvel://localhost/bridge_probe.html?run=record';flood();"
        "</script>"};
    ASSERT_TRUE(app->create_window(std::move(settings)));
  };
  nlohmann::json results;
  run.worker = [&](const AppHandle& app) {
    EXPECT_TRUE(wait_for(
        [&] {
          auto text = page_title("racer");
          if (!text.starts_with("{")) return false;
          results = nlohmann::json::parse(text, nullptr, false);
          return true;
        },
        30s))
        << page_title("racer");
    std::this_thread::sleep_for(500ms);  // any straggler of the flood arrives meanwhile
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(results.value("record", ""), "ok:null") << results.dump();
  auto ran = calls.entries();
  ASSERT_EQ(ran.size(), 1u) << "calls that ran: " << ran.size();
  EXPECT_TRUE(ran[0].starts_with("corvel://localhost/bridge_probe.html")) << ran[0];
}

// The shell's lines go where the program's settings say: here the line of a
// download that a window without a download hook refuses, which a page
// caused and so goes to the page lines' sink.
SHELL_CASE(a_line_a_page_caused_goes_to_the_configured_sink) {
  Log page_lines;
  Signal loaded;
  ShellRun run;
  run.config.diagnostics.page_line = [&page_lines](std::string_view line) {
    page_lines.add(std::string(line));
  };
  run.on_setup = [&](const AppHandle& app) {
    auto settings = page_window("page");
    settings.on_page_load = raise_when_loaded(loaded);
    ASSERT_TRUE(app->create_window(std::move(settings)));
  };
  run.worker = [&](const AppHandle& app) {
    ASSERT_TRUE(loaded.wait());
    ASSERT_TRUE(app->get_window("page")->eval(
        "const link = document.createElement('a'); link.href = 'data:text/plain,kept';"
        "link.download = 'kept.txt'; document.body.append(link); link.click();"));
    EXPECT_TRUE(wait_for([&] { return !page_lines.entries().empty(); }, 10s));
    ASSERT_TRUE(app->exit(0));
  };
  auto status = run();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(page_lines.entries(),
            std::vector<std::string>{"a download was refused: this window keeps no downloads"});
}

}  // namespace
}  // namespace corvel::shell_test
