// WebView2 side of the application's context menu. ContextMenuRequested
// hands over the menu the browser built, as a collection of items named by
// what they do; the collection is emptied and refilled with the items the
// application keeps (under the browser's own labels, which follow the
// system's language), separators where groups meet, and the shell's item
// for links, made by the environment. A page that prevents the default of
// its own "contextmenu" gets no event: it wins.

#include <windows.h>

#include <WebView2.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/win32/wide.h"
#include "shell/wx/context_menu.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

struct MenuSettings {
  MenuLabels labels;
  NewWindowHook open_link;
  bool log_menus = false;
};

std::string taken_text(LPWSTR text) {
  if (!text) return {};
  std::string utf8 = platform::to_utf8(text);
  CoTaskMemFree(text);
  return utf8;
}

// One of the browser's items, held while the menu is rebuilt.
struct EngineItem {
  ICoreWebView2ContextMenuItem* item = nullptr;
  MenuItem kind = MenuItem::other;
  std::string name;
};

std::vector<EngineItem> engine_items(ICoreWebView2ContextMenuItemCollection* items) {
  std::vector<EngineItem> engine;
  UINT32 count = 0;
  if (FAILED(items->get_Count(&count))) return engine;
  for (UINT32 i = 0; i < count; ++i) {
    EngineItem entry;
    if (FAILED(items->GetValueAtIndex(i, &entry.item)) || !entry.item) continue;
    LPWSTR name = nullptr;
    entry.item->get_Name(&name);
    entry.name = taken_text(name);
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
    entry.item->get_Kind(&kind);
    const bool separator = kind == COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;
    entry.kind = webview2_menu_item(entry.name, separator);
    if (separator) entry.name = "separator";
    engine.push_back(entry);
  }
  return engine;
}

// The link under the pointer, or empty.
std::string link_of(ICoreWebView2ContextMenuRequestedEventArgs* args) {
  Released<ICoreWebView2ContextMenuTarget> target;
  BOOL has_link = FALSE;
  if (FAILED(args->get_ContextMenuTarget(&target.p)) || !target.p ||
      FAILED(target.p->get_HasLinkUri(&has_link)) || !has_link)
    return {};
  LPWSTR link = nullptr;
  if (FAILED(target.p->get_LinkUri(&link))) return {};
  return taken_text(link);
}

ICoreWebView2ContextMenuItem* new_item(ICoreWebView2Environment9* environment,
                                       const std::string& label,
                                       COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind) {
  ICoreWebView2ContextMenuItem* item = nullptr;
  if (!environment || FAILED(environment->CreateContextMenuItem(platform::to_wide(label).c_str(),
                                                                nullptr, kind, &item)))
    return nullptr;
  return item;
}

ICoreWebView2ContextMenuItem* open_in_browser_item(ICoreWebView2Environment9* environment,
                                                   const MenuSettings& settings, std::string link) {
  ICoreWebView2ContextMenuItem* item =
      new_item(environment, std::string(label_of(settings.labels, MenuItem::open_in_browser)),
               COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND);
  if (!item) return nullptr;
  auto* selected =
      new EdgeHandler<ICoreWebView2CustomItemSelectedEventHandler, ICoreWebView2ContextMenuItem*,
                      IUnknown*>(IID_ICoreWebView2CustomItemSelectedEventHandler,
                                 [open = settings.open_link, link = std::move(link)](
                                     ICoreWebView2ContextMenuItem*, IUnknown*) {
                                   open(link);
                                   return S_OK;
                                 });
  EventRegistrationToken token;
  item->add_CustomItemSelected(selected, &token);
  selected->Release();
  return item;
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return "[" + text + "]";
}

