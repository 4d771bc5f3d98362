#pragma once

namespace corvel::shell::wx {

// Has every web view of the process reach the loopback addresses directly and
// everything else through the user's own proxies. Once, on the loop thread,
// before the first web view is made.
void apply_proxy_settings();

}  // namespace corvel::shell::wx
