#pragma once
// COM out-parameters: E_POINTER for a null one, and strings the caller frees
// with CoTaskMemFree.

#include "webview2.h"

#include <string_view>

#include "text.h"

namespace corvel::webview2_double {

inline HRESULT out_text(std::wstring_view text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = co_task_copy(text);
  return *out ? S_OK : E_OUTOFMEMORY;
}

template <class T, class V>
HRESULT out_value(const V& value, T* out) {
  if (!out) return E_POINTER;
  *out = static_cast<T>(value);
  return S_OK;
}

}  // namespace corvel::webview2_double
