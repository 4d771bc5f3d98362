#include "shell/context_menu.h"

#include <array>
#include <cctype>
#include <utility>

namespace corvel::shell {
namespace {

bool applies(MenuItem item) {
  return item != MenuItem::other && item != MenuItem::separator;
}

// Separators between groups of kept items, never at an end or twice: what
// was between two removed items is not a group of its own.
void add_kept(std::vector<MenuEntry>& menu, MenuEntry entry, bool& separator_owed) {
  if (separator_owed && !menu.empty()) menu.push_back({MenuItem::separator, MenuEntry::added});
  separator_owed = false;
  menu.push_back(entry);
}

}  // namespace

std::string_view label_of(const MenuLabels& labels, MenuItem item) {
  switch (item) {
    case MenuItem::cut:
      return labels.cut;
    case MenuItem::copy:
      return labels.copy;
    case MenuItem::paste:
      return labels.paste;
    case MenuItem::select_all:
      return labels.select_all;
    case MenuItem::copy_link:
      return labels.copy_link;
    case MenuItem::open_in_browser:
      return labels.open_in_browser;
    case MenuItem::copy_image:
      return labels.copy_image;
    case MenuItem::spelling:
    case MenuItem::separator:
    case MenuItem::other:
      break;
  }
  return {};
}

std::vector<MenuEntry> application_menu(std::span<const MenuItem> items, bool on_link) {
  std::vector<MenuEntry> menu;
  bool separator_owed = false;
  if (on_link) {
    menu.push_back({MenuItem::open_in_browser, MenuEntry::added});
    separator_owed = true;
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i] == MenuItem::separator) {
      separator_owed = separator_owed || !menu.empty();
      continue;
    }
    if (!applies(items[i]) || items[i] == MenuItem::open_in_browser) continue;
    add_kept(menu, {items[i], i}, separator_owed);
  }
  return menu;
}

bool opens_in_browser(std::string_view link) {
  auto scheme_is = [&](std::string_view scheme) {
    if (link.size() <= scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(link[i])) != scheme[i]) return false;
    return true;
  };
  return scheme_is("http://") || scheme_is("https://") || scheme_is("mailto:");
}

MenuItem webview2_menu_item(std::string_view name, bool separator) {
  if (separator) return MenuItem::separator;
  static constexpr std::array<std::pair<std::string_view, MenuItem>, 8> kept = {{
      {"cut", MenuItem::cut},
      {"copy", MenuItem::copy},
      {"paste", MenuItem::paste},
      {"selectAll", MenuItem::select_all},
      {"copyLinkLocation", MenuItem::copy_link},
      {"copyLink", MenuItem::copy_link},
      {"copyImage", MenuItem::copy_image},
      {"spellCheck", MenuItem::spelling},
  }};
  for (const auto& [known, item] : kept)
    if (name == known) return item;
  return MenuItem::other;
}

}  // namespace corvel::shell
