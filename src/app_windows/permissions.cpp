#include "app_windows/permissions.h"

#include <array>
#include <string>

#include "app_windows/loading_window.h"
#include "app_windows/main_window.h"
#include "app_windows/page_recovery_commands.h"
#include "supervision/recovery_commands.h"

namespace corvel {
namespace {

using std::string_view_literals::operator""sv;

constexpr std::array application = {
    "app.name"sv,          "app.version"sv,      "app.identifier"sv,
    "app.shell_version"sv, "app.package_kind"sv, "app.supports_multiple_windows"sv,
    "app.listen"sv,        "app.unlisten"sv,
};
constexpr std::array events = {"events.listen"sv, "events.unlisten"sv, "events.emit"sv,
                               "events.emit_to"sv};
constexpr std::array images = {"images.from_pixels"sv, "images.from_bytes"sv, "images.from_path"sv,
                               "images.pixels"sv, "images.size"sv};
constexpr std::array menus = {
    "menus.create"sv,
    "menus.append"sv,
    "menus.prepend"sv,
    "menus.insert"sv,
    "menus.remove"sv,
    "menus.remove_at"sv,
    "menus.items"sv,
    "menus.get"sv,
    "menus.popup"sv,
    "menus.set_app_menu"sv,
    "menus.set_window_menu"sv,
    "menus.remove_app_menu"sv,
    "menus.remove_window_menu"sv,
    "menus.text"sv,
    "menus.set_text"sv,
    "menus.is_enabled"sv,
    "menus.set_enabled"sv,
    "menus.is_checked"sv,
    "menus.set_checked"sv,
    "menus.set_accelerator"sv,
    "menus.set_icon"sv,
    "menus.set_help_menu"sv,
};
constexpr std::array paths = {
    "paths.resolve_directory"sv, "paths.resolve"sv, "paths.normalize"sv, "paths.join"sv,
    "paths.dirname"sv,           "paths.extname"sv, "paths.basename"sv,  "paths.is_absolute"sv};
constexpr std::array resources = {"resources.close"sv};
constexpr std::array tray_icons = {
    "tray.create"sv,      "tray.get"sv,
    "tray.remove"sv,      "tray.list"sv,
    "tray.set_icon"sv,    "tray.set_icon_as_template"sv,
    "tray.set_menu"sv,    "tray.set_menu_on_left_click"sv,
    "tray.set_tooltip"sv, "tray.set_title"sv,
    "tray.set_visible"sv, "tray.set_temp_folder"sv,
};
constexpr std::array web_views = {"webviews.list"sv, "webviews.position"sv, "webviews.size"sv,
                                  "webviews.toggle_devtools"sv};
constexpr std::array windows = {
    "windows.list"sv,
    "windows.title"sv,
    "windows.theme"sv,
    "windows.inner_position"sv,
    "windows.outer_position"sv,
    "windows.inner_size"sv,
    "windows.outer_size"sv,
    "windows.scale_factor"sv,
    "windows.current_monitor"sv,
    "windows.primary_monitor"sv,
    "windows.monitors"sv,
    "windows.monitor_at"sv,
    "windows.cursor_position"sv,
    "windows.is_visible"sv,
    "windows.is_focused"sv,
    "windows.is_maximized"sv,
    "windows.is_minimized"sv,
    "windows.is_maximizable"sv,
    "windows.is_minimizable"sv,
    "windows.is_fullscreen"sv,
    "windows.is_decorated"sv,
    "windows.is_resizable"sv,
    "windows.is_closable"sv,
    "windows.is_always_on_top"sv,
    "windows.is_enabled"sv,
    "windows.is_focusable"sv,
    "windows.is_in_taskbar"sv,
    // From a page's drag region: a double click there maximises or restores.
    "windows.toggle_maximize"sv,
};

constexpr std::array<PermissionSet, 9> sets = {{
    {"application", application},
    {"events", events},
    {"images", images},
    {"menus", menus},
    {"paths", paths},
    {"resources", resources},
    {"tray icons", tray_icons},
    {"web views", web_views},
    {"windows", windows},
}};

// Two capabilities: every default set, for local content in the two
// windows; and the buttons of the page for a stopped backend, for local
// content in the main window, where that page is shown. Remote content, the
// backend's pages among it, gets no grant, and no page is granted the
// window-state plug-in's commands.
shell::GrantTable build_grants() {
  shell::Grant shell_capability{
      .content = shell::ContentKind::local,
      .remote_url_pattern = {},
      .window_labels = {std::string(main_label), std::string(splash_label)},
      .webview_labels = {},
  };
  shell::Grant recovery_capability{
      .content = shell::ContentKind::local,
      .remote_url_pattern = {},
      .window_labels = {std::string(main_label)},
      .webview_labels = {},
  };
  shell::GrantTable table;
  for (const auto& set : sets)
    for (auto command : set.commands) table[std::string(command)].push_back(shell_capability);
  for (auto command : recovery_command_names)
    table[std::string(command)].push_back(recovery_capability);
  // The stopped page's buttons, shown in the main window as well.
  for (auto command : page_recovery_command_names)
    table[std::string(command)].push_back(recovery_capability);
  return table;
}

}  // namespace

std::span<const PermissionSet> default_permission_sets() {
  return sets;
}

const shell::GrantTable& shell_grants() {
  static const shell::GrantTable table = build_grants();
  return table;
}

}  // namespace corvel
