#include "platform/listener.h"

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <cstddef>
#include <cstring>
#include <filesystem>

#include "platform/win32/tcp_table_port.h"
#include "platform/win32/wide.h"

namespace corvel::platform {
namespace {

// The table of listening sockets of one address family, with the process
// holding each; it grows between the two calls when sockets are opened.
std::optional<std::vector<std::byte>> listener_table(ULONG family) {
  DWORD size = 0;
  std::vector<std::byte> table;
  for (int tries = 0; tries < 5; ++tries) {
    DWORD status = GetExtendedTcpTable(table.empty() ? nullptr : table.data(), &size, FALSE, family,
                                       TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (status == NO_ERROR) return table;
    if (status != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    table.resize(size);
  }
  return std::nullopt;
}

std::string program_name(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  wchar_t path[MAX_PATH];
  DWORD size = MAX_PATH;
  std::string name;
  if (QueryFullProcessImageNameW(process, 0, path, &size))
    name = to_utf8(std::filesystem::path(std::wstring(path, size)).filename().wstring());
  CloseHandle(process);
  return name;
}

// Process 0 holds no sockets: a system that names it names no holder (Wine's
// table does so for every socket).
Listener held_by(DWORD pid) {
  if (pid == 0) return Listener{};
  return Listener{pid, program_name(pid), false};
}

}  // namespace

// The system names the holder of every socket, so there is nothing to search
// and `search_first` goes unused.
Result<std::vector<Listener>> loopback_listeners(std::uint16_t port,
                                                 const std::vector<std::uint32_t>&) {
  auto table4 = listener_table(AF_INET);
  if (!table4) return fail("the system's table of TCP listeners cannot be read");
  std::vector<Listener> exact, any;
  const auto* rows4 = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table4->data());
  for (DWORD i = 0; !table4->empty() && i < rows4->dwNumEntries; ++i) {
    const auto& row = rows4->table[i];
    if (table_port(row.dwLocalPort) != port) continue;
    if (row.dwLocalAddr == htonl(INADDR_LOOPBACK)) exact.push_back(held_by(row.dwOwningPid));
    if (row.dwLocalAddr == htonl(INADDR_ANY)) any.push_back(held_by(row.dwOwningPid));
  }
  // A dual-stack socket on every IPv6 address also takes IPv4 connections.
  if (auto table6 = listener_table(AF_INET6); table6 && !table6->empty()) {
    const auto* rows6 = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table6->data());
    for (DWORD i = 0; i < rows6->dwNumEntries; ++i) {
      const auto& row = rows6->table[i];
      in6_addr address{};
      std::memcpy(&address, row.ucLocalAddr, sizeof address);
      if (table_port(row.dwLocalPort) == port && IN6_IS_ADDR_UNSPECIFIED(&address))
        any.push_back(held_by(row.dwOwningPid));
    }
  }
  return exact.empty() ? any : exact;
}

}  // namespace corvel::platform
