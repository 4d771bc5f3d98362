#include "shell/builtin_commands.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "platform/folders.h"
#include "shell/shell.h"

namespace corvel::shell {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

json to_json(Position p) {
  return {{"x", p.x}, {"y", p.y}};
}
json to_json(Size s) {
  return {{"width", s.width}, {"height", s.height}};
}
json to_json(const Monitor& m, double scale) {
  return {{"position", to_json(m.area.position)},
          {"size", to_json(m.area.size)},
          {"work_area",
           {{"position", to_json(m.work_area.position)}, {"size", to_json(m.work_area.size)}}},
          {"scale_factor", scale}};
}

template <class T>
Result<json> as_json(Result<T> value) {
  if (!value) return std::unexpected(value.error());
  return json(*value);
}

Result<std::string> string_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_string())
    return fail(std::string("argument ") + name + " must be a string");
  return it->get<std::string>();
}

Result<std::int64_t> integer_arg(const json& args, const char* name) {
  auto it = args.find(name);
  if (it == args.end() || !it->is_number_integer())
    return fail(std::string("argument ") + name + " must be an integer");
  return it->get<std::int64_t>();
}

// The window a window command is about: the one named by `label`, else the
// caller's own.
Result<WindowHandle> target_window(const CallContext& context, const json& args) {
  std::string label = context.caller.window_label;
  if (auto it = args.find("label"); it != args.end()) {
    if (!it->is_string()) return fail("argument label must be a string");
    label = it->get<std::string>();
  }
  if (!context.app) return fail("the window shell has ended");
  auto window = context.app->get_window(label);
  if (!window) return fail("no window is labelled " + label);
  return window;
}

using WindowQuery = std::function<Result<json>(Window&, const json& args)>;

CommandHandler on_window(WindowQuery query) {
  return [query = std::move(query)](const CallContext& context, const json& args) -> Result<json> {
    auto window = target_window(context, args);
    if (!window) return std::unexpected(window.error());
    return query(**window, args);
  };
}

template <class F>
CommandHandler from_info(F pick) {
  return on_window([pick](Window& w, const json&) -> Result<json> {
    auto info = w.info();
    if (!info) return std::unexpected(info.error());
    return json(pick(*info));
  });
}

bool contains(const Rect& r, Position p) {
  return p.x >= r.position.x && p.y >= r.position.y &&
         p.x < r.position.x + static_cast<std::int64_t>(r.size.width) &&
         p.y < r.position.y + static_cast<std::int64_t>(r.size.height);
}

Result<json> monitor_at(Window& w, Position point) {
  auto list = w.monitors();
  if (!list) return std::unexpected(list.error());
  auto info = w.info();
  double scale = info ? info->scale_factor : 1.0;
  for (const auto& m : *list)
    if (contains(m.area, point)) return to_json(m, scale);
  return json(nullptr);
}

CommandHandler window_flag(bool WindowInfo::*flag) {
  return from_info([flag](const WindowInfo& i) { return i.*flag; });
}

CommandHandler window_query(Result<bool> (Window::*query)()) {
  return on_window([query](Window& w, const json&) { return as_json((w.*query)()); });
}

// A place or size the window reports, as {x, y} or {width, height}.
template <class T>
CommandHandler window_geometry(Result<T> (Window::*query)()) {
  return on_window([query](Window& w, const json&) -> Result<json> {
    auto value = (w.*query)();
    if (!value) return std::unexpected(value.error());
    return to_json(*value);
  });
}

CommandHandler current_monitor() {
  return on_window([](Window& w, const json&) -> Result<json> {
    auto p = w.outer_position();
    auto s = w.outer_size();
    if (!p || !s) return fail("the window's place cannot be read");
    Position centre{p->x + static_cast<std::int32_t>(s->width / 2),
                    p->y + static_cast<std::int32_t>(s->height / 2)};
    return monitor_at(w, centre);
  });
}

