#pragma once
// The picture CapturePreview writes: what the view's window shows (one solid
// colour at its size), encoded as the caller asked, through the system's
// image codecs as WebView2 itself does.

#include "webview2.h"

namespace corvel::webview2_double {

struct Shown {
  COLORREF colour = RGB(255, 255, 255);
  int width = 0;
  int height = 0;
  // A frame is held back (the view was hidden): the browser has none to
  // give until it has drawn it.
  bool held = false;
};

// Writes `shown` into `stream` as PNG or JPEG; E_INVALIDARG for a view of no
// size. COM must be set up on the calling thread.
HRESULT write_preview(IStream* stream, COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT format,
                      const Shown& shown);

}  // namespace corvel::webview2_double
