#pragma once
// WebView2's filter patterns: `*` stands for any run of characters, `?` for
// one, everything else for itself.

#include <string_view>

namespace corvel::webview2_double {

bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

}  // namespace corvel::webview2_double
