#pragma once
// How GIO starts the user's own programs for us (the browser, the file
// manager).

#include <gio/gio.h>

namespace corvel::platform {

// A launch context whose programs get the environment we were started with
// (launch_environment), not what the toolkit, the web view and our start-up
// set for this process alone; ours as it is before that was kept. The caller
// owns it.
GAppLaunchContext* user_launch_context();

}  // namespace corvel::platform
