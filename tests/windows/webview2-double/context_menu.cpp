#include "context_menu.h"

#include <utility>

#include "config.h"
#include "out_params.h"
#include "text.h"
#include "web_view.h"

namespace corvel::webview2_double {
namespace {

constexpr auto command_kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND;
constexpr auto separator_kind = COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR;

// Command ids of the browser's items count up from here; the host's from
// far above, as the runtime keeps them apart.
INT32 next_browser_command = 50'000;
INT32 next_host_command = 1'000'000;

struct ItemText {
  const wchar_t* name;
  const wchar_t* label;
};

// The runtime's menus (Edge's English labels), by what is under the pointer.
const std::vector<ItemText> page_items = {{L"back", L"Back"},      {L"forward", L"Forward"},
                                          {L"reload", L"Refresh"}, {L"", nullptr},
                                          {L"saveAs", L"Save as"}, {L"print", L"Print"},
                                          {L"share", L"Share"},    {L"webCapture", L"Screenshot"},
                                          {L"", nullptr},          {L"inspectElement", L"Inspect"}};
const std::vector<ItemText> link_items = {{L"openLinkInNewWindow", L"Open link in new window"},
                                          {L"saveLinkAs", L"Save link as"},
                                          {L"copyLinkLocation", L"Copy link"},
                                          {L"", nullptr},
                                          {L"inspectElement", L"Inspect"}};
const std::vector<ItemText> image_items = {{L"openImageInNewWindow", L"Open image in new tab"},
                                           {L"saveImageAs", L"Save image as"},
                                           {L"copyImage", L"Copy image"},
                                           {L"copyImageLocation", L"Copy image link"},
                                           {L"", nullptr},
                                           {L"inspectElement", L"Inspect"}};
const std::vector<ItemText> selection_items = {{L"copy", L"Copy"},
                                               {L"", nullptr},
                                               {L"print", L"Print"},
                                               {L"", nullptr},
                                               {L"inspectElement", L"Inspect"}};
const std::vector<ItemText> editable_items = {{L"emoji", L"Emoji"},
                                              {L"", nullptr},
                                              {L"undo", L"Undo"},
                                              {L"redo", L"Redo"},
                                              {L"", nullptr},
                                              {L"cut", L"Cut"},
                                              {L"copy", L"Copy"},
                                              {L"paste", L"Paste"},
                                              {L"pasteAndMatchStyle", L"Paste as plain text"},
                                              {L"selectAll", L"Select all"},
                                              {L"", nullptr},
                                              {L"inspectElement", L"Inspect"}};
const std::vector<ItemText> spelling_items = {{L"spellCheck", L"words"},
                                              {L"spellCheck", L"wards"},
                                              {L"", nullptr},
                                              {L"spellCheck", L"Add to dictionary"},
                                              {L"", nullptr}};

void add_items(ContextMenuItemCollection& menu, const std::vector<ItemText>& items) {
  for (const auto& item : items) {
    const bool separator = item.label == nullptr;
    menu.add(Ref<ICoreWebView2ContextMenuItem>::adopt(new ContextMenuItem(
        separator ? L"other" : item.name, separator ? L"" : item.label,
        separator ? separator_kind : command_kind, next_browser_command++, false)));
  }
}

const char* kind_text(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SEPARATOR:
      return "separator";
    case COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_CHECK_BOX:
      return "check_box";
    case COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_RADIO:
      return "radio";
    case COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_SUBMENU:
      return "submenu";
    default:
      return "command";
  }
}

std::string taken(LPWSTR text) {
  std::string value = text ? utf8(text) : "";
  if (text) CoTaskMemFree(text);
  return value;
}

COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND target_kind(const std::string& name) {
  if (name == "image") return COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE;
  if (name == "selection") return COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT;
  return COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
}

}  // namespace

ContextMenuItem::ContextMenuItem(std::wstring name, std::wstring label,
                                 COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind, INT32 command_id,
                                 bool custom)
    : ComObject("context_menu_item", {IID_ICoreWebView2ContextMenuItem}),
      name_(std::move(name)),
      label_(std::move(label)),
      kind_(kind),
      command_id_(command_id),
      custom_(custom) {}

void ContextMenuItem::select() {
  if (!custom_) return;
  for (auto& handler : selected_.snapshot()) handler->Invoke(this, nullptr);
}

