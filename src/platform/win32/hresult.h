#pragma once
// COM's failures as users of the shell see them: the system's own text, then
// the code as Windows documents it ("Access is denied. (0x80070005)").

#include <windows.h>

#include <string>

namespace corvel::platform {

std::string hresult_text(HRESULT hr);

}  // namespace corvel::platform
