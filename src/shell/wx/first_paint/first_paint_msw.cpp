// WebView2 draws its page in windows of its own, over anything the frame
// paints. A picture of the page kept from an earlier run therefore stands in
// a child window of its own, raised above the web view, until the browser
// has loaded the page and has a frame of it to give (it answers a request
// for a picture of the view then); the view under it works meanwhile as it
// would without it.

#include <windows.h>

#include <memory>
#include <utility>

#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "shell/wx/edge_msw.h"
#include "shell/wx/first_paint/first_paint.h"
#include "shell/wx/first_paint/png_pixels_msw.h"

namespace corvel::shell::wx {
namespace {

// A page that never finishes loading does not keep a still picture up.
constexpr int hold_limit_ms = 10000;

// Kept with the frame: every frame has a background colour of its own on
// Windows, and only this one is its page's.
struct PageColour final : wxClientData {
  explicit PageColour(const wxColour& colour) : colour(colour) {}
  wxColour colour;
};

wxBitmap bitmap_of(const KeptPicture& picture) {
  const int width = static_cast<int>(picture.key.width);
  const int height = static_cast<int>(picture.key.height);
  wxImage image(width, height, false);
  unsigned char* rgb = image.GetData();
  for (std::uint32_t pixel : picture.pixels) {
    *rgb++ = static_cast<unsigned char>(pixel >> 16);
    *rgb++ = static_cast<unsigned char>(pixel >> 8);
    *rgb++ = static_cast<unsigned char>(pixel);
  }
  return wxBitmap(image);
}

// Asks the browser for a picture of what `view` shows, as PNG in a stream of
// our own: `done` gets the stream once it is written, or null. Once, on the
// loop thread.
void capture_preview(wxWebView& view, std::function<void(IStream*)> done) {
  auto* native = static_cast<ICoreWebView2*>(view.GetNativeBackend());
  IStream* made = nullptr;
  if (!native || FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &made))) return done(nullptr);
  std::shared_ptr<IStream> stream(made, [](IStream* s) { s->Release(); });
  auto once = std::make_shared<std::function<void(IStream*)>>(std::move(done));
  auto* handler = new EdgeHandler<ICoreWebView2CapturePreviewCompletedHandler, HRESULT>(
      IID_ICoreWebView2CapturePreviewCompletedHandler, [stream, once](HRESULT result) {
        if (auto done = std::exchange(*once, nullptr))
          done(SUCCEEDED(result) ? stream.get() : nullptr);
        return S_OK;
      });
  if (FAILED(native->CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT_PNG, stream.get(),
                                    handler)))
    if (auto done = std::exchange(*once, nullptr)) done(nullptr);
  handler->Release();
}

// WebView2 draws nothing for a view whose window is hidden: a page loaded
// meanwhile is drawn only a moment after the window shows, which would show
// the view's bare background first. The window is shown fully transparent
// and made opaque once the browser has a frame of the page to give (it
// answers a request for a picture of the view then), or at the limit.
constexpr int present_limit_ms = 3000;

void present_when_drawn(wxFrame& frame, wxWebView& view) {
  frame.SetTransparent(0);  // layered, and not seen
  frame.Show();
  wxWeakRef<wxFrame> shown(&frame);
  auto done = std::make_shared<bool>(false);
  auto opaque = [shown, done] {
    // wx takes the layered style off again for a fully opaque window.
    if (shown && !std::exchange(*done, true)) shown->SetTransparent(wxIMAGE_ALPHA_OPAQUE);
  };
  auto limit = std::make_shared<wxTimer>(&frame);  // owned by the handler, so it goes with it
  frame.Bind(
      wxEVT_TIMER, [opaque, limit](wxTimerEvent&) { opaque(); }, limit->GetId());
  limit->StartOnce(present_limit_ms);
  capture_preview(view, [opaque](IStream*) { opaque(); });
}

