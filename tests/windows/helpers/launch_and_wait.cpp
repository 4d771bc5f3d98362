// Stands in for the shell: launches the program named by its argument as the
// backend, the way the shell does, then waits for ever, until it is ended
// from outside (TerminateProcess, as when the shell is killed or crashes).
#include <windows.h>

#include <shellapi.h>

#include <filesystem>

#include "backend/launch.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc != 2) return 2;
  corvel::platform::keep_launch_environment();
  // What the shell changes for itself after that stays its own.
  SetEnvironmentVariableW(L"CORVEL_INHERITED", L"changed by the shell");
  auto child = corvel::launch_backend(std::filesystem::path(argv[1]), 8710);
  if (!child) return 3;
  Sleep(INFINITE);
  return 0;
}