CommandHandler all_monitors() {
  return on_window([](Window& w, const json&) -> Result<json> {
    auto list = w.monitors();
    if (!list) return std::unexpected(list.error());
    auto info = w.info();
    json all = json::array();
    for (const auto& m : *list) all.push_back(to_json(m, info ? info->scale_factor : 1.0));
    return all;
  });
}

CommandHandler monitor_at_point() {
  return on_window([](Window& w, const json& args) -> Result<json> {
    auto x = integer_arg(args, "x");
    auto y = integer_arg(args, "y");
    if (!x || !y) return fail("arguments x and y must be integers");
    return monitor_at(w, {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)});
  });
}

CommandHandler toggle_maximize() {
  return on_window([](Window& w, const json&) -> Result<json> {
    auto info = w.info();
    if (info && !info->maximizable) return json(nullptr);
    if (auto done = w.toggle_maximize(); !done) return std::unexpected(done.error());
    return json(nullptr);
  });
}

Result<json> window_list(const CallContext& context, const json&) {
  if (!context.app) return fail("the window shell has ended");
  return json(context.app->window_labels());
}

// One web view fills each window and carries the window's label.
Result<json> web_view_list(const CallContext& context, const json&) {
  if (!context.app) return fail("the window shell has ended");
  json list = json::array();
  for (auto& label : context.app->window_labels())
    list.push_back({{"label", label}, {"window_label", label}});
  return list;
}

}  // namespace

// The pages' event listeners. Outside the anonymous namespace: Builtins, which
// the header names, holds one.
class EventHub {
 public:
  struct Listener {
    std::string event;
    std::string window_label;
  };

  std::int64_t listen(std::string event, std::string window_label) {
    std::lock_guard lock(mutex_);
    listeners_[++last_id_] = {std::move(event), std::move(window_label)};
    return last_id_;
  }
  void unlisten(std::int64_t id) {
    std::lock_guard lock(mutex_);
    listeners_.erase(id);
  }
  // Delivers to every listener of `event`, or only those in `target`.
  void emit(App& app, const std::string& event, const json& payload,
            const std::optional<std::string>& target) {
    std::vector<std::pair<std::int64_t, std::string>> due;
    {
      std::lock_guard lock(mutex_);
      for (auto& [id, l] : listeners_)
        if (l.event == event && (!target || *target == l.window_label))
          due.emplace_back(id, l.window_label);
    }
    for (auto& [id, label] : due)
      if (auto window = app.get_window(label)) {
        json message = {{"id", id}, {"event", event}, {"payload", payload}};
        // Dumped JSON is a valid script expression, with line separators
        // escaped, so no text in the payload can end the statement.
        window->eval("window.__corvel_bridge&&window.__corvel_bridge.deliver(" +
                     message.dump(-1, ' ', true) + ")");
      }
  }

 private:
  std::mutex mutex_;
  std::int64_t last_id_ = 0;
  std::map<std::int64_t, Listener> listeners_;
};

