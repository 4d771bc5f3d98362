#pragma once
// The browser's context menu, as WebView2 hands it to ContextMenuRequested:
// its items (named by what they do, labelled in the browser's language), the
// target under the pointer, and the arguments a handler changes. The menus
// are the ones the runtime builds for a page, a link, an image, a selection
// and an editable field; after the handlers the view logs what is left to
// show (context_menu_shown), and a test may pick an item of it as the user
// would (a custom item then raises CustomItemSelected).

#include <string>
#include <vector>

#include "com_object.h"
#include "com_ref.h"
#include "handler_list.h"
#include "log.h"

namespace corvel::webview2_double {

class ContextMenuItem final : public ComObject<ICoreWebView2ContextMenuItem> {
 public:
  // `custom`: made by the host through CreateContextMenuItem.
  ContextMenuItem(std::wstring name, std::wstring label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
                  INT32 command_id, bool custom);

  // The user picked it: a custom item tells its handlers.
  void select();
  bool custom() const { return custom_; }

  HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Label(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_CommandId(INT32* value) override;
  HRESULT STDMETHODCALLTYPE get_ShortcutKeyDescription(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_Icon(IStream** value) override;
  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND* value) override;
  HRESULT STDMETHODCALLTYPE put_IsEnabled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsEnabled(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE put_IsChecked(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_IsChecked(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_Children(ICoreWebView2ContextMenuItemCollection** value) override;
  HRESULT STDMETHODCALLTYPE add_CustomItemSelected(
      ICoreWebView2CustomItemSelectedEventHandler* handler, EventRegistrationToken* token) override;
  HRESULT STDMETHODCALLTYPE remove_CustomItemSelected(EventRegistrationToken token) override;

 private:
  std::wstring name_;
  std::wstring label_;
  COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind_;
  INT32 command_id_;
  bool custom_;
  bool enabled_ = true;
  bool checked_ = false;
  INT64 next_token_ = 1;
  HandlerList<ICoreWebView2CustomItemSelectedEventHandler> selected_;
};

class ContextMenuItemCollection final : public ComObject<ICoreWebView2ContextMenuItemCollection> {
 public:
  ContextMenuItemCollection()
      : ComObject("context_menu_items", {IID_ICoreWebView2ContextMenuItemCollection}) {}

  const std::vector<Ref<ICoreWebView2ContextMenuItem>>& items() const { return items_; }
  void add(Ref<ICoreWebView2ContextMenuItem> item) { items_.push_back(std::move(item)); }

  HRESULT STDMETHODCALLTYPE get_Count(UINT32* value) override;
  HRESULT STDMETHODCALLTYPE GetValueAtIndex(UINT32 index,
                                            ICoreWebView2ContextMenuItem** value) override;
  HRESULT STDMETHODCALLTYPE RemoveValueAtIndex(UINT32 index) override;
  HRESULT STDMETHODCALLTYPE InsertValueAtIndex(UINT32 index,
                                               ICoreWebView2ContextMenuItem* value) override;

 private:
  std::vector<Ref<ICoreWebView2ContextMenuItem>> items_;
};

// What is under the pointer, as a command names it.
struct MenuTarget {
  COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND kind = COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND_PAGE;
  bool editable = false;
  bool misspelt = false;  // an editable field's word the spelling checker marks
  std::wstring page;
  std::wstring link;
  std::wstring source;     // an image's address
  std::wstring selection;  // the selected text
};

class ContextMenuTarget final : public ComObject<ICoreWebView2ContextMenuTarget> {
 public:
  explicit ContextMenuTarget(MenuTarget target)
      : ComObject("context_menu_target", {IID_ICoreWebView2ContextMenuTarget}),
        target_(std::move(target)) {}

  HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_CONTEXT_MENU_TARGET_KIND* value) override;
  HRESULT STDMETHODCALLTYPE get_IsEditable(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_IsRequestedForMainFrame(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_PageUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_FrameUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasLinkUri(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_LinkUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasLinkText(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_LinkText(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasSourceUri(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_SourceUri(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE get_HasSelection(BOOL* value) override;
  HRESULT STDMETHODCALLTYPE get_SelectionText(LPWSTR* value) override;

 private:
  MenuTarget target_;
};

class ContextMenuRequestedArgs final
    : public ComObject<ICoreWebView2ContextMenuRequestedEventArgs> {
 public:
  ContextMenuRequestedArgs(Ref<ContextMenuItemCollection> items, Ref<ContextMenuTarget> target,
                           POINT location)
      : ComObject("context_menu_requested_args", {IID_ICoreWebView2ContextMenuRequestedEventArgs}),
        items_(std::move(items)),
        target_(std::move(target)),
        location_(location) {}

  bool handled() const { return handled_; }

  HRESULT STDMETHODCALLTYPE get_MenuItems(ICoreWebView2ContextMenuItemCollection** value) override;
  HRESULT STDMETHODCALLTYPE get_ContextMenuTarget(ICoreWebView2ContextMenuTarget** value) override;
  HRESULT STDMETHODCALLTYPE get_Location(POINT* value) override;
  HRESULT STDMETHODCALLTYPE put_SelectedCommandId(INT32 value) override;
  HRESULT STDMETHODCALLTYPE get_SelectedCommandId(INT32* value) override;
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override;
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override;
  // Deferrals are not offered: nothing of ours takes one.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** value) override;

 private:
  Ref<ContextMenuItemCollection> items_;
  Ref<ContextMenuTarget> target_;
  POINT location_;
  INT32 selected_ = -1;
  bool handled_ = false;
};

// The browser's own menu for `target`, as the runtime builds it.
Ref<ContextMenuItemCollection> browser_menu(const MenuTarget& target);

// An item the host makes (ICoreWebView2Environment9::CreateContextMenuItem).
Ref<ContextMenuItem> host_menu_item(std::wstring label, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind);

// What a menu holds, for the log: each item's name, label and kind.
Json menu_json(const ContextMenuItemCollection& items);

}  // namespace corvel::webview2_double
