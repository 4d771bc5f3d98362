#pragma once
// The system web view the windows are drawn with, as a run's log names it.

#include <string>

namespace corvel::shell {

// The toolkit's name for it and its version: "webkit2 2.40.5" (WebKitGTK),
// the runtime's version on Windows; "0.0" where the engine gives none.
std::string web_engine_version();

}  // namespace corvel::shell
