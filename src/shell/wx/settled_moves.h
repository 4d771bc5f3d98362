#pragma once
// A frame's moves as the window's Moved events: each reported once the frame
// has stayed put, so that a window manager's steps on its way to one place
// do not count as places of their own.

#include <functional>
#include <optional>

#include <wx/frame.h>
#include <wx/timer.h>

namespace corvel::shell::wx {

class SettledMoves {
 public:
  // `report` gets each move that counts: the frame's outer position, in the
  // toolkit's logical pixels. Loop thread only.
  explicit SettledMoves(std::function<void(wxPoint)> report);

  // `frame` has moved; reported once it has settled.
  void moved(wxFrame& frame);
  // Reports the move held now, if any: the frame is about to go.
  void flush();

 private:
  struct Pending {
    wxPoint position;
    bool maximized;
  };

  std::function<void(wxPoint)> report_;
  wxTimer timer_;
  std::optional<Pending> pending_;
  // The outer position last reported.
  std::optional<wxPoint> last_position_;
};

}  // namespace corvel::shell::wx
