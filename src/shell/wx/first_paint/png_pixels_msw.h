#pragma once
// The pixels of a picture that WebView2 gives as PNG (CapturePreview).

#include <windows.h>

#include <objidl.h>

#include <optional>

#include "shell/kept_picture.h"

namespace corvel::shell::wx {

// The picture in `png`, read from the stream's start: its size in the key and
// its pixels, made opaque; nothing for a stream that holds no picture the
// system can read. COM must be set up on the calling thread.
std::optional<KeptPicture> pixels_of_png(IStream* png);

}  // namespace corvel::shell::wx
