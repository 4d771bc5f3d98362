// The port of a row of the system's TCP tables: the low 16 bits of
// dwLocalPort in network byte order, whatever the upper 16 bits hold.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <gtest/gtest.h>

#include <vector>

#include "platform/socket.h"
#include "platform/win32/tcp_table_port.h"

namespace corvel::platform {
namespace {

struct PortCase {
  DWORD field;
  std::uint16_t port;
};

TEST(TcpTablePort, IsTheLowHalfInNetworkByteOrder) {
  const PortCase cases[] = {
      {0x0000901F, 8080},  // 0x1F90, its bytes swapped
      {0xABCD901F, 8080},  // the same with the upper half set
      {0xFFFF2622, 8742}, {0x00005000, 80}, {0x12340000, 0}, {0x0000FFFF, 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(table_port(c.field), c.port) << std::hex << c.field;
}

// Our own listening socket's row in the system's table carries our port.
TEST(TcpTablePort, FindsOurOwnListenerInTheSystemsTable) {
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  auto port = local_port(*listener);
  ASSERT_TRUE(port);
  DWORD size = 0;
  std::vector<std::byte> table(1);
  for (int tries = 0; tries < 5; ++tries) {
    DWORD status =
        GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (status == NO_ERROR) break;
    ASSERT_EQ(status, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    table.resize(size);
  }
  const auto* rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  bool found = false;
  for (DWORD i = 0; i < rows->dwNumEntries; ++i)
    found |= table_port(rows->table[i].dwLocalPort) == *port &&
             rows->table[i].dwLocalAddr == htonl(INADDR_LOOPBACK);
  EXPECT_TRUE(found) << *port;
}

}  // namespace
}  // namespace corvel::platform
