#include "platform/socket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

// Winsock is started once per process, on first use, from whichever thread
// gets there first; it stays up until the process ends.
bool winsock_started() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

Error last_socket_error() {
  return Error{os_error_text(WSAGetLastError())};
}

SOCKET handle_of(const Socket& socket) {
  return static_cast<SOCKET>(socket.native());
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Not inheritable: a backend started while a socket is open must not hold
// the port or the connection.
Result<Socket> new_tcp_socket() {
  if (!winsock_started()) return fail(os_error_text(WSANOTINITIALISED));
  SOCKET s = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (s == INVALID_SOCKET) return std::unexpected(last_socket_error());
  return Socket(static_cast<std::uintptr_t>(s));
}

}  // namespace

void Socket::close() {
  if (!is_open()) return;
  ::closesocket(static_cast<SOCKET>(release()));
}

Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  sockaddr_in address = loopback(port);
  if (::bind(handle_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
          0 ||
      ::listen(handle_of(*socket), backlog) != 0)
    return std::unexpected(last_socket_error());
  return socket;
}

// Windows binds over TIME_WAIT connections by itself; SO_REUSEADDR would
// mean something else there (taking a port from a live listener).
bool loopback_port_free(std::uint16_t port) {
  return listen_loopback(port, 1).has_value();
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  int length = sizeof address;
  if (::getsockname(handle_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(last_socket_error());
  return ntohs(address.sin_port);
}

Result<Socket> accept_connection(const Socket& listener) {
  SOCKET s = ::accept(handle_of(listener), nullptr, nullptr);
  if (s == INVALID_SOCKET) return std::unexpected(last_socket_error());
  // Accepted sockets take the listener's attributes, inheritance included.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return Socket(static_cast<std::uintptr_t>(s));
}

Result<Socket> connect_loopback(std::uint16_t port) {
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  sockaddr_in address = loopback(port);
  if (::connect(handle_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
      0)
    return std::unexpected(last_socket_error());
  return socket;
}

Result<std::size_t> send_some(const Socket& socket, std::string_view bytes) {
  int size = static_cast<int>(std::min<std::size_t>(bytes.size(), INT_MAX));
  int n = ::send(handle_of(socket), bytes.data(), size, 0);
  if (n == SOCKET_ERROR) return std::unexpected(last_socket_error());
  return static_cast<std::size_t>(n);
}

Result<std::size_t> receive_some(const Socket& socket, std::span<char> buffer,
                                 std::chrono::milliseconds timeout) {
  const auto ms = std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX);
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle_of(socket), &readable);
  timeval wait{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
  int ready = ::select(0, &readable, nullptr, nullptr, &wait);
  if (ready == 0) return fail(os_error_text(WSAETIMEDOUT));
  if (ready == SOCKET_ERROR) return std::unexpected(last_socket_error());
  int size = static_cast<int>(std::min<std::size_t>(buffer.size(), INT_MAX));
  int n = ::recv(handle_of(socket), buffer.data(), size, 0);
  if (n == SOCKET_ERROR) return std::unexpected(last_socket_error());
  return static_cast<std::size_t>(n);
}

}  // namespace corvel::platform
