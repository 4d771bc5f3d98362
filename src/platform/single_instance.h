#pragma once
// How instances of the program find each other. The first launch holds a
// mark (Windows: a named mutex created owned; POSIX: an exclusive lock on a
// file) and an endpoint (a message window; a Unix stream socket) for as long
// as its guard lives. A later launch that finds the mark hands its launch
// message to the endpoint and is done.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvel::platform {

struct InstanceNames {
  std::string identifier;
  std::string mark;            // the mutex; the lock file
  std::string endpoint_class;  // the message window's class; the socket
  std::string endpoint_title;  // the message window's title
};

struct OutgoingMessage {
  std::uint64_t tag;
  std::string_view data;  // sent as it is, final zero byte included
};

// Called for every message that reaches the endpoint, with exactly the bytes
// the sender gave. Windows: on the thread that armed the guard, inside the
// message's handling. POSIX: on the endpoint's own thread. The sender's wait
// ends when it returns.
using MessageReceiver = std::function<void(std::uint64_t tag, std::span<const std::byte> data)>;

// Held by the first instance; releases the mark and the endpoint when it
// goes away, on the thread that armed it.
class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

// This launch is the first: it holds the guard. An endpoint that could not be
// set up leaves the instance unreachable but still marked; `problem` says why.
struct FirstInstance {
  std::unique_ptr<InstanceGuard> guard;
  std::string problem;
};
// A running instance took the message.
struct HandedOver {};
// The mark is held by a live instance whose endpoint is there but did not
// take the message in time (it is flooded, or refused it): this launch must
// not become a second instance and ends as after a hand-over.
struct Unserved {
  std::string reason;
};
// The mark is held (or cannot be checked) but no endpoint is there to take
// the message: this launch runs on its own, without a guard.
struct OnItsOwn {
  std::string reason;
};
using Claim = std::variant<FirstInstance, HandedOver, Unserved, OnItsOwn>;

// Takes the mark, or hands `message` to the instance that holds it. While the
// mark is held but the message is not taken, it is tried again for up to
// `endpoint_wait` (the holder may be between taking the mark and opening its
// endpoint, or busy); a mark released meanwhile is taken.
Claim claim_instance(const InstanceNames& names, OutgoingMessage message, MessageReceiver receiver,
                     std::chrono::milliseconds endpoint_wait);

// The process's arguments as the system reports them, program path first
// (Windows: UTF-8 from the wide command line; POSIX: the bytes as given).
std::vector<std::string> launch_arguments();

// The current directory (Windows: UTF-8; POSIX: the bytes); nothing when it
// cannot be determined or is not valid Unicode text.
std::optional<std::string> current_directory();

}  // namespace corvel::platform
