#pragma once
// The window shell as the rest of the program sees it: an application with
// windows found by label, a state registry, plug-ins and hooks. Handles are
// thread-safe: a request made on another thread is carried out on the
// event-loop thread in the order received, and a query blocks until answered.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"
#include "shell/command_bridge.h"
#include "shell/context_menu.h"
#include "shell/embedded_table.h"
#include "shell/engine_failure.h"
#include "shell/events.h"
#include "shell/geometry.h"
#include "shell/state_registry.h"

namespace corvel::shell {

class App;
class Window;
using AppHandle = std::shared_ptr<App>;
using WindowHandle = std::shared_ptr<Window>;

// A page on the shell's own asset origin, such as "loading.html".
struct AppUrl {
  std::string path;
};
// An address outside the shell, such as the backend's http://127.0.0.1:port/.
struct ExternalUrl {
  std::string url;
};
using WebviewUrl = std::variant<AppUrl, ExternalUrl>;

using PageLoadHook = std::function<void(const WindowHandle&, PageLoad)>;
// Receives the address of a new window the page asked for; the shell itself
// never opens one.
using NewWindowHook = std::function<void(std::string_view url)>;
// Names the file a finished download is kept in, from the name the server
// or page suggested; asked again when the download completes.
using DownloadTargetHook =
    std::function<Result<std::filesystem::path>(std::string_view suggested_name)>;

struct WindowSettings {
  std::string label;
  WebviewUrl url = AppUrl{"index.html"};
  std::string title;
  LogicalSize inner_size{800, 600};
  std::optional<LogicalSize> min_inner_size;
  bool visible = true;
  bool centred = false;
  bool resizable = true;
  bool decorated = true;
  bool always_on_top = false;
  bool focused = true;
  bool file_drop = true;      // the shell's own handling of dropped files
  bool zoom_hotkeys = false;  // browser zoom by keyboard and wheel
  // Until its page has painted, the window shows the page's own background
  // (the one for the system's appearance) rather than the toolkit's or the
  // web view's own colour: for a page on the asset origin, the colour its
  // style sheet gives its body.
  bool page_background = false;
  // The window's first frame at the next start is a picture of its page
  // taken in this run, where the window shell can paint one: the picture is
  // kept with everything that changes the page's look (its bytes, the
  // window's size and scale, the appearance, the program's version) and only
  // shown when all of them match.
  bool keep_first_frame = false;
  PageLoadHook on_page_load;
  // Without these hooks the page's new windows and downloads are refused.
  NewWindowHook on_new_window;
  DownloadTargetHook download_target;
  // The title of the desktop notification that tells of a finished download
  // (the file's name is its text), where the window shell shows one.
  std::string download_complete_title;
  // With this hook the window keeps its pages on its own origin (that of
  // the address the program gives it: `url`, then each navigate()) and the
  // asset origin: a top-level navigation anywhere else is stopped before it
  // replaces the page, and its address is handed here.
  NewWindowHook on_foreign_navigation;
  // Told of each failure of the web engine under the window's page; without
  // it the window shows whatever the engine leaves.
  EngineFailureHook on_engine_failure;
};

// What a page may read of a window beyond its geometry.
struct WindowInfo {
  std::string title;
  bool dark_theme = false;
  double scale_factor = 1;
  Position inner_position;  // physical pixels, signed
  bool focused = false;
  bool fullscreen = false;
  bool enabled = true;
  bool decorated = true;
  bool resizable = true;
  bool closable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool always_on_top = false;
  bool focusable = true;
  bool in_taskbar = true;
  Position cursor;  // the pointer on the screen, physical pixels
};

// A window whose content is one web view. Every call may fail once the
// window is gone.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual AppHandle app() const = 0;

  virtual Result<bool> is_visible() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Result<bool> is_minimized() = 0;
  virtual Result<Position> outer_position() = 0;
  // False where the display server keeps windows' places to itself (a
  // Wayland compositor): outer_position() then tells nothing true, a window
  // cannot be placed and no Moved event comes.
  virtual bool position_known() const = 0;
  virtual Result<Size> outer_size() = 0;
  virtual Result<Size> inner_size() = 0;
  virtual Result<std::vector<Monitor>> monitors() = 0;
  virtual Result<WindowInfo> info() = 0;

  virtual Result<> set_outer_position(Position position) = 0;
  virtual Result<> set_inner_size(Size size) = 0;
  virtual Result<> maximize() = 0;
  // Maximises a window that is not, restores one that is.
  virtual Result<> toggle_maximize() = 0;
  virtual Result<> unminimize() = 0;
  virtual Result<> centre() = 0;
  virtual Result<> show() = 0;
  virtual Result<> set_focus() = 0;
  // The desktop's token for the launch that asks this window forward (a
  // Wayland activation token, an X11 startup id), used by the next
  // set_focus(): a Wayland compositor raises no window without one.
  virtual Result<> set_activation_token(std::string token) = 0;
  virtual Result<> close() = 0;

