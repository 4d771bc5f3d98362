#pragma once
// Test helpers on 127.0.0.1 built on the platform's socket layer, so that the
// same tests run natively and under Wine.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace corvel::test {

// Listens on every port of first..first+count-1 it can; ports that some other
// socket already holds are busy all the same.
class BusyPorts {
 public:
  BusyPorts(unsigned first, unsigned count) : wanted_(count) {
    for (unsigned port = first; port < first + count && port <= 65535; ++port)
      if (auto socket = platform::listen_loopback(static_cast<std::uint16_t>(port)))
        sockets_.push_back(std::move(*socket));
  }

  // Whether every port is held here: a port another program holds may be
  // freed while the test runs (another test's backend ending).
  bool all_held() const { return sockets_.size() == wanted_; }

 private:
  std::size_t wanted_;
  std::vector<platform::Socket> sockets_;
};

inline bool port_is_free(unsigned port) {
  return platform::listen_loopback(static_cast<std::uint16_t>(port)).has_value();
}

// A block of `count` consecutive ports that are all free right now, searched
// between `from` and 30000, below the usual ephemeral ranges; nothing stays
// held. The search starts at a random place: tests run in parallel processes,
// which would otherwise all find the same block.
inline std::optional<std::uint16_t> free_port_block(unsigned count, unsigned from = 21000) {
  const unsigned span = 30000 - from - count;
  const unsigned start = std::random_device{}() % span;
  for (unsigned step = 0; step < span; step += count) {
    const unsigned first = from + (start + step) % span;
    std::vector<platform::Socket> held;
    for (unsigned port = first; port < first + count; ++port) {
      auto socket = platform::listen_loopback(static_cast<std::uint16_t>(port));
      if (!socket) break;
      held.push_back(std::move(*socket));
    }
    if (held.size() == count) return static_cast<std::uint16_t>(first);
  }
  return std::nullopt;
}

inline bool send_text(const platform::Socket& socket, std::string_view text) {
  while (!text.empty()) {
    auto sent = platform::send_some(socket, text);
    if (!sent || *sent == 0) return false;
    text.remove_prefix(*sent);
  }
  return true;
}

// Long enough for any peer in these tests; short enough that a broken one
// cannot hang the run.
inline constexpr std::chrono::milliseconds patience{20'000};

// Reads until the peer closes, an error or `timeout` without data.
inline std::string read_all(const platform::Socket& socket,
                            std::chrono::milliseconds timeout = patience) {
  std::string bytes;
  char buffer[4096];
  for (;;) {
    auto n = platform::receive_some(socket, buffer, timeout);
    if (!n || *n == 0) return bytes;
    bytes.append(buffer, *n);
  }
}

// Reads until the blank line that ends a request head; keeps every byte read.
inline std::string read_request_head(const platform::Socket& socket,
                                     std::chrono::milliseconds timeout = patience) {
  std::string bytes;
  char buffer[4096];
  while (bytes.find("\r\n\r\n") == std::string::npos) {
    auto n = platform::receive_some(socket, buffer, timeout);
    if (!n || *n == 0) break;
    bytes.append(buffer, *n);
  }
  return bytes;
}

// Serves connections one at a time on a system-assigned loopback port, each
// handed to `handler` and closed when it returns.
class LoopbackServer {
 public:
  using Handler = std::function<void(const platform::Socket&)>;

  explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {
    if (auto listener = platform::listen_loopback(0)) listener_ = std::move(*listener);
    if (auto port = platform::local_port(listener_)) port_ = *port;
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackServer() {
    stopping_ = true;
    (void)platform::connect_loopback(port_);  // wakes the blocked accept
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (listener_.is_open()) {
      auto connection = platform::accept_connection(listener_);
      if (stopping_ || !connection) return;
      ++connections_;
      handler_(*connection);
    }
  }

  Handler handler_;
  platform::Socket listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace corvel::test
