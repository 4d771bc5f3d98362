#pragma once
// Handing an address to the user's default browser (or mail program).

#include <string_view>

#include "result.h"

namespace corvel::platform {

// Opens `url` with the desktop's handler for its scheme (GIO's default
// application for the URI; ShellExecuteW "open"). The address is passed as
// one argument and never through a shell. Fails when no handler could be
// started.
Result<> open_in_browser(std::string_view url);

}  // namespace corvel::platform