// A child window over the frame's client area that shows a kept picture,
// one physical pixel for one.
class PictureCover final : public wxWindow {
 public:
  PictureCover(wxFrame& frame, const KeptPicture& picture)
      : wxWindow(&frame, wxID_ANY, wxPoint(0, 0), frame.GetClientSize(), wxBORDER_NONE,
                 "corvel-kept-picture"),
        bitmap_(bitmap_of(picture)) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &PictureCover::on_paint, this);
    frame.Bind(wxEVT_SIZE, &PictureCover::on_frame_size, this);
    limit_.SetOwner(this);
    Bind(wxEVT_TIMER, [this](wxTimerEvent&) { release(); });
    limit_.StartOnce(hold_limit_ms);
  }

  // Stays above `view` until the browser has drawn the view's page.
  void hold_over(wxWebView& view) {
    // wx leaves its windows free to paint over their siblings.
    HWND below = view.GetHWND();
    SetWindowLongPtrW(below, GWL_STYLE, GetWindowLongPtrW(below, GWL_STYLE) | WS_CLIPSIBLINGS);
    Raise();
    view.Bind(wxEVT_WEBVIEW_LOADED, &PictureCover::on_loaded, this);
    view.Bind(wxEVT_WEBVIEW_ERROR, &PictureCover::on_error, this);
  }

  bool AcceptsFocus() const override { return false; }

  // The picture only shows: the mouse goes through it to the view, which
  // works under it meanwhile.
  WXLRESULT MSWWindowProc(WXUINT message, WXWPARAM wparam, WXLPARAM lparam) override {
    if (message == WM_NCHITTEST) return HTTRANSPARENT;
    return wxWindow::MSWWindowProc(message, wparam, lparam);
  }

 private:
  void on_paint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.DrawBitmap(bitmap_, 0, 0);
  }

  void on_loaded(wxWebViewEvent& event) {
    event.Skip();
    wxWeakRef<PictureCover> self(this);
    capture_preview(*static_cast<wxWebView*>(event.GetEventObject()), [self](IStream*) {
      if (self) self->release();
    });
  }

  void on_error(wxWebViewEvent& event) {
    event.Skip();
    release();
  }

  // A frame of another size would show the picture out of place.
  void on_frame_size(wxSizeEvent& event) {
    event.Skip();
    if (GetParent()->GetClientSize() != bitmap_.GetSize()) release();
  }

  // Not within a handler of ours: the window goes after it.
  void release() {
    if (std::exchange(released_, true)) return;
    limit_.Stop();
    CallAfter([this] { Destroy(); });
  }

  wxBitmap bitmap_;
  wxTimer limit_;
  bool released_ = false;
};

PictureCover* cover_of(wxWindow* frame) {
  return frame
             ? dynamic_cast<PictureCover*>(wxWindow::FindWindowByName("corvel-kept-picture", frame))
             : nullptr;
}

}  // namespace

// A hidden window's page is drawn only once it shows (present): nothing to
// prepare before.
void FirstPaint::prepare_first_frame(wxFrame&, wxWebView&, std::function<void()> then) {
  then();
}

void FirstPaint::present(wxFrame& frame, wxWebView& view) {
  if (frame.IsShown()) return;
  if (!view.GetNativeBackend()) return static_cast<void>(frame.Show());
  present_when_drawn(frame, view);
}

void FirstPaint::drop_first_frame(wxFrame&) {}

std::optional<wxColour> page_colour_of(const wxWindow* frame) {
  auto* kept = frame ? dynamic_cast<PageColour*>(frame->GetClientObject()) : nullptr;
  if (!kept) return std::nullopt;
  return kept->colour;
}

// The frame's colour is also the one WebView2 paints before the page has
// drawn (the view's first and default background, set as it is made).
void FirstPaint::show_page_colour_first(wxFrame& frame, const wxColour& colour) {
  frame.SetBackgroundColour(colour);
  frame.SetClientObject(new PageColour(colour));
}

// Until the browser has made the view, its window shows the controls'
// colour of the system's theme.
void FirstPaint::paint_view_background(wxWebView& view, const wxColour& colour) {
  view.SetBackgroundColour(colour);
}

double FirstPaint::picture_scale(const wxFrame& frame) {
  return frame.GetDPIScaleFactor();
}

bool FirstPaint::show_picture_first(wxFrame& frame, const KeptPicture& picture) {
  if (frame.IsShown() || frame.GetClientSize() != wxSize(static_cast<int>(picture.key.width),
                                                         static_cast<int>(picture.key.height)))
    return false;
  new PictureCover(frame, picture);
  return true;
}

void FirstPaint::hold_picture_until_drawn(wxWebView& view) {
  if (auto* cover = cover_of(view.GetParent())) cover->hold_over(view);
}

// A window whose web view cannot be made is never seen: only the missing
// runtime's dialog is.
bool FirstPaint::show_before_view(wxFrame&) {
  return false;
}

void FirstPaint::picture_page(wxWebView& view,
                              std::function<void(std::optional<KeptPicture>)> then) {
  capture_preview(view, [then = std::move(then)](IStream* png) {
    then(png ? pixels_of_png(png) : std::nullopt);
  });
}

}  // namespace corvel::shell::wx
