#pragma once
// The page's context menu is an application's, not a browser's: what edits
// and copies stays, what moves through history, saves, prints or inspects
// the page goes. The engines build their menus; this decides, item by item,
// what of them is shown, and where the shell adds one of its own.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel::shell {

// What an engine's menu item does, as far as the shell tells items apart.
enum class MenuItem {
  cut,
  copy,
  paste,
  select_all,
  copy_link,
  open_in_browser,  // the shell's own: the link goes to the default browser
  copy_image,
  spelling,  // the engine's suggestions for a misspelt word, and what goes with them
  separator,
  other,  // everything else: history, reload, save, print, inspect, share...
};

// The labels the shell gives the items it names itself; an empty one keeps
// the engine's own.
struct MenuLabels {
  std::string cut;
  std::string copy;
  std::string paste;
  std::string select_all;
  std::string copy_link;
  std::string open_in_browser;
  std::string copy_image;
};

// The shell's label of `item`: empty where it keeps the engine's (spelling
// suggestions are the words themselves).
std::string_view label_of(const MenuLabels& labels, MenuItem item);

// One entry of the menu shown: the engine's item at `engine_index`, or
// (engine_index == added) an item of the shell's.
struct MenuEntry {
  static constexpr std::size_t added = static_cast<std::size_t>(-1);
  MenuItem item;
  std::size_t engine_index;
  friend bool operator==(const MenuEntry&, const MenuEntry&) = default;
};

// The menu to show for the engine's `items`, in its order: the items that
// apply to an application kept, "open in the browser" first on a link,
// separators only between groups (none first, last or twice). Empty: show
// no menu at all.
std::vector<MenuEntry> application_menu(std::span<const MenuItem> items, bool on_link);

// Whether the shell offers to open `link` in the default browser: an http,
// https or mailto address (a script's "javascript:" link is no place to go).
bool opens_in_browser(std::string_view link);

// WebView2 names its items by their English labels in lower camel case
// ("copy", "saveAs", "inspectElement"); spelling suggestions are
// "spellCheck". `separator` tells its separators, which carry no name that
// matters.
MenuItem webview2_menu_item(std::string_view name, bool separator);

}  // namespace corvel::shell
