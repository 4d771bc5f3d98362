// A Windows GUI program gets no console signals; what ends it from outside is
// the end of the user's session (log off, shut down). Windows may end the
// process as soon as WM_ENDSESSION has been answered, so the run's end
// (window state saved, backend stopped) is done within its handling; should
// the process be ended sooner, the backend's job takes its tree with it.

#include <wx/app.h>

#include "shell/wx/termination_signals.h"

namespace corvel::shell::wx {

void end_run_on_termination_signals(std::function<void()> end_run) {
  // Asked whether the session may end, the answer is yes, and nothing ends
  // yet: another program may still refuse, and the session go on. (wx would
  // close its top window here, and a window closed then is not the one told
  // of the end.)
  wxTheApp->Bind(wxEVT_QUERY_END_SESSION, [](wxCloseEvent&) {});
  wxTheApp->Bind(wxEVT_END_SESSION, [end_run = std::move(end_run)](wxCloseEvent&) { end_run(); });
}

}  // namespace corvel::shell::wx
