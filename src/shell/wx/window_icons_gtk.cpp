// The program's PNG set (Config::icons), every size, so the desktop picks the one it needs.

#include <wx/bitmap.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "shell/wx/window_icons.h"

namespace corvel::shell::wx {

wxIconBundle window_icons(const EmbeddedTable* pngs) {
  wxImage::AddHandler(new wxPNGHandler);
  wxIconBundle bundle;
  if (!pngs) return bundle;
  for (const auto& [size, png] : *pngs) {
    wxMemoryInputStream stream(png.data(), png.size());
    wxImage image(stream, wxBITMAP_TYPE_PNG);
    if (!image.IsOk()) continue;
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    bundle.AddIcon(icon);
  }
  return bundle;
}

}  // namespace corvel::shell::wx
