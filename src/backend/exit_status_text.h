#pragma once
// How the backend ended, in the words of the start-up error that reports it.

#include <string>

#include "platform/process.h"

namespace corvel {

// "結束代碼 N" in decimal, or for Windows' status codes (0xC0000000 and up)
// in hex as the system writes them, "結束代碼 0xC0000005"; "信號 N" for a
// signal.
std::string exit_status_text(const platform::ExitStatus& status);

}  // namespace corvel