// The item shown for `entry` (a reference of its own), and its name for the
// log; null where the environment cannot make the shell's items.
std::pair<ICoreWebView2ContextMenuItem*, std::string> shown_item(
    ICoreWebView2Environment9* environment, const MenuSettings& settings, const MenuEntry& entry,
    const std::vector<EngineItem>& engine, const std::string& link) {
  if (entry.item == MenuItem::separator)
    return {new_item(environment, "", COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR), "separator"};
  if (entry.item == MenuItem::open_in_browser)
    return {open_in_browser_item(environment, settings, link),
            std::string(label_of(settings.labels, entry.item))};
  ICoreWebView2ContextMenuItem* kept = engine[entry.engine_index].item;
  kept->AddRef();
  return {kept, engine[entry.engine_index].name};
}

HRESULT rebuild_menu(ICoreWebView2Environment9* environment, const MenuSettings& settings,
                     ICoreWebView2ContextMenuRequestedEventArgs* args) {
  Released<ICoreWebView2ContextMenuItemCollection> items;
  if (FAILED(args->get_MenuItems(&items.p)) || !items.p) return S_OK;
  std::vector<EngineItem> engine = engine_items(items.p);
  std::vector<MenuItem> kinds;
  std::vector<std::string> engine_names;
  for (const auto& entry : engine) {
    kinds.push_back(entry.kind);
    engine_names.push_back(entry.name);
  }
  const std::string link = link_of(args);
  const bool offer_browser = environment && settings.open_link && opens_in_browser(link);
  const auto plan = application_menu(kinds, offer_browser);
  for (UINT32 count = 0; SUCCEEDED(items.p->get_Count(&count)) && count > 0;)
    if (FAILED(items.p->RemoveValueAtIndex(count - 1))) break;
  std::vector<std::string> shown;
  for (const auto& entry : plan) {
    auto [item, name] = shown_item(environment, settings, entry, engine, link);
    if (!item) continue;
    UINT32 count = 0;
    items.p->get_Count(&count);
    if (SUCCEEDED(items.p->InsertValueAtIndex(count, item))) shown.push_back(std::move(name));
    item->Release();
  }
  for (auto& entry : engine) entry.item->Release();
  if (settings.log_menus)
    diagnostic("context menu: shown " + joined(shown) + " of the engine's " + joined(engine_names));
  // Nothing left: no menu at all.
  if (shown.empty()) args->put_Handled(TRUE);
  return S_OK;
}

void watch_context_menus(wxWebView& web_view, ICoreWebView2* native,
                         std::shared_ptr<const MenuSettings> settings) {
  Released<ICoreWebView2_11> view;
  view.p = query<ICoreWebView2_11>(native, IID_ICoreWebView2_11);
  if (!view.p) {
    // A browser's menu is worse than none. Through wx, which would
    // otherwise put back the setting it was given before the view was made.
    web_view.EnableContextMenu(false);
    diagnostic("the context menu is off: the WebView2 runtime is too old to filter it");
    return;
  }
  std::shared_ptr<ICoreWebView2Environment9> environment;
  Released<ICoreWebView2Environment> plain;
  Released<ICoreWebView2_2> view2;
  view2.p = query<ICoreWebView2_2>(native, IID_ICoreWebView2_2);
  if (view2.p && SUCCEEDED(view2.p->get_Environment(&plain.p)) && plain.p)
    environment.reset(query<ICoreWebView2Environment9>(plain.p, IID_ICoreWebView2Environment9),
                      [](ICoreWebView2Environment9* e) {
                        if (e) e->Release();
                      });
  auto* handler = new EdgeHandler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2ContextMenuRequestedEventArgs*>(
      IID_ICoreWebView2ContextMenuRequestedEventHandler,
      [environment, settings](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
        return rebuild_menu(environment.get(), *settings, args);
      });
  EventRegistrationToken token;
  view.p->add_ContextMenuRequested(handler, &token);
  handler->Release();
}

}  // namespace

void use_application_context_menu(wxWebView& view, const MenuLabels& labels,
                                  NewWindowHook open_link, bool log_menus) {
  view.EnableContextMenu(true);
  auto settings =
      std::make_shared<const MenuSettings>(MenuSettings{labels, std::move(open_link), log_menus});
  when_edge_ready(view, [&view, settings](ICoreWebView2* native) {
    watch_context_menus(view, native, settings);
  });
}

}  // namespace corvel::shell::wx
