#include "shell/wx/settled_moves.h"

#include <utility>

#include "shell/wx/native_frame.h"

namespace corvel::shell::wx {
namespace {

// How long the frame must stay put before a move counts. A window manager
// carries out one maximize or restore as several moves in a row (openbox
// redecorates first, then places the frame, up to 80 ms apart), and only the
// last is a place the window was meant to have.
constexpr int move_settle_ms = 250;

}  // namespace

SettledMoves::SettledMoves(std::function<void(wxPoint)> report) : report_(std::move(report)) {
  timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { flush(); });
}

void SettledMoves::moved(wxFrame& frame) {
  bool maximized = frame.IsMaximized();
  // The last place before a maximize and the first after a restore are
  // places of their own, however soon the change follows.
  if (pending_ && pending_->maximized != maximized) flush();
  pending_ = Pending{frame_position(frame), maximized};
  timer_.StartOnce(move_settle_ms);
}

void SettledMoves::flush() {
  timer_.Stop();
  auto move = std::exchange(pending_, std::nullopt);
  // A frame that came back to where it was has not moved.
  if (!move || last_position_ == move->position) return;
  last_position_ = move->position;
  report_(move->position);
}

}  // namespace corvel::shell::wx
