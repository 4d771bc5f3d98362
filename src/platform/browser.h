#pragma once
// Handing an address to the user's default browser (or mail program), and a
// folder to the file manager.

#include <filesystem>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// Opens `url` with the desktop's handler for its scheme (GIO's default
// application for the URI; ShellExecuteW "open"). The address is passed as
// one argument and never through a shell. Fails when no handler could be
// started.
Result<> open_in_browser(std::string_view url);

// Shows `folder` in the desktop's file manager (GIO's default application for
// the folder's file: address; ShellExecuteW "open" on the path). Fails when
// no handler could be started.
Result<> open_folder(const std::filesystem::path& folder);

}  // namespace corvel::platform
