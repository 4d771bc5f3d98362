#include "shell/builtin_commands.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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

void add_window_commands(std::vector<NamedCommand>& out) {
  out.push_back({"windows.title", from_info([](const WindowInfo& i) { return i.title; })});
  out.push_back({"windows.theme", from_info([](const WindowInfo& i) {
                   return std::string(i.dark_theme ? "dark" : "light");
                 })});
  out.push_back({"windows.inner_position",
                 from_info([](const WindowInfo& i) { return to_json(i.inner_position); })});
  out.push_back({"windows.outer_position", on_window([](Window& w, const json&) -> Result<json> {
                   auto p = w.outer_position();
                   if (!p) return std::unexpected(p.error());
                   return to_json(*p);
                 })});
  out.push_back({"windows.inner_size", on_window([](Window& w, const json&) -> Result<json> {
                   auto s = w.inner_size();
                   if (!s) return std::unexpected(s.error());
                   return to_json(*s);
                 })});
  out.push_back({"windows.outer_size", on_window([](Window& w, const json&) -> Result<json> {
                   auto s = w.outer_size();
                   if (!s) return std::unexpected(s.error());
                   return to_json(*s);
                 })});
  out.push_back(
      {"windows.scale_factor", from_info([](const WindowInfo& i) { return i.scale_factor; })});
  out.push_back({"windows.current_monitor", on_window([](Window& w, const json&) -> Result<json> {
                   auto p = w.outer_position();
                   auto s = w.outer_size();
                   if (!p || !s) return fail("the window's place cannot be read");
                   Position centre{p->x + static_cast<std::int32_t>(s->width / 2),
                                   p->y + static_cast<std::int32_t>(s->height / 2)};
                   return monitor_at(w, centre);
                 })});
  out.push_back({"windows.primary_monitor", on_window([](Window& w, const json&) -> Result<json> {
                   return monitor_at(w, {0, 0});
                 })});
  out.push_back({"windows.monitors", on_window([](Window& w, const json&) -> Result<json> {
                   auto list = w.monitors();
                   if (!list) return std::unexpected(list.error());
                   auto info = w.info();
                   json all = json::array();
                   for (const auto& m : *list)
                     all.push_back(to_json(m, info ? info->scale_factor : 1.0));
                   return all;
                 })});
  out.push_back(
      {"windows.monitor_at", on_window([](Window& w, const json& args) -> Result<json> {
         auto x = integer_arg(args, "x");
         auto y = integer_arg(args, "y");
         if (!x || !y) return fail("arguments x and y must be integers");
         return monitor_at(w, {static_cast<std::int32_t>(*x), static_cast<std::int32_t>(*y)});
       })});
  out.push_back({"windows.cursor_position",
                 from_info([](const WindowInfo& i) { return to_json(i.cursor); })});
  out.push_back({"windows.is_visible",
                 on_window([](Window& w, const json&) { return as_json(w.is_visible()); })});
  out.push_back({"windows.is_maximized",
                 on_window([](Window& w, const json&) { return as_json(w.is_maximized()); })});
  out.push_back({"windows.is_minimized",
                 on_window([](Window& w, const json&) { return as_json(w.is_minimized()); })});
  const std::pair<const char*, bool WindowInfo::*> flags[] = {
      {"windows.is_focused", &WindowInfo::focused},
      {"windows.is_maximizable", &WindowInfo::maximizable},
      {"windows.is_minimizable", &WindowInfo::minimizable},
      {"windows.is_fullscreen", &WindowInfo::fullscreen},
      {"windows.is_decorated", &WindowInfo::decorated},
      {"windows.is_resizable", &WindowInfo::resizable},
      {"windows.is_closable", &WindowInfo::closable},
      {"windows.is_always_on_top", &WindowInfo::always_on_top},
      {"windows.is_enabled", &WindowInfo::enabled},
      {"windows.is_focusable", &WindowInfo::focusable},
      {"windows.is_in_taskbar", &WindowInfo::in_taskbar},
  };
  for (auto [name, flag] : flags)
    out.push_back({name, from_info([flag](const WindowInfo& i) { return i.*flag; })});
  out.push_back({"windows.list", [](const CallContext& context, const json&) -> Result<json> {
                   if (!context.app) return fail("the window shell has ended");
                   return json(context.app->window_labels());
                 }});
  out.push_back({"windows.toggle_maximize", on_window([](Window& w, const json&) -> Result<json> {
                   auto info = w.info();
                   if (info && !info->maximizable) return json(nullptr);
                   if (auto done = w.toggle_maximize(); !done) return std::unexpected(done.error());
                   return json(nullptr);
                 })});
}

void add_web_view_commands(std::vector<NamedCommand>& out) {
  // One web view fills each window and carries the window's label.
  out.push_back({"webviews.list", [](const CallContext& context, const json&) -> Result<json> {
                   if (!context.app) return fail("the window shell has ended");
                   json list = json::array();
                   for (auto& label : context.app->window_labels())
                     list.push_back({{"label", label}, {"window_label", label}});
                   return list;
                 }});
  out.push_back({"webviews.position", on_window([](Window&, const json&) -> Result<json> {
                   return to_json(Position{0, 0});
                 })});
  out.push_back({"webviews.size", on_window([](Window& w, const json&) -> Result<json> {
                   auto s = w.inner_size();
                   if (!s) return std::unexpected(s.error());
                   return to_json(*s);
                 })});
  out.push_back({"webviews.toggle_devtools", [](const CallContext&, const json&) -> Result<json> {
                   return fail("the developer tools are off in this build");
                 }});
}

