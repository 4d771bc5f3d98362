// A Windows GUI program gets no console signals; what ends it from outside is
// the end of the user's session (log off, shut down). Windows may end the
// process soon after it has answered, before the run has ended; the backend's
// job object then takes the backend's tree with it.

#include <wx/app.h>

#include "shell/wx/termination_signals.h"

namespace corvel::shell::wx {

void end_run_on_termination_signals(std::function<void()> end_run) {
  wxTheApp->Bind(wxEVT_END_SESSION, [end_run = std::move(end_run)](wxCloseEvent&) { end_run(); });
}

}  // namespace corvel::shell::wx
