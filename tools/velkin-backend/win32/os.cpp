// httplib.h (through os.h) brings winsock2.h, which must come before windows.h.
#include "../os.h"

#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <string>

namespace velkin {

int own_pid() {
  return static_cast<int>(GetCurrentProcessId());
}

// Windows has no sleep program; the system's ping waits a second between
// echoes, without a window.
std::optional<int> spawn_grandchild() {
  std::wstring command = L"ping -n 100000 127.0.0.1";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                      nullptr, &startup, &process))
    return std::nullopt;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(process.dwProcessId);
}

// Windows has signals only inside its C runtime, which ends the program
// with its own code for each.
void end_by_signal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(125);
}

void set_listen_options(socket_t sock) {
  // SO_REUSEADDR on Windows would let us bind a port another program
  // listens on; exclusive use is what keeps it busy for us.
  BOOL yes = TRUE;
  setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
             sizeof yes);
}

}  // namespace velkin
