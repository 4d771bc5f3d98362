#pragma once
// The system the shell runs on, as a run's log names it.

#include <string>

namespace corvel::platform {

// "Windows 10.0.22631" (the real version, whatever the manifest claims);
// "Linux 6.1.0-13-amd64 x86_64". Empty parts when the system will not say.
std::string os_description();

}  // namespace corvel::platform
