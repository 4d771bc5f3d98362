#include "shell/wx/proxy_settings.h"

namespace corvel::shell::wx {

// WebView2 follows the system's proxy settings and, as Chromium does, never
// sends loopback addresses through a proxy; we pass it no proxy switches that
// would change either.
void read_proxy_settings() {}
void apply_proxy_settings() {}

}  // namespace corvel::shell::wx
