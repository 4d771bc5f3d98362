// The yardstick for the start-up benchmark: the least a wxWidgets program
// can do to show one page in a web view, with nothing of the shell around it.
//
//   bare_webview <url> <width> <height> [framed]
//   (build: g++ -std=c++23 $(wx-config --cxxflags --libs std,webview)
//           $(pkg-config --cflags --libs glib-2.0))
//
// Without "framed" the window is undecorated and kept on top, like the
// shell's loading window; with it, a plain decorated frame like the main one.
// On the first finished load it prints "load <ns>": the CLOCK_MONOTONIC time
// from creating the web view to that load. On SIGUSR1 it creates a second,
// hidden window showing the same page, as the shell creates its main window
// while the first web view runs, and prints "second-load <ns>" the same way:
// the page's own load in a warm WebKit, with a web process of its own.

#include <wx/sizer.h>
#include <wx/webview.h>
#include <wx/wx.h>

#include <glib-unix.h>

#include <chrono>
#include <csignal>
#include <cstdio>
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

// Prints "<what> <ns>" once, on the view's first finished load.
void report_first_load(wxWebView* view, const char* what,
                       std::chrono::steady_clock::time_point created) {
  view->Bind(wxEVT_WEBVIEW_LOADED, [created, what, reported = false](wxWebViewEvent&) mutable {
    if (reported) return;
    reported = true;
    const auto load = std::chrono::steady_clock::now() - created;
    std::printf(
        "%s %lld\n", what,
        static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(load).count()));
    std::fflush(stdout);
  });
}

wxFrame* page_window(const wxString& url, wxSize size, long style, const char* what) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxDefaultSize, style);
  const auto created = std::chrono::steady_clock::now();
  auto* view = wxWebView::New(frame, wxID_ANY, url);
  if (!view) {
    frame->Destroy();
    return nullptr;
  }
  report_first_load(view, what, created);
  frame->SetClientSize(frame->FromDIP(size));
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(view, 1, wxEXPAND);
  frame->SetSizer(sizer);
  frame->Layout();
  frame->Centre();
  return frame;
}

class BareApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 4) return false;
    url_ = argv[1];
    size_ = wxSize(std::atoi(argv[2].utf8_str()), std::atoi(argv[3].utf8_str()));
    const bool framed = argc > 4 && argv[4] == "framed";
    const long style = framed ? wxDEFAULT_FRAME_STYLE : (wxBORDER_NONE | wxSTAY_ON_TOP);
    auto* frame = page_window(url_, size_, style, "load");
    if (!frame) return false;
    frame->Show();
    frame->Raise();
    g_unix_signal_add(SIGUSR1, &BareApp::on_second, this);
    return true;
  }

 private:
  static gboolean on_second(gpointer self) {
    auto* app = static_cast<BareApp*>(self);
    page_window(app->url_, app->size_, wxDEFAULT_FRAME_STYLE, "second-load");
    return G_SOURCE_REMOVE;
  }

  wxString url_;
  wxSize size_;
};

}  // namespace

int main(int argc, char** argv) {
  // The same choice the shell makes for itself: without a render node
  // WebKitGTK's DMA-BUF renderer paints nothing.
  if (!has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  wxApp::SetInstance(new BareApp);
  return wxEntry(argc, argv);
}