HRESULT ContextMenuItem::get_Name(LPWSTR* value) {
  return out_text(name_, value);
}
HRESULT ContextMenuItem::get_Label(LPWSTR* value) {
  return out_text(label_, value);
}
HRESULT ContextMenuItem::get_CommandId(INT32* value) {
  return out_value(command_id_, value);
}
HRESULT ContextMenuItem::get_ShortcutKeyDescription(LPWSTR* value) {
  return out_text(L"", value);
}
HRESULT ContextMenuItem::get_Icon(IStream** value) {
  return out_value(nullptr, value);
}
HRESULT ContextMenuItem::get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) {
  return out_value(kind_, value);
}
HRESULT ContextMenuItem::put_IsEnabled(BOOL value) {
  enabled_ = value;
  return S_OK;
}
HRESULT ContextMenuItem::get_IsEnabled(BOOL* value) {
  return out_value(enabled_, value);
}
HRESULT ContextMenuItem::put_IsChecked(BOOL value) {
  checked_ = value;
  return S_OK;
}
HRESULT ContextMenuItem::get_IsChecked(BOOL* value) {
  return out_value(checked_, value);
}
HRESULT ContextMenuItem::get_Children(ICoreWebView2ContextMenuItemCollection** value) {
  return out_value(nullptr, value);  // no submenus in these menus
}
HRESULT ContextMenuItem::add_CustomItemSelected(
    ICoreWebView2CustomItemSelectedEventHandler* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  token->value = next_token_++;
  selected_.add(handler, *token);
  return S_OK;
}
HRESULT ContextMenuItem::remove_CustomItemSelected(EventRegistrationToken token) {
  selected_.remove(token);
  return S_OK;
}

HRESULT ContextMenuItemCollection::get_Count(UINT32* value) {
  return out_value(items_.size(), value);
}
HRESULT ContextMenuItemCollection::GetValueAtIndex(UINT32 index,
                                                   ICoreWebView2ContextMenuItem** value) {
  if (!value) return E_POINTER;
  if (index >= items_.size()) return E_INVALIDARG;
  *value = items_[index].copy_out();
  return S_OK;
}
HRESULT ContextMenuItemCollection::RemoveValueAtIndex(UINT32 index) {
  if (index >= items_.size()) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  return S_OK;
}
HRESULT ContextMenuItemCollection::InsertValueAtIndex(UINT32 index,
                                                      ICoreWebView2ContextMenuItem* value) {
  if (!value) return E_POINTER;
  if (index > items_.size()) return E_INVALIDARG;
  items_.insert(items_.begin() + index, Ref<ICoreWebView2ContextMenuItem>(value));
  return S_OK;
}

HRESULT ContextMenuTarget::get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) {
  return out_value(target_.kind, value);
}
HRESULT ContextMenuTarget::get_IsEditable(BOOL* value) {
  return out_value(target_.editable, value);
}
HRESULT ContextMenuTarget::get_IsRequestedForMainFrame(BOOL* value) {
  return out_value(TRUE, value);
}
HRESULT ContextMenuTarget::get_PageUri(LPWSTR* value) {
  return out_text(target_.page, value);
}
HRESULT ContextMenuTarget::get_FrameUri(LPWSTR* value) {
  return out_text(target_.page, value);
}
HRESULT ContextMenuTarget::get_HasLinkUri(BOOL* value) {
  return out_value(!target_.link.empty(), value);
}
HRESULT ContextMenuTarget::get_LinkUri(LPWSTR* value) {
  return out_text(target_.link, value);
}
HRESULT ContextMenuTarget::get_HasLinkText(BOOL* value) {
  return out_value(!target_.link.empty(), value);
}
HRESULT ContextMenuTarget::get_LinkText(LPWSTR* value) {
  return out_text(target_.link, value);
}
HRESULT ContextMenuTarget::get_HasSourceUri(BOOL* value) {
  return out_value(!target_.source.empty(), value);
}
HRESULT ContextMenuTarget::get_SourceUri(LPWSTR* value) {
  return out_text(target_.source, value);
}
HRESULT ContextMenuTarget::get_HasSelection(BOOL* value) {
  return out_value(!target_.selection.empty(), value);
}
HRESULT ContextMenuTarget::get_SelectionText(LPWSTR* value) {
  return out_text(target_.selection, value);
}

