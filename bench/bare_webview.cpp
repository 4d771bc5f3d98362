// The yardstick for the start-up benchmark: the least a wxWidgets program
// can do to show one page in a web view, with nothing of the shell around it.
//
//   bare_webview <url> <width> <height> [framed]
//
// Without "framed" the window is undecorated and kept on top, like the
// shell's loading window; with it, a plain decorated frame like the main one.

#include <wx/sizer.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 4) return false;
    const wxString url = argv[1];
    const int width = std::atoi(argv[2].utf8_str());
    const int height = std::atoi(argv[3].utf8_str());
    const bool framed = argc > 4 && argv[4] == "framed";
    const long style = framed ? wxDEFAULT_FRAME_STYLE : (wxBORDER_NONE | wxSTAY_ON_TOP);
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxDefaultSize, style);
    auto* view = wxWebView::New(frame, wxID_ANY, url);
    if (!view) return false;
    frame->SetClientSize(frame->FromDIP(wxSize(width, height)));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(view, 1, wxEXPAND);
    frame->SetSizer(sizer);
    frame->Layout();
    frame->Centre();
    frame->Show();
    frame->Raise();
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // The same choice the shell makes for itself: without a render node
  // WebKitGTK's DMA-BUF renderer paints nothing.
  if (!has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  wxApp::SetInstance(new BareApp);
  return wxEntry(argc, argv);
}
