#pragma once
// How a window looks before its page has drawn, and how its first frame on
// the screen comes to be its page: the page's own background colour, a
// picture of its page kept from the last run that showed it, and for a
// hidden window the loaded page itself. The toolkit's part is in the
// first_paint_gtk.cpp and first_paint_msw.cpp halves.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <wx/colour.h>
#include <wx/frame.h>
#include <wx/webview.h>

#include "shell/kept_picture.h"
#include "shell/page_background.h"
#include "shell/shell.h"

namespace corvel::shell::wx {

class FirstPaint {
 public:
  // For a window of `settings` on the asset origin of `config`: the page's
  // colour and a kept picture only for a window that asks for them and whose
  // page is one of the shell's own. Loop thread only, all of it.
  FirstPaint(const Config& config, const WindowSettings& settings);

  // Before `frame` is first shown, at its size: the page's colour, and over
  // it the kept picture where one matches.
  void before_shown(wxFrame& frame);
  // Once its web view is made: the view shows the page's colour too, and
  // the picture stays until the view has drawn the page.
  void view_made(wxWebView& view);

  // A page has finished loading in `view`, the frame's first page or the
  // first of a new view where `first_page`; `report` passes the load on.
  // The first page of a hidden window is what will reveal it: the frame gets
  // that page for its first frame before anyone hears of the load, and the
  // loads that finish meanwhile wait with it. Once the first page has loaded
  // in the shown frame and nothing has changed it since, a picture of it is
  // kept for the next start, once per window.
  void page_loaded(wxFrame& frame, wxWebView& view, bool first_page, std::function<void()> report);

  // The page was changed by script: a picture of it is no longer the page.
  void page_changed() { *changed_ = true; }
  // The page's zoom changed: a picture of it at its old size is not what
  // the view will draw, and the frame appears as it would without one.
  void zoom_changed(wxFrame& frame) { drop_first_frame(frame); }

  // Shows `frame` now, before its web view is made, where the window system
  // draws it meanwhile; false where it is better shown with its view in it.
  static bool show_before_view(wxFrame& frame);
  // Shows a hidden `frame` whose web view has its page, so that its first
  // frame on the screen is that page drawn (where the web view draws nothing
  // for a hidden window, the window is seen once the view has drawn).
  static void present(wxFrame& frame, wxWebView& view);

 private:
  // Loads that wait for the first frame to be prepared; shared with the
  // preparation, which may outlive the window.
  struct HeldLoads {
    int count = 0;
    bool preparing = false;
  };
  static void pass_on(HeldLoads& held, const std::function<void()>& report);

  std::optional<PictureKey> key_for(wxFrame& frame) const;
  void keep_picture(wxFrame& frame, wxWebView& view);

  // The toolkit's part (first_paint_gtk.cpp, first_paint_msw.cpp).

  // Makes the page that `view` has just loaded what `frame` shows the moment
  // it is first shown, before the web view has drawn anything; then calls
  // `then` on the loop thread, whether that could be done or not. While the
  // frame is hidden.
  static void prepare_first_frame(wxFrame& frame, wxWebView& view, std::function<void()> then);
  // The prepared page no longer matches what the view will draw.
  static void drop_first_frame(wxFrame& frame);
  // Until its web view has drawn, `frame` shows `colour` (its page's own
  // background) rather than the toolkit's colour, also where the window
  // system shows a window before the toolkit has drawn it. Before the frame
  // is first shown.
  static void show_page_colour_first(wxFrame& frame, const wxColour& colour);
  // The web view, too, shows `colour` rather than its white until its page
  // has drawn.
  static void paint_view_background(wxWebView& view, const wxColour& colour);
  // The scale of the monitor `frame` is on, as the web view draws its page.
  static double picture_scale(const wxFrame& frame);
  // `frame` is shown from its first frame with `picture` (a picture of its
  // page kept from an earlier run, of the frame's size in physical pixels)
  // until its web view, once made, has loaded and drawn the page itself.
  // False where the window system cannot show a picture so (the frame then
  // shows its page's colour). Before the frame is first shown.
  static bool show_picture_first(wxFrame& frame, const KeptPicture& picture);
  // The frame's web view is made: a picture over it goes once it has drawn.
  static void hold_picture_until_drawn(wxWebView& view);
  // A picture of the page that `view` shows now, in physical pixels; nothing
  // where the web view cannot give one. `then` runs on the loop thread.
  static void picture_page(wxWebView& view, std::function<void(std::optional<KeptPicture>)> then);

  std::string identifier_;
  std::string label_;
  std::string version_;
  bool page_in_first_frame_ = true;
  std::optional<std::uint64_t> page_digest_;
  std::optional<PageBackground> colours_;
  std::optional<wxColour> colour_;  // for the appearance the window was made in
  bool keep_ = false;
  bool kept_ = false;
  // Shared with a picture on its way, which may outlive the window.
  std::shared_ptr<bool> changed_ = std::make_shared<bool>(false);
  std::shared_ptr<HeldLoads> held_ = std::make_shared<HeldLoads>();
};

}  // namespace corvel::shell::wx
