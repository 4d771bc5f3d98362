#pragma once
// Where a page of the main window that tries to go to another origin is
// sent instead: the user's default browser, as its new windows are.

#include <string_view>

namespace corvel {

// Opens `url` in the default browser when it is a web or mail address (see
// is_browser_address); anything else is refused with a diagnostic line. The
// main window keeps its page either way.
void open_foreign_navigation(std::string_view url);

}  // namespace corvel
