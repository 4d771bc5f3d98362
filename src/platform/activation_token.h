#pragma once
// The desktop's token for this launch, which lets the window that answers it
// come forward.

#include <optional>
#include <string>

namespace corvel::platform {

// Linux: XDG_ACTIVATION_TOKEN (Wayland), else DESKTOP_STARTUP_ID (X11), from
// the environment the process was started with: the toolkit takes both out
// of the live environment once it is set up. Windows: nothing, the right to
// come forward travels with the launch message itself.
std::optional<std::string> launch_activation_token();

}  // namespace corvel::platform
