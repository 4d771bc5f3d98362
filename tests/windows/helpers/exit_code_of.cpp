// Runs a program and writes down how it ended, as Windows reports it:
//
//   exit_code_of <file> <program> [arguments...]
//
// The program gets our standard streams, folder and environment; once it has
// ended, its exit code goes to <file> (decimal) and is ours too.
//
// Under Wine the Unix status of a Windows program is not always its exit
// code. When one of its threads is still on its way out as the process exits,
// the thread can be ended inside glibc's loader lock (its first exit loads
// libgcc_s); the process's last step, exit(), then waits for that lock for
// ever, and wineserver kills it (SIGKILL) half a second after it had ended
// with its own code. A Windows parent is told that code.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/win32/command_line.h"
#include "support/win32/create_process.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) {
    std::fprintf(stderr, "usage: exit_code_of <file> <program> [arguments...]\n");
    return 2;
  }
  std::wstring command;
  for (int i = 2; i < argc; ++i)
    command += (i > 2 ? L" " : L"") + corvel::platform::quote_argument(argv[i]);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION child{};
  if (!corvel::test::create_process(argv[2], command, TRUE, 0, {}, startup, child)) {
    std::fprintf(stderr, "exit_code_of: CreateProcess failed (%lu)\n", GetLastError());
    return 3;
  }
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child.hProcess, &code);

  FILE* file = _wfopen(argv[1], L"w");
  if (!file || std::fprintf(file, "%lu\n", code) < 0 || std::fclose(file) != 0) {
    std::fprintf(stderr, "exit_code_of: cannot write the exit code\n");
    return 4;
  }
  return static_cast<int>(code);
}
