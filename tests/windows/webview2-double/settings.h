#pragma once
// ICoreWebView2Settings of one web view, with WebView2's defaults (every
// switch on); each get and put is logged, and the web view reads
// IsWebMessageEnabled when it navigates.

#include "com_object.h"
#include "log.h"

namespace corvel::webview2_double {

class Settings final : public ComObject<ICoreWebView2Settings> {
 public:
  // Logged as {"settings": view_id, ...}.
  static Settings* make(int view_id) { return new Settings(view_id); }

  bool web_messages_enabled() const { return web_message_; }

// Every switch is the same BOOL behind a logged get and put.
#define CORVEL_DOUBLE_SWITCH(Name, member)                     \
  HRESULT STDMETHODCALLTYPE get_##Name(BOOL* value) override { \
    return get("get_" #Name, member, value);                   \
  }                                                            \
  HRESULT STDMETHODCALLTYPE put_##Name(BOOL value) override {  \
    return put("put_" #Name, member, value);                   \
  }
  CORVEL_DOUBLE_SWITCH(IsScriptEnabled, script_)
  CORVEL_DOUBLE_SWITCH(IsWebMessageEnabled, web_message_)
  CORVEL_DOUBLE_SWITCH(AreDefaultScriptDialogsEnabled, script_dialogs_)
  CORVEL_DOUBLE_SWITCH(IsStatusBarEnabled, status_bar_)
  CORVEL_DOUBLE_SWITCH(AreDevToolsEnabled, dev_tools_)
  CORVEL_DOUBLE_SWITCH(AreDefaultContextMenusEnabled, context_menus_)
  CORVEL_DOUBLE_SWITCH(AreHostObjectsAllowed, host_objects_)
  CORVEL_DOUBLE_SWITCH(IsZoomControlEnabled, zoom_control_)
  CORVEL_DOUBLE_SWITCH(IsBuiltInErrorPageEnabled, error_page_)
#undef CORVEL_DOUBLE_SWITCH

 private:
  explicit Settings(int view_id)
      : ComObject("settings", {IID_ICoreWebView2Settings}), who_{"settings", view_id} {}

  HRESULT get(const char* call, bool member, BOOL* value) {
    log_call(who_, call, {{"value", member}});
    if (!value) return E_POINTER;
    *value = member;
    return S_OK;
  }
  HRESULT put(const char* call, bool& member, BOOL value) {
    log_call(who_, call, {{"value", value != FALSE}});
    member = value != FALSE;
    return S_OK;
  }

  Subject who_;
  bool script_ = true;
  bool web_message_ = true;
  bool script_dialogs_ = true;
  bool status_bar_ = true;
  bool dev_tools_ = true;
  bool context_menus_ = true;
  bool host_objects_ = true;
  bool zoom_control_ = true;
  bool error_page_ = true;
};

}  // namespace corvel::webview2_double
