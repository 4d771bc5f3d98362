#pragma once
// Text as the log and WebView2 want it: UTF-8 for the log, UTF-16 for COM,
// strings the caller frees with CoTaskMemFree.

#include "webview2.h"

#include <string>
#include <string_view>

namespace corvel::webview2_double {

std::string utf8(std::wstring_view text);
// A null pointer reads as the empty string.
std::string utf8(const wchar_t* text);
std::wstring wide(std::string_view text);

// The caller frees the copy with CoTaskMemFree, as every WebView2 string.
LPWSTR co_task_copy(std::wstring_view text);

std::string base64(std::string_view bytes);

// "0x80070005": how HRESULTs are written in the log and in the config.
std::string hresult_text(HRESULT result);
std::string iid_text(REFIID iid);
// "0x1A2B": a window or other handle as the log shows it.
std::string handle_text(const void* handle);

}  // namespace corvel::webview2_double
