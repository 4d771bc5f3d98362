// The task dialog a user without the WebView2 runtime sees before the program
// gives up: what is missing, where to get it, and why it may seem installed.

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

constexpr const wchar_t* download_page =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

HRESULT CALLBACK on_dialog_event(HWND, UINT event, WPARAM, LPARAM lparam, LONG_PTR) {
  if (event == TDN_HYPERLINK_CLICKED)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(lparam), nullptr, nullptr,
                  SW_SHOWNORMAL);
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  std::wstring text = std::wstring(L"Could not find the WebView2 Runtime.\n\n") +
                      L"Make sure it is installed or download it from <a href=\"" + download_page +
                      L"\">" + download_page + L"</a>\n\n" +
                      L"You may have it installed on another user account, but it is not "
                      L"available for this one.";
  TASKDIALOGCONFIG dialog{};
  dialog.cbSize = sizeof dialog;
  // Escape closes it too.
  dialog.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  dialog.dwCommonButtons = TDCBF_OK_BUTTON;
  dialog.pszWindowTitle = L"Error";
  dialog.pszMainIcon = TD_ERROR_ICON;
  dialog.pszContent = text.c_str();
  dialog.pfCallback = on_dialog_event;
  TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
}

}  // namespace corvel::shell::wx