namespace {

CommandHandler listen(const std::shared_ptr<EventHub>& hub, std::string prefix) {
  return [hub, prefix](const CallContext& context, const json& args) -> Result<json> {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    return json(hub->listen(prefix + *event, context.caller.window_label));
  };
}

CommandHandler unlisten(const std::shared_ptr<EventHub>& hub) {
  return [hub](const CallContext&, const json& args) -> Result<json> {
    auto id = integer_arg(args, "id");
    if (!id) return std::unexpected(id.error());
    hub->unlisten(*id);
    return json(nullptr);
  };
}

CommandHandler emit(const std::shared_ptr<EventHub>& hub, bool targeted) {
  return [hub, targeted](const CallContext& context, const json& args) -> Result<json> {
    auto event = string_arg(args, "event");
    if (!event) return std::unexpected(event.error());
    std::optional<std::string> target;
    if (targeted) {
      auto label = string_arg(args, "target");
      if (!label) return std::unexpected(label.error());
      target = *label;
    }
    if (!context.app) return fail("the window shell has ended");
    hub->emit(*context.app, *event, args.value("payload", json(nullptr)), target);
    return json(nullptr);
  };
}

CommandHandler constant(json value) {
  return [value](const CallContext&, const json&) -> Result<json> { return value; };
}

Result<fs::path> directory(const std::string& kind, const std::string& identifier) {
  if (kind == "home") return platform::profile_dir();
  if (kind == "app_config") return platform::config_dir(identifier);
  if (kind == "app_data") return platform::local_data_dir(identifier);
  if (kind == "resource") return platform::executable_dir();
  if (kind == "temp") {
    std::error_code error;
    auto temp = fs::temp_directory_path(error);
    if (error) return fail(error.message());
    return temp;
  }
  return fail("unknown directory " + kind);
}

fs::path from_utf8(const std::string& text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

Result<std::vector<fs::path>> path_list(const json& args) {
  auto it = args.find("paths");
  if (it == args.end() || !it->is_array()) return fail("argument paths must be a list of strings");
  std::vector<fs::path> list;
  for (const auto& item : *it) {
    if (!item.is_string()) return fail("argument paths must be a list of strings");
    list.push_back(from_utf8(item.get<std::string>()));
  }
  return list;
}

std::string text(const fs::path& p) {
  auto u8 = p.generic_u8string();
  return std::string(u8.begin(), u8.end());
}

CommandHandler on_path(std::function<json(const fs::path&)> work) {
  return [work = std::move(work)](const CallContext&, const json& args) -> Result<json> {
    auto path = string_arg(args, "path");
    if (!path) return std::unexpected(path.error());
    return work(from_utf8(*path));
  };
}

CommandHandler resolve_directory(const std::string& identifier) {
  return [identifier](const CallContext&, const json& args) -> Result<json> {
    auto kind = string_arg(args, "directory");
    if (!kind) return std::unexpected(kind.error());
    auto dir = directory(*kind, identifier);
    if (!dir) return std::unexpected(dir.error());
    return text(*dir);
  };
}

Result<json> join_paths(const CallContext&, const json& args) {
  auto list = path_list(args);
  if (!list) return std::unexpected(list.error());
  fs::path joined;
  for (auto& p : *list) joined /= p;
  return text(joined.lexically_normal());
}

Result<json> resolve_paths(const CallContext&, const json& args) {
  auto list = path_list(args);
  if (!list) return std::unexpected(list.error());
  std::error_code error;
  fs::path joined = fs::current_path(error);
  if (error) return fail(error.message());
  for (auto& p : *list) joined /= p;
  return text(joined.lexically_normal());
}

// Native menus, tray icons, images and the resources they hold have no
// implementation in this shell; a granted call says so.
CommandHandler not_supported(std::string_view name) {
  return [name = std::string(name)](const CallContext&, const json&) -> Result<json> {
    return fail("Command " + name + " is not supported on this platform");
  };
}

}  // namespace

// What the handlers share: the program's facts and the pages' listeners.
struct Builtins {
  AppFacts facts;
  std::shared_ptr<EventHub> hub;
};

namespace {

using B = const Builtins&;

// The one list of the shell's commands: each one's set (which the grants
// name), its name, and what answers it; a row with none answers that the
// command is not supported here.
constexpr CommandRow rows[] = {
    {"application", "app.name", [](B b) { return constant(b.facts.name); }},
    {"application", "app.version", [](B b) { return constant(b.facts.version); }},
    {"application", "app.identifier", [](B b) { return constant(b.facts.identifier); }},
    {"application", "app.shell_version", [](B b) { return constant(b.facts.shell_version); }},
    // The program runs from its install folder as it is, not from a bundle.
    {"application", "app.package_kind", [](B) { return constant("none"); }},
    {"application", "app.supports_multiple_windows", [](B) { return constant(true); }},
    {"application", "app.listen", [](B b) { return listen(b.hub, "app:"); }},
    {"application", "app.unlisten", [](B b) { return unlisten(b.hub); }},
    {"events", "events.listen", [](B b) { return listen(b.hub, ""); }},
    {"events", "events.unlisten", [](B b) { return unlisten(b.hub); }},
    {"events", "events.emit", [](B b) { return emit(b.hub, false); }},
    {"events", "events.emit_to", [](B b) { return emit(b.hub, true); }},
    {"images", "images.from_pixels", nullptr},
    {"images", "images.from_bytes", nullptr},
    {"images", "images.from_path", nullptr},
    {"images", "images.pixels", nullptr},
    {"images", "images.size", nullptr},
    {"menus", "menus.create", nullptr},
    {"menus", "menus.append", nullptr},
    {"menus", "menus.prepend", nullptr},
    {"menus", "menus.insert", nullptr},
    {"menus", "menus.remove", nullptr},
    {"menus", "menus.remove_at", nullptr},
    {"menus", "menus.items", nullptr},
    {"menus", "menus.get", nullptr},
    {"menus", "menus.popup", nullptr},
    {"menus", "menus.set_app_menu", nullptr},
    {"menus", "menus.set_window_menu", nullptr},
    {"menus", "menus.remove_app_menu", nullptr},
    {"menus", "menus.remove_window_menu", nullptr},
    {"menus", "menus.text", nullptr},
    {"menus", "menus.set_text", nullptr},
    {"menus", "menus.is_enabled", nullptr},
    {"menus", "menus.set_enabled", nullptr},
    {"menus", "menus.is_checked", nullptr},
    {"menus", "menus.set_checked", nullptr},
    {"menus", "menus.set_accelerator", nullptr},
    {"menus", "menus.set_icon", nullptr},
    {"menus", "menus.set_help_menu", nullptr},
    {"paths", "paths.resolve_directory", [](B b) { return resolve_directory(b.facts.identifier); }},
    {"paths", "paths.resolve", [](B) { return CommandHandler(resolve_paths); }},
    {"paths", "paths.normalize",
     [](B) { return on_path([](const fs::path& p) { return text(p.lexically_normal()); }); }},
    {"paths", "paths.join", [](B) { return CommandHandler(join_paths); }},
    {"paths", "paths.dirname",
     [](B) { return on_path([](const fs::path& p) { return text(p.parent_path()); }); }},
    {"paths", "paths.extname",
     [](B) { return on_path([](const fs::path& p) { return text(p.extension()); }); }},
    {"paths", "paths.basename",
     [](B) { return on_path([](const fs::path& p) { return text(p.filename()); }); }},
    {"paths", "paths.is_absolute",
     [](B) { return on_path([](const fs::path& p) { return json(p.is_absolute()); }); }},
    {"resources", "resources.close", nullptr},
    {"tray icons", "tray.create", nullptr},
    {"tray icons", "tray.get", nullptr},
    {"tray icons", "tray.remove", nullptr},
    {"tray icons", "tray.list", nullptr},
    {"tray icons", "tray.set_icon", nullptr},
    {"tray icons", "tray.set_icon_as_template", nullptr},
    {"tray icons", "tray.set_menu", nullptr},
    {"tray icons", "tray.set_menu_on_left_click", nullptr},
    {"tray icons", "tray.set_tooltip", nullptr},
    {"tray icons", "tray.set_title", nullptr},
    {"tray icons", "tray.set_visible", nullptr},
    {"tray icons", "tray.set_temp_folder", nullptr},
    {"web views", "webviews.list", [](B) { return CommandHandler(web_view_list); }},
    {"web views", "webviews.position",
     [](B) {
       return on_window([](Window&, const json&) -> Result<json> {
         return to_json(Position{0, 0});
       });
     }},
    {"web views", "webviews.size", [](B) { return window_geometry(&Window::inner_size); }},
    {"web views", "webviews.toggle_devtools",
     [](B) {
       return CommandHandler([](const CallContext&, const json&) -> Result<json> {
         return fail("the developer tools are off in this build");
       });
     }},
    {"windows", "windows.list", [](B) { return CommandHandler(window_list); }},
    {"windows", "windows.title",
     [](B) { return from_info([](const WindowInfo& i) { return i.title; }); }},
    {"windows", "windows.theme",
     [](B) {
       return from_info(
           [](const WindowInfo& i) { return std::string(i.dark_theme ? "dark" : "light"); });
     }},
    {"windows", "windows.inner_position",
     [](B) { return from_info([](const WindowInfo& i) { return to_json(i.inner_position); }); }},
    {"windows", "windows.outer_position",
     [](B) { return window_geometry(&Window::outer_position); }},
    {"windows", "windows.inner_size", [](B) { return window_geometry(&Window::inner_size); }},
    {"windows", "windows.outer_size", [](B) { return window_geometry(&Window::outer_size); }},
    {"windows", "windows.scale_factor",
     [](B) { return from_info([](const WindowInfo& i) { return i.scale_factor; }); }},
    {"windows", "windows.current_monitor", [](B) { return current_monitor(); }},
    {"windows", "windows.primary_monitor",
     [](B) {
       return on_window([](Window& w, const json&) -> Result<json> {
         return monitor_at(w, {0, 0});
       });
     }},
    {"windows", "windows.monitors", [](B) { return all_monitors(); }},
    {"windows", "windows.monitor_at", [](B) { return monitor_at_point(); }},
    {"windows", "windows.cursor_position",
     [](B) { return from_info([](const WindowInfo& i) { return to_json(i.cursor); }); }},
    {"windows", "windows.is_visible", [](B) { return window_query(&Window::is_visible); }},
    {"windows", "windows.is_focused", [](B) { return window_flag(&WindowInfo::focused); }},
    {"windows", "windows.is_maximized", [](B) { return window_query(&Window::is_maximized); }},
    {"windows", "windows.is_minimized", [](B) { return window_query(&Window::is_minimized); }},
    {"windows", "windows.is_maximizable", [](B) { return window_flag(&WindowInfo::maximizable); }},
    {"windows", "windows.is_minimizable", [](B) { return window_flag(&WindowInfo::minimizable); }},
    {"windows", "windows.is_fullscreen", [](B) { return window_flag(&WindowInfo::fullscreen); }},
    {"windows", "windows.is_decorated", [](B) { return window_flag(&WindowInfo::decorated); }},
    {"windows", "windows.is_resizable", [](B) { return window_flag(&WindowInfo::resizable); }},
    {"windows", "windows.is_closable", [](B) { return window_flag(&WindowInfo::closable); }},
    {"windows", "windows.is_always_on_top",
     [](B) { return window_flag(&WindowInfo::always_on_top); }},
    {"windows", "windows.is_enabled", [](B) { return window_flag(&WindowInfo::enabled); }},
    {"windows", "windows.is_focusable", [](B) { return window_flag(&WindowInfo::focusable); }},
    {"windows", "windows.is_in_taskbar", [](B) { return window_flag(&WindowInfo::in_taskbar); }},
    // From a page's drag region: a double click there maximises or restores.
    {"windows", "windows.toggle_maximize", [](B) { return toggle_maximize(); }},
};

}  // namespace

std::span<const CommandRow> command_table() {
  return rows;
}

std::vector<NamedCommand> builtin_commands(AppFacts facts) {
  const Builtins builtins{std::move(facts), std::make_shared<EventHub>()};
  std::vector<NamedCommand> out;
  for (const auto& row : rows)
    out.push_back({std::string(row.name), row.make ? row.make(builtins) : not_supported(row.name)});
  return out;
}

}  // namespace corvel::shell
