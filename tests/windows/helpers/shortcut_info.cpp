// Prints what a shell shortcut (.lnk) holds, as the shell reads it, for the
// installer's tests: one JSON object with its target, arguments, working
// folder and icon.
//
//   shortcut_info <path of the .lnk>
//
// Exits 0 after printing, 1 when the file is no shortcut the shell can read.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"

namespace {

using corvel::platform::to_utf8;

template <class Read>
std::string text_of(Read read) {
  std::wstring text(MAX_PATH * 4, L'\0');
  if (FAILED(read(text.data(), static_cast<int>(text.size())))) return {};
  text.resize(wcslen(text.c_str()));
  return to_utf8(text);
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    std::fprintf(stderr, "usage: shortcut_info <file.lnk>\n");
    return 2;
  }
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    std::fputs("shortcut_info: COM cannot be started\n", stderr);
    return 1;
  }
  IShellLinkW* link = nullptr;
  IPersistFile* file = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))) ||
      FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) ||
      FAILED(file->Load(argv[1], STGM_READ))) {
    std::fprintf(stderr, "not a shortcut the shell can read\n");
    return 1;
  }
  // The raw target, as stored: no resolving, which would go looking for a
  // target that has moved.
  std::string target = text_of([&](wchar_t* buffer, int size) {
    return link->GetPath(buffer, size, nullptr, SLGP_RAWPATH);
  });
  std::string arguments =
      text_of([&](wchar_t* buffer, int size) { return link->GetArguments(buffer, size); });
  std::string working_directory =
      text_of([&](wchar_t* buffer, int size) { return link->GetWorkingDirectory(buffer, size); });
  int icon_index = 0;
  std::string icon = text_of(
      [&](wchar_t* buffer, int size) { return link->GetIconLocation(buffer, size, &icon_index); });
  nlohmann::json info = {{"target", target},
                         {"arguments", arguments},
                         {"working_directory", working_directory},
                         {"icon", icon},
                         {"icon_index", icon_index}};
  std::printf("%s\n", info.dump().c_str());
  return 0;
}
