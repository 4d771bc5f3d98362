#pragma once
// The port of a row of the system's TCP tables (MIB_TCPROW_OWNER_PID and its
// IPv6 twin): dwLocalPort holds it in its low 16 bits, in network byte order;
// what the upper 16 bits hold is not defined, and some systems leave them set.

#include <winsock2.h>

#include <cstdint>

namespace corvel::platform {

inline std::uint16_t table_port(DWORD field) {
  return ntohs(static_cast<u_short>(field & 0xFFFF));
}

}  // namespace corvel::platform
