#pragma once
// CreateProcessW as the tests and their helper programs call it, but for one
// case of Wine's, which is tried once more: now and then Wine starts no
// program at all (the new process ends while it starts, and CreateProcess
// says ERROR_INTERNAL_ERROR). The retry is noted on standard error and in
// the file CORVEL_WINE_RETRIES names, which scripts/test lists at the end of
// its run. Any other failure is the caller's to report (GetLastError).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvel::test {

inline BOOL create_process(const std::filesystem::path& program, std::wstring command_line,
                           BOOL inherit, DWORD flags, const std::filesystem::path& folder,
                           STARTUPINFOW& startup, PROCESS_INFORMATION& info) {
  auto create = [&](std::wstring line) {
    return CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info);
  };
  if (create(command_line)) return TRUE;
  if (GetLastError() != ERROR_INTERNAL_ERROR) return FALSE;
  const std::string note =
      program.filename().string() +
      ": Wine did not start it (CreateProcess: ERROR_INTERNAL_ERROR); started again";
  std::fprintf(stderr, "%s\n", note.c_str());
  if (const char* retries = std::getenv("CORVEL_WINE_RETRIES"))
    if (FILE* file = std::fopen(retries, "a")) {
      std::fprintf(file, "%s\n", note.c_str());
      std::fclose(file);
    }
  return create(std::move(command_line));
}

}  // namespace corvel::test
