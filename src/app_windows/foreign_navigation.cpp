#include "app_windows/foreign_navigation.h"

#include <string>

#include "app_windows/page_requests.h"
#include "diagnostics.h"
#include "logs/page_lines.h"
#include "platform/browser.h"

namespace corvel {

void open_foreign_navigation(std::string_view url) {
  // The page chose the address, and how often it tries: its lines are bounded.
  if (!is_browser_address(url)) {
    page_diagnostic("a page's navigation to an address that is not opened was refused: " +
                    logs::bounded_address(url));
    return;
  }
  if (auto opened = platform::open_in_browser(url); !opened)
    page_diagnostic("could not open " + logs::bounded_address(url) +
                    " in the browser: " + opened.error().message);
}

}  // namespace corvel
