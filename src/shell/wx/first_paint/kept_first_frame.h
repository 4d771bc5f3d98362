#pragma once
// How a window looks before its page has drawn: its page's own background
// colour, and a picture of its page kept from the last run that showed it.

#include <memory>
#include <optional>
#include <string>

#include <wx/frame.h>
#include <wx/webview.h>

#include "shell/kept_picture.h"
#include "shell/shell.h"

namespace corvel::shell::wx {

class FirstLook {
 public:
  // For a window of `settings` on the asset origin of `config`; nothing
  // to do for a window that asks for neither its page's colour nor a kept
  // picture, or whose page is not one of the shell's own.
  FirstLook(const Config& config, const WindowSettings& settings);

  // Before `frame` is first shown, at its size: the page's colour, and over
  // it the kept picture where one matches.
  void before_shown(wxFrame& frame);
  // Once its web view is made: the view shows the page's colour too, and
  // the picture stays until the view has drawn the page.
  void view_made(wxWebView& view);

  // Once the page has loaded in the shown frame and nothing has changed it
  // since: keeps a picture of it for the next start. Once per window.
  void page_loaded(wxFrame& frame, wxWebView& view);

  // The page was changed by script: a picture of it is no longer the page.
  void page_changed() { *changed_ = true; }

 private:
  std::optional<PictureKey> key_for(wxFrame& frame) const;

  std::string identifier_;
  std::string label_;
  std::string version_;
  std::optional<std::uint64_t> page_digest_;
  std::optional<PageBackground> colours_;
  std::optional<wxColour> colour_;  // for the appearance the window was made in
  bool keep_ = false;
  bool kept_ = false;
  // Shared with a picture on its way, which may outlive the window.
  std::shared_ptr<bool> changed_ = std::make_shared<bool>(false);
};

}  // namespace corvel::shell::wx
