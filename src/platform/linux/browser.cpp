#include "platform/browser.h"

#include <gio/gio.h>

#include <string>

namespace corvel::platform {

// GIO looks the handler up in the desktop's MIME associations
// (x-scheme-handler/<scheme>) and starts it directly with the address as its
// argument, the same choice xdg-open makes on a freedesktop desktop.
Result<> open_in_browser(std::string_view url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(std::string(url).c_str(), nullptr, &error)) return {};
  std::string text = error ? error->message : "no application handles this address";
  if (error) g_error_free(error);
  return fail(text);
}

}  // namespace corvel::platform