// Listeners of events, by id, each in the window whose page registered it.
// Delivery runs script in that window's page, where the bridge's page side
// hands the event to the listener.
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

void add_listener_commands(std::vector<NamedCommand>& out, const std::shared_ptr<EventHub>& hub,
                           const std::string& prefix, const std::string& listen,
                           const std::string& unlisten) {
  out.push_back(
      {listen, [hub, prefix](const CallContext& context, const json& args) -> Result<json> {
         auto event = string_arg(args, "event");
         if (!event) return std::unexpected(event.error());
         return json(hub->listen(prefix + *event, context.caller.window_label));
       }});
  out.push_back({unlisten, [hub](const CallContext&, const json& args) -> Result<json> {
                   auto id = integer_arg(args, "id");
                   if (!id) return std::unexpected(id.error());
                   hub->unlisten(*id);
                   return json(nullptr);
                 }});
}

void add_event_commands(std::vector<NamedCommand>& out, const std::shared_ptr<EventHub>& hub) {
  add_listener_commands(out, hub, "", "events.listen", "events.unlisten");
  auto emit = [hub](bool targeted) {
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
  };
  out.push_back({"events.emit", emit(false)});
  out.push_back({"events.emit_to", emit(true)});
}

void add_application_commands(std::vector<NamedCommand>& out, const AppFacts& facts,
                              const std::shared_ptr<EventHub>& hub) {
  auto constant = [](json value) {
    return [value](const CallContext&, const json&) -> Result<json> { return value; };
  };
  out.push_back({"app.name", constant(facts.name)});
  out.push_back({"app.version", constant(facts.version)});
  out.push_back({"app.identifier", constant(facts.identifier)});
  out.push_back({"app.shell_version", constant(facts.shell_version)});
  // The program runs from its install folder as it is, not from a bundle.
  out.push_back({"app.package_kind", constant("none")});
  out.push_back({"app.supports_multiple_windows", constant(true)});
  add_listener_commands(out, hub, "app:", "app.listen", "app.unlisten");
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

void add_path_commands(std::vector<NamedCommand>& out, const std::string& identifier) {
  out.push_back({"paths.resolve_directory",
                 [identifier](const CallContext&, const json& args) -> Result<json> {
                   auto kind = string_arg(args, "directory");
                   if (!kind) return std::unexpected(kind.error());
                   auto dir = directory(*kind, identifier);
                   if (!dir) return std::unexpected(dir.error());
                   return text(*dir);
                 }});
  out.push_back({"paths.join", [](const CallContext&, const json& args) -> Result<json> {
                   auto list = path_list(args);
                   if (!list) return std::unexpected(list.error());
                   fs::path joined;
                   for (auto& p : *list) joined /= p;
                   return text(joined.lexically_normal());
                 }});
  out.push_back({"paths.resolve", [](const CallContext&, const json& args) -> Result<json> {
                   auto list = path_list(args);
                   if (!list) return std::unexpected(list.error());
                   std::error_code error;
                   fs::path joined = fs::current_path(error);
                   if (error) return fail(error.message());
                   for (auto& p : *list) joined /= p;
                   return text(joined.lexically_normal());
                 }});
  out.push_back(
      {"paths.normalize", on_path([](const fs::path& p) { return text(p.lexically_normal()); })});
  out.push_back(
      {"paths.dirname", on_path([](const fs::path& p) { return text(p.parent_path()); })});
  out.push_back({"paths.basename", on_path([](const fs::path& p) { return text(p.filename()); })});
  out.push_back({"paths.extname", on_path([](const fs::path& p) { return text(p.extension()); })});
  out.push_back({"paths.is_absolute", on_path([](const fs::path& p) { return p.is_absolute(); })});
}

// Native menus, tray icons, images and the resources they hold have no
// implementation in this shell; a granted call says so.
void add_unsupported(std::vector<NamedCommand>& out, std::initializer_list<const char*> names) {
  for (const char* name : names)
    out.push_back(
        {name, [name = std::string(name)](const CallContext&, const json&) -> Result<json> {
           return fail("Command " + name + " is not supported on this platform");
         }});
}

}  // namespace

std::vector<NamedCommand> builtin_commands(AppFacts facts) {
  std::vector<NamedCommand> out;
  auto hub = std::make_shared<EventHub>();
  add_application_commands(out, facts, hub);
  add_event_commands(out, hub);
  add_path_commands(out, facts.identifier);
  add_web_view_commands(out);
  add_window_commands(out);
  add_unsupported(out, {"images.from_pixels",
                        "images.from_bytes",
                        "images.from_path",
                        "images.pixels",
                        "images.size",
                        "resources.close",
                        "menus.create",
                        "menus.append",
                        "menus.prepend",
                        "menus.insert",
                        "menus.remove",
                        "menus.remove_at",
                        "menus.items",
                        "menus.get",
                        "menus.popup",
                        "menus.set_app_menu",
                        "menus.set_window_menu",
                        "menus.remove_app_menu",
                        "menus.remove_window_menu",
                        "menus.text",
                        "menus.set_text",
                        "menus.is_enabled",
                        "menus.set_enabled",
                        "menus.is_checked",
                        "menus.set_checked",
                        "menus.set_accelerator",
                        "menus.set_icon",
                        "menus.set_help_menu",
                        "tray.create",
                        "tray.get",
                        "tray.remove",
                        "tray.list",
                        "tray.set_icon",
                        "tray.set_icon_as_template",
                        "tray.set_menu",
                        "tray.set_menu_on_left_click",
                        "tray.set_tooltip",
                        "tray.set_title",
                        "tray.set_visible",
                        "tray.set_temp_folder"});
  return out;
}

}  // namespace corvel::shell
