#pragma once
// The colour that stands for a document in the view's window: the first
// entry of the config's table whose prefix starts the document's address,
// else, and before any document, the controller's default background, as
// WebView2 shows it while it has nothing to draw.

#include "webview2.h"

#include <string_view>

namespace corvel::webview2_double {

COLORREF page_colour(std::wstring_view address, bool has_document, COREWEBVIEW2_COLOR background);

}  // namespace corvel::webview2_double
