/*
 * Opens, accepts and uses blocking IPv4 TCP sockets on 127.0.0.1. A server goes from
 * listen_loopback to accept_connection, a client starts with connect_loopback, and both then move
 * bytes with send_some and receive_some. System failures come back as the Result's error, while
 * accepting, sending and receiving start again when a signal interrupts them.
 */
#include "platform/socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "platform/os_error.h"

namespace corvel::platform {
namespace {

int fd_of(const Socket& socket) {
  return static_cast<int>(socket.native());
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

Result<Socket> new_tcp_socket() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(last_os_error());
  return Socket(static_cast<std::uintptr_t>(fd));
}

}  // namespace

void Socket::close() {
  if (!is_open()) return;
  ::close(static_cast<int>(release()));
}

// Port 0 lets the system choose a free port, which local_port then reads back.
Result<Socket> listen_loopback(std::uint16_t port, int backlog) {
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  sockaddr_in address = loopback(port);
  if (::bind(fd_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd_of(*socket), backlog) != 0)
    return std::unexpected(last_os_error());
  return socket;
}

bool loopback_port_free(std::uint16_t port) {
  auto socket = new_tcp_socket();
  if (!socket) return false;
  // Linux refuses a bind over TIME_WAIT connections without this option (a
  // quick restart would then move the backend to another port, and so to
  // another web origin); with it a bind still fails on a live listener.
  int yes = 1;
  if (::setsockopt(fd_of(*socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0) return false;
  sockaddr_in address = loopback(port);
  // The probe goes on to listen because Linux can let two sockets with this option share a port
  // while neither listens. The answer holds only for the moment of the call.
  return ::bind(fd_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
         ::listen(fd_of(*socket), 1) == 0;
}

Result<std::uint16_t> local_port(const Socket& socket) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  if (::getsockname(fd_of(socket), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return std::unexpected(last_os_error());
  // The port is stored in network byte order: 8080 (0x1F90) would read as 36895 (0x901F) on a
  // little-endian machine without the swap.
  return ntohs(address.sin_port);
}

Result<Socket> accept_connection(const Socket& listener) {
  for (;;) {
    int fd = ::accept4(fd_of(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Socket(static_cast<std::uintptr_t>(fd));
    // ECONNABORTED concerns one client that left before it was accepted; the listener is still
    // good, so the next one is awaited.
    if (errno != EINTR && errno != ECONNABORTED) return std::unexpected(last_os_error());
  }
}

Result<Socket> connect_loopback(std::uint16_t port) {
  auto socket = new_tcp_socket();
  if (!socket) return socket;
  sockaddr_in address = loopback(port);
  if (::connect(fd_of(*socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return std::unexpected(last_os_error());
  return socket;
}

Result<std::size_t> send_some(const Socket& socket, std::string_view bytes) {
  for (;;) {
    // A peer that has gone away must not raise SIGPIPE in the shell.
    ssize_t n = ::send(fd_of(socket), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // May be less than was asked for; the caller has to send the rest.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

Result<std::size_t> receive_some(const Socket& socket, std::span<char> buffer,
                                 std::chrono::milliseconds timeout) {
  pollfd wait{fd_of(socket), POLLIN, 0};
  // poll takes an int and waits without end on a negative one, so -5 ms becomes 0, a check that
  // does not wait, and huge limits are cut to INT_MAX.
  const int ms =
      static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, INT_MAX));
  for (;;) {
    int ready = ::poll(&wait, 1, ms);
    // An error or hang-up also counts as ready; recv below then reports it.
    if (ready > 0) break;
    if (ready == 0) return fail(os_error_text(ETIMEDOUT));
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
  for (;;) {
    ssize_t n = ::recv(fd_of(socket), buffer.data(), buffer.size(), 0);
    // Zero is a result, not an error: the peer has finished sending, or the buffer was empty.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return std::unexpected(last_os_error());
  }
}

}  // namespace corvel::platform