HRESULT ContextMenuRequestedArgs::get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) {
  if (!value) return E_POINTER;
  *value = items_.copy_out();
  return S_OK;
}
HRESULT ContextMenuRequestedArgs::get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) {
  if (!value) return E_POINTER;
  *value = target_.copy_out();
  return S_OK;
}
HRESULT ContextMenuRequestedArgs::get_Location(POINT* value) {
  return out_value(location_, value);
}
HRESULT ContextMenuRequestedArgs::put_SelectedCommandId(INT32 value) {
  selected_ = value;
  return S_OK;
}
HRESULT ContextMenuRequestedArgs::get_SelectedCommandId(INT32* value) {
  return out_value(selected_, value);
}
HRESULT ContextMenuRequestedArgs::put_Handled(BOOL value) {
  handled_ = value;
  return S_OK;
}
HRESULT ContextMenuRequestedArgs::get_Handled(BOOL* value) {
  return out_value(handled_, value);
}
HRESULT ContextMenuRequestedArgs::GetDeferral(ICoreWebView2Deferral** value) {
  if (value) *value = nullptr;
  return E_NOTIMPL;
}

Ref<ContextMenuItemCollection> browser_menu(const MenuTarget& target) {
  auto menu = Ref<ContextMenuItemCollection>::adopt(new ContextMenuItemCollection);
  if (target.editable) {
    if (target.misspelt) add_items(*menu.get(), spelling_items);
    add_items(*menu.get(), editable_items);
  } else if (!target.link.empty()) {
    add_items(*menu.get(), link_items);
  } else if (target.kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE) {
    add_items(*menu.get(), image_items);
  } else if (target.kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT) {
    add_items(*menu.get(), selection_items);
  } else {
    add_items(*menu.get(), page_items);
  }
  return menu;
}

Ref<ContextMenuItem> host_menu_item(std::wstring label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind) {
  return Ref<ContextMenuItem>::adopt(
      new ContextMenuItem(L"custom", std::move(label), kind, next_host_command++, true));
}

Json menu_json(const ContextMenuItemCollection& items) {
  Json list = Json::array();
  for (const auto& item : items.items()) {
    LPWSTR name = nullptr;
    LPWSTR label = nullptr;
    COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind = command_kind;
    item->get_Name(&name);
    item->get_Label(&label);
    item->get_Kind(&kind);
    list.push_back({{"name", taken(name)}, {"label", taken(label)}, {"kind", kind_text(kind)}});
  }
  return list;
}

void WebView::request_context_menu(const Json& command) {
  MenuTarget target;
  const std::string kind = command.value("target", "page");
  target.kind = target_kind(kind);
  target.editable = kind == "editable";
  target.misspelt = command.value("misspelt", false);
  target.page = source_;
  target.link = wide(command.value("link", ""));
  if (target.kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_IMAGE)
    target.source = wide(command.value("source", "http://127.0.0.1/image.png"));
  if (target.kind == COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_SELECTED_TEXT || target.editable)
    target.selection = wide(command.value("selection", ""));
  auto items = browser_menu(target);
  const Json offered = menu_json(*items.get());
  auto args = Ref<ContextMenuRequestedArgs>::adopt(new ContextMenuRequestedArgs(
      items, Ref<ContextMenuTarget>::adopt(new ContextMenuTarget(target)),
      {command.value("x", 10), command.value("y", 10)}));
  raise("ContextMenuRequested", ContextMenuRequested_, args.get(),
        {{"target", kind}, {"items", offered}});
  // A handled menu is the host's to show; an empty one is not shown at all.
  const bool shown = !args->handled() && !items->items().empty();
  log_event(who(), "context_menu_shown",
            {{"handled", args->handled()}, {"shown", shown}, {"items", menu_json(*items.get())}});
  const std::wstring pick = wide(command.value("select", ""));
  if (!shown || pick.empty()) return;
  for (const auto& item : items->items()) {
    LPWSTR label = nullptr;
    item->get_Label(&label);
    const bool picked = taken(label) == utf8(pick);
    if (!picked) continue;
    log_event(who(), "context_menu_selected", {{"label", utf8(pick)}});
    // Only the double's own items are in its menus.
    static_cast<ContextMenuItem*>(item.get())->select();
    return;
  }
  log_event(who(), "context_menu_selected", {{"label", utf8(pick)}, {"missing", true}});
}

}  // namespace corvel::webview2_double
