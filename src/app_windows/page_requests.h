#pragma once
// What the backend's pages ask of the desktop beyond their own window: new
// windows go to the user's default browser, downloads to the Downloads folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace corvel {

// True for the addresses a page may hand to the system: http, https and
// mailto (scheme compared without regard to case), with no control
// characters or spaces in them.
bool is_browser_address(std::string_view url);

// Opens `url` in the default browser when it is such an address; anything
// else is refused with a diagnostic line. The main window stays as it is.
void open_new_window(std::string_view url);

// A file name that is safe in any folder on any of our platforms, from the
// name a server or page suggests: only the part after the last folder
// separator; control and reserved characters become "_"; no leading dots or
// spaces and no trailing dots or spaces; device names (CON, NUL, COM1...) get
// a leading "_"; at most 200 bytes, the extension kept; never empty
// ("download").
std::string safe_file_name(std::string_view suggested);

// `folder`/`name`, or when that is taken the first free of "stem (1).ext",
// "stem (2).ext"..., reserved: created there, empty, so that no other
// download (of this run or any other program) is given the same name.
Result<std::filesystem::path> reserve_file_path(const std::filesystem::path& folder,
                                                std::string_view name);

// Where a download suggested as `suggested` is kept: a free safe name in the
// user's Downloads folder (created when missing), reserved as above; the
// download replaces the empty file there.
Result<std::filesystem::path> download_target(std::string_view suggested);

}  // namespace corvel