  virtual Result<> set_zoom(double factor) = 0;
  // Runs in the page's main document once it has loaded; no result is read.
  virtual Result<> eval(std::string script) = 0;
  // The address of the page the window shows now.
  virtual Result<std::string> url() = 0;
  // Loads `address` in place of the page; the window itself stays as it is.
  virtual Result<> navigate(WebviewUrl address) = 0;
};

class App {
 public:
  virtual ~App() = default;

  virtual StateRegistry& state() = 0;
  // The folder that holds the running executable.
  virtual Result<std::filesystem::path> resource_dir() = 0;

  // Null when no window has this label (compared byte for byte).
  virtual WindowHandle get_window(std::string_view label) = 0;
  virtual std::vector<std::string> window_labels() = 0;
  virtual Result<WindowHandle> create_window(WindowSettings settings) = 0;

  // Runs `work` on the event-loop thread: at once when called there, else
  // after what is queued already (work queued before the loop starts runs
  // once it does). False, and `work` dropped, once the loop has ended.
  virtual bool run_on_loop(std::function<void()> work) = 0;

  // Has the standby web view (see Config::standby_web_view), once it is
  // ready, request `url` once and ignore the answer: the first page from that
  // server then finds the way to it set up. Without a standby view, nothing.
  virtual void warm_standby_web_view(std::string url) = 0;

  // Ends the event loop; the run then ends with `status`.
  virtual Result<> exit(int status) = 0;
  // For when exit() cannot be delivered: clean up and end the process now.
  [[noreturn]] virtual void exit_process(int status) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  // While the application is built, in the order the plug-ins were added,
  // before any window exists.
  virtual Result<> setup(const AppHandle&) { return {}; }
  virtual void on_window_created(const WindowHandle&) {}
  virtual void on_window_event(const WindowHandle&, const WindowEvent&) {}
  // Before the application's own run-event hook.
  virtual void on_run_event(const AppHandle&, RunEvent) {}
  // Commands the plug-in offers through the command bridge; the grant table
  // decides which page may call them.
  virtual std::vector<NamedCommand> commands() { return {}; }
};

// Where the shell's lines for developers go (English diagnostics, which users
// never see). A sink left empty drops its lines.
struct DiagnosticSinks {
  // A line of the shell's own.
  std::function<void(std::string_view text)> line;
  // A line a page caused (a window it asked for, a download): a page may
  // cause them without end, so this sink bounds them.
  std::function<void(std::string_view text)> page_line;
  // An address a page gave, as its line shows it (a long one cut); without
  // it, the whole address.
  std::function<std::string(std::string_view url)> page_address;
  // An event of the run's story, for the run's log alone.
  std::function<void(std::string_view text)> event;
};

using SetupHook = std::function<Result<>(const AppHandle&)>;
using WindowEventHook = std::function<void(const WindowHandle&, const WindowEvent&)>;
using RunEventHook = std::function<void(const AppHandle&, RunEvent)>;

// Settings fixed when the program is built.
struct Config {
  std::string identifier;
  std::string product_name;
  // The program's file name, the only argument the toolkit is given.
  std::string executable_name;
  std::vector<WindowSettings> windows;  // created, in order, when the loop starts
  const EmbeddedTable* assets = nullptr;
  // The program's icon for its windows as PNG images, keyed by pixel size,
  // where the toolkit takes it from the program (wxGTK); wxMSW takes the
  // executable's own icon resource.
  const EmbeddedTable* icons = nullptr;
  std::string version;
  // Which page may call which command; without a table no page may call any.
  const GrantTable* grants = nullptr;
  // Shortly after the first window's page has loaded, make a hidden web view
  // for the next window to take, so that window's page need not wait for a
  // new web process to start. Nothing of it is visible.
  bool standby_web_view = false;
  // A hidden window shows its loaded page from its very first frame, not
  // the empty area that a web view leaves until it has drawn.
  bool page_in_first_frame = true;
  // The toolkit's own consistency checks, which stop at a dialog about its
  // internals when one fails: for the tests, never in front of users.
  bool toolkit_assertions = false;
  // The labels of the context menu's items that the shell names itself
  // (shell/context_menu.h).
  MenuLabels menu_labels;
  // Each context menu asked for is told in a diagnostic line: the engine's
  // items and those shown. For the tests, which read the menus the engine
  // built.
  bool log_context_menus = false;
  DiagnosticSinks diagnostics;
};

struct Builder {
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  WindowEventHook on_window_event;

  Builder& plugin(std::unique_ptr<Plugin> p) {
    plugins.push_back(std::move(p));
    return *this;
  }
  Builder& setup_hook(SetupHook hook) {
    setup = std::move(hook);
    return *this;
  }
  Builder& window_event_hook(WindowEventHook hook) {
    on_window_event = std::move(hook);
    return *this;
  }
};

class Application {
 public:
  virtual ~Application() = default;
  // Creates the configured windows, calls the set-up hook, runs the event
  // loop to its end and returns the exit status. An error means the set-up
  // could not finish: the run never started.
  virtual Result<int> run(RunEventHook on_run_event) = 0;
};

// Implemented by the window shell this program is linked with.
Result<std::unique_ptr<Application>> build(Builder builder, Config config);

}  // namespace corvel::shell
