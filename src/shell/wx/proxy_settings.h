#pragma once

namespace corvel::shell::wx {

// Reads the user's proxies, once, after the toolkit has started and before
// the event loop runs, so that nothing on the loop waits for them (about a
// millisecond: GSettings reads the desktop's values from its files; where no
// session bus runs they read as unset). What apply_proxy_settings uses
// afterwards.
void read_proxy_settings();

// Has every web view of the process reach the loopback addresses directly and
// everything else through the user's own proxies. Once, on the loop thread,
// before the first web view is made.
void apply_proxy_settings();

}  // namespace corvel::shell::wx
