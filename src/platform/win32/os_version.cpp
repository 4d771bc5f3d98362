#include "platform/os_version.h"

#include <windows.h>

namespace corvel::platform {
namespace {

using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);

}  // namespace

// GetVersionEx answers what the manifest lets it; ntdll's own call tells the
// truth, which is what a log is for.
std::string os_description() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  auto get_version = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  if (!get_version || get_version(&info) != 0) return "Windows";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." +
         std::to_string(info.dwMinorVersion) + "." + std::to_string(info.dwBuildNumber);
}

}  // namespace corvel::platform
