#pragma once
// How the backend ended, in the words of the start-up error that reports it.

#include <string>

#include "platform/process.h"

namespace corvel {

// messages::exit_code() of the code in decimal, or for Windows' status codes
// (0xC0000000 and up) in hex as the system writes them (0xC0000005);
// messages::ended_by_signal() for a signal.
std::string exit_status_text(const platform::ExitStatus& status);

}  // namespace corvel
