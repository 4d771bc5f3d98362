// WebKitGTK side of the application's context menu. WebKit hands over the
// menu it built in its "context-menu" signal; the menu is emptied and
// refilled with what the application keeps: WebKit's own stock items, made
// again under the shell's labels (WebKit performs a stock action whatever
// item carries it), its spelling suggestions as they were, and the shell's
// item for links, a GAction of our own. A page that handles "contextmenu"
// itself and prevents the default gets no signal at all: it wins.

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/wx/context_menu.h"
#include "shell/wx/diagnostics.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* menu_key = "corvel-context-menu";

struct MenuSettings {
  MenuLabels labels;
  NewWindowHook open_link;
  bool log_menus = false;
};

MenuItem item_of(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return MenuItem::separator;
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      return MenuItem::cut;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      return MenuItem::copy;
    case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      return MenuItem::paste;
    case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      return MenuItem::select_all;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD:
      return MenuItem::copy_link;
    case WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD:
      return MenuItem::copy_image;
    case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
    case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
    case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
    case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      return MenuItem::spelling;
    default:
      return MenuItem::other;
  }
}

// WebKit's own name of the item's action ("go-back", "copy"), for the log.
std::string action_name(WebKitContextMenuItem* item) {
  if (webkit_context_menu_item_is_separator(item)) return "separator";
  auto* type = static_cast<GEnumClass*>(g_type_class_ref(WEBKIT_TYPE_CONTEXT_MENU_ACTION));
  GEnumValue* value = g_enum_get_value(type, webkit_context_menu_item_get_stock_action(item));
  std::string name = value ? value->value_nick : "unknown";
  g_type_class_unref(type);
  return name;
}

using OpenTarget = std::pair<NewWindowHook, std::string>;

void on_open_in_browser(GSimpleAction*, GVariant*, gpointer data) {
  auto* target = static_cast<OpenTarget*>(data);
  target->first(target->second);
}

WebKitContextMenuItem* open_in_browser_item(const MenuSettings& settings, std::string link) {
  GSimpleAction* action = g_simple_action_new("open-in-browser", nullptr);
  g_signal_connect_data(
      action, "activate", G_CALLBACK(on_open_in_browser),
      new OpenTarget(settings.open_link, std::move(link)),
      [](gpointer data, GClosure*) { delete static_cast<OpenTarget*>(data); }, GConnectFlags{});
  std::string label(label_of(settings.labels, MenuItem::open_in_browser));
  WebKitContextMenuItem* item =
      webkit_context_menu_item_new_from_gaction(G_ACTION(action), label.c_str(), nullptr);
  g_object_unref(action);
  return item;
}

// A stock item made anew is enabled whatever applies: Cut in an empty field
// would be offered. It takes the engine's item's state.
void keep_enabled_state(WebKitContextMenuItem* from, WebKitContextMenuItem* to) {
  GAction* engine_action = webkit_context_menu_item_get_gaction(from);
  GAction* own_action = webkit_context_menu_item_get_gaction(to);
  if (engine_action && G_IS_SIMPLE_ACTION(own_action))
    g_simple_action_set_enabled(G_SIMPLE_ACTION(own_action), g_action_get_enabled(engine_action));
}

// The item shown for `entry`, and its text for the log: a new (floating)
// item, or the engine's own, which `engine` still holds.
std::pair<WebKitContextMenuItem*, std::string> shown_item(
    const MenuSettings& settings, const MenuEntry& entry,
    const std::vector<WebKitContextMenuItem*>& engine, const std::string& link) {
  if (entry.item == MenuItem::separator)
    return {webkit_context_menu_item_new_separator(), "separator"};
  if (entry.item == MenuItem::open_in_browser)
    return {open_in_browser_item(settings, link),
            std::string(label_of(settings.labels, entry.item))};
  WebKitContextMenuItem* original = engine[entry.engine_index];
  std::string label(label_of(settings.labels, entry.item));
  // The menu takes a reference of its own when the item goes back in; ours
  // is let go with the others'.
  if (label.empty()) return {original, action_name(original)};
  WebKitContextMenuItem* relabelled = webkit_context_menu_item_new_from_stock_action_with_label(
      webkit_context_menu_item_get_stock_action(original), label.c_str());
  keep_enabled_state(original, relabelled);
  return {relabelled, label};
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*,
                         WebKitHitTestResult* hit, gpointer) {
  auto* settings = static_cast<MenuSettings*>(g_object_get_data(G_OBJECT(view), menu_key));
  if (!settings) return FALSE;
  std::vector<WebKitContextMenuItem*> engine;
  std::vector<MenuItem> items;
  std::vector<std::string> engine_names;
  for (GList* node = webkit_context_menu_get_items(menu); node; node = node->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(node->data);
    engine.push_back(WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)));
    items.push_back(item_of(item));
    engine_names.push_back(action_name(item));
  }
  const char* uri = webkit_hit_test_result_context_is_link(hit)
                        ? webkit_hit_test_result_get_link_uri(hit)
                        : nullptr;
  const std::string link = uri ? uri : "";
  const bool offer_browser = settings->open_link && opens_in_browser(link);
  const auto plan = application_menu(items, offer_browser);
  webkit_context_menu_remove_all(menu);
  std::vector<std::string> shown;
  for (const auto& entry : plan) {
    auto [item, name] = shown_item(*settings, entry, engine, link);
    webkit_context_menu_append(menu, item);
    shown.push_back(std::move(name));
  }
  for (WebKitContextMenuItem* item : engine) g_object_unref(item);
  if (settings->log_menus)
    diagnostic("context menu: shown " + joined(shown) + " of the engine's " + joined(engine_names));
  return plan.empty();  // nothing left: no menu at all
}

}  // namespace

void use_application_context_menu(wxWebView& view, const MenuLabels& labels,
                                  NewWindowHook open_link, bool log_menus) {
  view.EnableContextMenu(true);
  auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
  g_object_set_data_full(G_OBJECT(web_view), menu_key,
                         new MenuSettings{labels, std::move(open_link), log_menus},
                         [](gpointer p) { delete static_cast<MenuSettings*>(p); });
  g_signal_connect(web_view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace corvel::shell::wx
