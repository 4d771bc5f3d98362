#include "permissions.h"

#include <cstddef>
#include <string>
#include <vector>

#include "app_windows/loading_window.h"
#include "app_windows/main_window.h"
#include "app_windows/page_recovery_commands.h"
#include "backend/recovery_commands.h"
#include "shell/builtin_commands.h"

namespace corvel {
namespace {

// The window shell's default sets in its command table's order, each with
// its commands; read once from the table.
struct DefaultSets {
  std::vector<std::vector<std::string_view>> commands;
  std::vector<PermissionSet> sets;

  DefaultSets() {
    std::vector<std::string_view> names;
    for (const auto& row : shell::command_table()) {
      if (names.empty() || names.back() != row.set) {
        names.push_back(row.set);
        commands.emplace_back();
      }
      commands.back().push_back(row.name);
    }
    for (std::size_t i = 0; i < names.size(); ++i) sets.push_back({names[i], commands[i]});
  }
};

const DefaultSets& default_sets() {
  static const DefaultSets sets;
  return sets;
}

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
  for (const auto& row : shell::command_table())
    table[std::string(row.name)].push_back(shell_capability);
  for (auto command : recovery_command_names)
    table[std::string(command)].push_back(recovery_capability);
  // The stopped page's buttons, shown in the main window as well.
  for (auto command : page_recovery_command_names)
    table[std::string(command)].push_back(recovery_capability);
  return table;
}

}  // namespace

std::span<const PermissionSet> default_permission_sets() {
  return default_sets().sets;
}

const shell::GrantTable& shell_grants() {
  static const shell::GrantTable table = build_grants();
  return table;
}

}  // namespace corvel
