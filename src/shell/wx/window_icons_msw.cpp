// Icon group 32512 of our own executable, at the system's icon size, as
// RGBA pixels.

#include <windows.h>

#include <optional>
#include <vector>

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>

#include "shell/wx/window_icons.h"

namespace corvel::shell::wx {
namespace {

constexpr int icon_group = 32512;

int icon_metric(int index) {
  int size = GetSystemMetrics(index);
  return size > 0 ? size : 32;
}

// The icon's colour bitmap as an RGBA image; none for a monochrome icon,
// which has no colour bitmap.
std::optional<wxImage> rgba_of(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return std::nullopt;
  struct Bitmaps {
    ICONINFO& info;
    ~Bitmaps() {
      if (info.hbmColor) DeleteObject(info.hbmColor);
      if (info.hbmMask) DeleteObject(info.hbmMask);
    }
  } owned{info};
  if (!info.hbmColor) return std::nullopt;
  BITMAP bitmap{};
  if (!GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) return std::nullopt;
  int width = bitmap.bmWidth, height = bitmap.bmHeight;

  BITMAPINFO format{};
  format.bmiHeader.biSize = sizeof format.bmiHeader;
  format.bmiHeader.biWidth = width;
  format.bmiHeader.biHeight = -height;  // top row first
  format.bmiHeader.biPlanes = 1;
  format.bmiHeader.biBitCount = 32;
  format.bmiHeader.biCompression = BI_RGB;
  std::vector<unsigned char> bgra(static_cast<size_t>(width) * height * 4);
  HDC screen = GetDC(nullptr);
  int rows = GetDIBits(screen, info.hbmColor, 0, height, bgra.data(), &format, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  if (rows != height) return std::nullopt;

  wxImage image(width, height);
  image.InitAlpha();
  bool has_alpha = false;
  for (size_t i = 0; i < bgra.size() / 4; ++i) has_alpha |= bgra[i * 4 + 3] != 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const unsigned char* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      image.SetRGB(x, y, p[2], p[1], p[0]);
      // An icon of 24-bit colour leaves the fourth byte empty: it is opaque.
      image.SetAlpha(x, y, has_alpha ? p[3] : 255);
    }
  return image;
}

}  // namespace

wxIconBundle window_icons(const EmbeddedTable*) {
  HICON icon =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(icon_group),
                                    IMAGE_ICON, icon_metric(SM_CXICON), icon_metric(SM_CYICON), 0));
  if (!icon) return {};
  auto image = rgba_of(icon);
  DestroyIcon(icon);
  wxIconBundle bundle;
  if (!image) return bundle;
  wxIcon window_icon;
  window_icon.CopyFromBitmap(wxBitmap(*image));
  bundle.AddIcon(window_icon);
  return bundle;
}

}  // namespace corvel::shell::wx
