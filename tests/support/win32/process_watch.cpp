#include "support/process_watch.h"

#include <windows.h>

namespace corvel::test {

ProcessWatch::ProcessWatch(std::uint32_t pid)
    : pid_(pid), handle_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)) {}

ProcessWatch::~ProcessWatch() {
  if (handle_) CloseHandle(handle_);
}

bool ProcessWatch::ended(std::chrono::milliseconds wait) const {
  return WaitForSingleObject(handle_, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

bool ProcessWatch::released() const {
  return ended();
}

void ProcessWatch::end() const {
  if (handle_ && !ended()) TerminateProcess(handle_, 1);
}

}  // namespace corvel::test
