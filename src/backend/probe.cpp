#include "backend/probe.h"

#include <string>
#include <string_view>
#include <thread>

#include "platform/socket.h"
#include "text/utf8.h"

namespace corvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view success_marker = " 200 ";

std::string health_request(std::uint16_t port) {
  return "GET /health HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

bool send_all(const platform::Socket& socket, std::string_view bytes) {
  while (!bytes.empty()) {
    auto sent = platform::send_some(socket, bytes);
    if (!sent || *sent == 0) return false;
    bytes.remove_prefix(*sent);
  }
  return true;
}

// Reads until the peer closes, an error, or the receive time-out. The time-out
// bounds the whole read, not each receive: a server that trickles bytes must
// not hold the probe past its limit.
std::string read_reply(const platform::Socket& socket, Clock::time_point read_until) {
  std::string reply;
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(read_until - Clock::now());
    if (left.count() <= 0) return reply;
    auto received = platform::receive_some(socket, buffer, left);
    if (!received || *received == 0) return reply;
    reply.append(buffer, *received);
  }
}

bool attempt(std::uint16_t port, std::chrono::milliseconds receive_timeout) {
  auto socket = platform::connect_loopback(port);
  if (!socket) return false;
  const auto read_until = Clock::now() + receive_timeout;
  if (!send_all(*socket, health_request(port))) return false;
  return health_reply_ready(read_reply(*socket, read_until));
}

}  // namespace

bool health_reply_ready(std::string_view reply) {
  return is_valid_utf8(reply) && reply.find(success_marker) != std::string_view::npos;
}

Readiness wait_until_ready(std::uint16_t port, ProbeTiming timing, const ExitCheck& ended,
                           const AnswerCheck& ours) {
  const auto deadline = Clock::now() + timing.limit;
  for (;;) {
    // Before the deadline: a backend that has ended will never answer, and
    // saying how it ended beats blaming a slow start.
    if (ended)
      if (auto status = ended()) return {Readiness::exited, *status};
    if (Clock::now() >= deadline) return Readiness::timed_out;
    if (attempt(port, timing.receive_timeout) && (!ours || ours())) return Readiness::ready;
    std::this_thread::sleep_for(timing.pause);
  }
}

}  // namespace corvel
