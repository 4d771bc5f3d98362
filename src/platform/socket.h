#pragma once
// IPv4 TCP sockets on the loopback interface, blocking, for the port choice
// and the readiness probe. Every socket is kept out of child processes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "result.h"

namespace corvel::platform {

// Owns one socket and closes it when it goes away.
class Socket {
 public:
  static constexpr std::uintptr_t invalid = ~std::uintptr_t{0};

  Socket() = default;
  explicit Socket(std::uintptr_t handle) : handle_(handle) {}
  Socket(Socket&& other) noexcept : handle_(other.release()) {}
  Socket& operator=(Socket&& other) noexcept {
    if (this != &other) {
      close();
      handle_ = other.release();
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() { close(); }

  bool is_open() const { return handle_ != invalid; }
  std::uintptr_t native() const { return handle_; }
  std::uintptr_t release() {
    std::uintptr_t handle = handle_;
    handle_ = invalid;
    return handle;
  }
  void close();  // per platform

 private:
  std::uintptr_t handle_ = invalid;
};

// A listening socket bound to 127.0.0.1:port; port 0 lets the system choose.
// No address-reuse option is set, so a port that any other socket holds
// counts as busy.
Result<Socket> listen_loopback(std::uint16_t port, int backlog = 16);

// Whether a server could listen on 127.0.0.1:port now (a socket is bound,
// set listening and closed at once). A port held only by connections that
// have closed and linger in TIME_WAIT counts as free, as Windows counts it;
// a live listener keeps it busy.
bool loopback_port_free(std::uint16_t port);

// The port a socket is bound to.
Result<std::uint16_t> local_port(const Socket& socket);

// Waits for the next connection on a listening socket.
Result<Socket> accept_connection(const Socket& listener);

// Connects to 127.0.0.1:port, blocking until the system accepts or refuses.
Result<Socket> connect_loopback(std::uint16_t port);

// One send call; returns how many bytes went out.
Result<std::size_t> send_some(const Socket& socket, std::string_view bytes);

// One receive that waits at most `timeout` for data to arrive (a wait for
// readability, then recv: Wine ignores SO_RCVTIMEO on blocking sockets).
// 0 means the peer closed the connection; the time running out is an error.
Result<std::size_t> receive_some(const Socket& socket, std::span<char> buffer,
                                 std::chrono::milliseconds timeout);

}  // namespace corvel::platform
