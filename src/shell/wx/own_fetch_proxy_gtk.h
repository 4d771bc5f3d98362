#pragma once

#include <gio/gio.h>

namespace corvel::shell::wx {

// The proxies of our own fetches, the same as the web views': a new
// reference, or null when the system's resolver is in charge.
GProxyResolver* own_fetch_proxy_resolver();

}  // namespace corvel::shell::wx
