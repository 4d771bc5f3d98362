#include "page_colour.h"

#include "config.h"

namespace corvel::webview2_double {

COLORREF page_colour(std::wstring_view address, bool has_document, COREWEBVIEW2_COLOR background) {
  if (has_document)
    for (const auto& entry : config().colours)
      if (address.starts_with(entry.prefix)) return entry.rgb;
  return RGB(background.R, background.G, background.B);
}

}  // namespace corvel::webview2_double
