// The POSIX guard: an exclusive flock on the mark file and a Unix stream
// socket named after the endpoint class, both in a folder private to the
// user. A message is the tag (8 bytes) and the data's length (4 bytes), both
// little-endian, then the data; the endpoint answers with one byte, 1, once
// the receiver has returned.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <list>
#include <thread>

#include "platform/folders.h"
#include "platform/linux/private_folder.h"
#include "platform/linux/proc_file.h"
#include "platform/os_error.h"
#include "platform/single_instance.h"

namespace corvel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t header_size = 12;
// Far above any command line; a sender cuts its data to this.
constexpr std::size_t max_data = 1 << 20;
constexpr std::size_t max_connections = 32;
constexpr int backlog = 128;
// Connections taken from the backlog before the others are looked at again.
constexpr int accepts_per_round = backlog;
// How long one connection may take to deliver its message.
constexpr auto message_time_limit = 3s;
// How long a sender waits for the answer before it takes the message as
// delivered to an instance that is alive but busy.
constexpr auto answer_wait = 10s;
constexpr auto poll_pause = 50ms;
constexpr unsigned char answer_handled = 1;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

int milliseconds_until(Clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

std::optional<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

// --- the endpoint ------------------------------------------------------------

// One client's message as it arrives, with the time it has left.
struct Incoming {
  Fd fd;
  Clock::time_point deadline;
  std::vector<std::byte> bytes;
};

std::uint64_t read_le(const std::byte* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | std::to_integer<std::uint64_t>(bytes[i]);
  return value;
}

// Runs on its own thread, so a client that is slow, silent or hostile costs
// the event loop nothing; connections are served side by side, each with a
// time limit and a size bound. Ends when the stop pipe's write end closes.
class Endpoint {
 public:
  Endpoint(Fd listener, Fd stop, MessageReceiver receiver)
      : listener_(std::move(listener)), stop_(std::move(stop)), receiver_(std::move(receiver)) {}

  void run() {
    for (;;) {
      std::vector<pollfd> fds{{stop_.get(), POLLIN, 0}, {listener_.get(), POLLIN, 0}};
      constexpr std::size_t first_client = 2;
      for (auto& client : incoming_) fds.push_back({client.fd.get(), POLLIN, 0});

      int ready = ::poll(fds.data(), fds.size(), next_timeout());
      if (ready < 0 && errno != EINTR) return;
      if (fds[0].revents) return;
      auto client = incoming_.begin();
      for (std::size_t i = first_client; i < fds.size(); ++i) {
        auto current = client++;
        if (fds[i].revents && !serve(*current)) incoming_.erase(current);
      }
      if (fds[1].revents) accept_waiting();
      drop_late();
    }
  }

 private:
  int next_timeout() const {
    if (incoming_.empty()) return -1;
    auto soonest = std::min_element(incoming_.begin(), incoming_.end(),
                                    [](auto& a, auto& b) { return a.deadline < b.deadline; });
    return milliseconds_until(soonest->deadline);
  }

  // Empties the backlog, so that connections which say nothing cannot keep
  // a launch out of it. A launch sends its message as it connects, so it is
  // read here at once; past the bound the oldest connection, one that has
  // stayed silent, is let go.
  void accept_waiting() {
    for (int taken = 0; taken < accepts_per_round; ++taken) {
      Fd fd(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!fd) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // the backlog is empty (or the process is out of descriptors)
      }
      if (!same_user(fd.get())) continue;
      if (incoming_.size() >= max_connections) incoming_.pop_front();
      incoming_.push_back({std::move(fd), Clock::now() + message_time_limit, {}});
      if (!serve(incoming_.back())) incoming_.pop_back();
    }
  }

  // Reads what has arrived; false once the connection is done with.
  bool serve(Incoming& client) {
    std::array<std::byte, 16384> chunk;
    for (;;) {
      // Never past the message: what a client sends after it is not read.
      std::size_t wanted = header_size - std::min(header_size, client.bytes.size());
      if (wanted == 0)
        wanted = std::min(chunk.size(), header_size + data_size(client) - client.bytes.size());
      ssize_t n = ::recv(client.fd.get(), chunk.data(), wanted, 0);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      client.bytes.insert(client.bytes.end(), chunk.begin(), chunk.begin() + n);
      if (client.bytes.size() < header_size) continue;
      if (data_size(client) > max_data) return false;
      if (client.bytes.size() == header_size + data_size(client)) {
        deliver(client);
        return false;
      }
    }
  }

  static std::size_t data_size(const Incoming& client) {
    return static_cast<std::size_t>(read_le(client.bytes.data() + 8, 4));
  }

  void deliver(Incoming& client) {
    std::uint64_t tag = read_le(client.bytes.data(), 8);
    std::span<const std::byte> data(client.bytes.data() + header_size, data_size(client));
    try {
      receiver_(tag, data);
    } catch (...) {
      // The receiver's failure is its own; the sender still gets its answer.
    }
    ::send(client.fd.get(), &answer_handled, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  }

  void drop_late() {
    auto now = Clock::now();
    incoming_.remove_if([now](const Incoming& client) { return client.deadline <= now; });
  }

  Fd listener_;
  Fd stop_;
  MessageReceiver receiver_;
  std::list<Incoming> incoming_;
};

class PosixGuard : public InstanceGuard {
 public:
  explicit PosixGuard(Fd lock) : lock_(std::move(lock)) {}
  ~PosixGuard() override {
    // The name goes first, so that nobody reaches a socket that is closing;
    // then the endpoint's thread ends by itself, and the mark is released.
    if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
    stop_.reset();
    lock_.reset();
  }

  std::string open_endpoint(const std::filesystem::path& path, MessageReceiver receiver) {
    auto address = socket_address(path);
    if (!address) return "the socket path is too long: " + path.string();
    // Non-blocking: the endpoint takes connections until the backlog is empty.
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!listener) return "cannot create the socket: " + os_error_text(errno);
    // Whatever is left under the name is a crashed instance's: we hold the mark.
    ::unlink(path.c_str());
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) !=
            0 ||
        ::listen(listener.get(), backlog) != 0)
      return "cannot listen on " + path.string() + ": " + os_error_text(errno);
    socket_path_ = path;
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
      ::unlink(path.c_str());
      socket_path_.clear();
      return "cannot create a pipe: " + os_error_text(errno);
    }
    Fd stop_read(pipe_fds[0]);
    stop_ = Fd(pipe_fds[1]);
    auto endpoint =
        std::make_shared<Endpoint>(std::move(listener), std::move(stop_read), std::move(receiver));
    std::thread([endpoint] { endpoint->run(); }).detach();
    return {};
  }

 private:
  Fd lock_;
  Fd stop_;
  std::filesystem::path socket_path_;
};

// --- the sender --------------------------------------------------------------

// What became of one try to hand a message over: taken; not taken by an
// endpoint that is there (its backlog is full, or it closed on us unanswered:
// it is flooded, refused us, or is ending); or no endpoint at all.
enum class Delivery { handed_over, unserved, no_endpoint };

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
    pollfd waiting{fd, POLLOUT, 0};
    if (::poll(&waiting, 1, milliseconds_until(deadline)) == 0) return false;
  }
  return true;
}

std::string frame(OutgoingMessage message) {
  std::string_view data = message.data.substr(0, max_data);
  std::string bytes(header_size, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((message.tag >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((data.size() >> (8 * i)) & 0xFF);
  bytes += data;
  return bytes;
}

// Connects to the endpoint and hands the message over. One that is silent
// past the wait is alive but busy, and has the message.
Delivery deliver(const std::filesystem::path& path, OutgoingMessage message) {
  auto address = socket_address(path);
  if (!address) return Delivery::no_endpoint;
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return Delivery::no_endpoint;
  // A full backlog refuses at once (EAGAIN) rather than blocking; stale
  // files refuse with ECONNREFUSED.
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return errno == EAGAIN ? Delivery::unserved : Delivery::no_endpoint;
  if (!same_user(fd.get())) return Delivery::no_endpoint;
  auto deadline = Clock::now() + answer_wait;
  if (!send_all(fd.get(), frame(message), deadline)) return Delivery::unserved;
  for (;;) {
    pollfd waiting{fd.get(), POLLIN, 0};
    int ready = ::poll(&waiting, 1, milliseconds_until(deadline));
    if (ready == 0) return Delivery::handed_over;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return Delivery::unserved;
    }
    unsigned char answer = 0;
    ssize_t n = ::recv(fd.get(), &answer, 1, 0);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    return n == 1 && answer == answer_handled ? Delivery::handed_over : Delivery::unserved;
  }
}

// Where the guard's folder goes without a runtime folder: the user's cache
// folder ($XDG_CACHE_HOME when absolute, else ~/.cache), which other users
// cannot write in, unlike /tmp.
std::filesystem::path user_cache_folder() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache && cache[0] == '/') return cache;
  auto home = profile_dir();
  return home ? *home / ".cache" : std::filesystem::path();
}

// The locked mark file, or the errno of why not (EWOULDBLOCK: it is held).
std::expected<Fd, int> take_mark(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return std::unexpected(errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0)
    if (errno != EINTR) return std::unexpected(errno);
  return fd;
}

}  // namespace

Claim claim_instance(const InstanceNames& names, OutgoingMessage message, MessageReceiver receiver,
                     std::chrono::milliseconds endpoint_wait) {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  auto folder = private_folder(runtime ? runtime : "", user_cache_folder(), names.identifier);
  if (!folder)
    return OnItsOwn{"no private folder for the single-instance guard: " + folder.error().message};
  auto mark_path = *folder / names.mark;
  auto socket_path = *folder / names.endpoint_class;
  // Only what is ours is used: a folder that was once open may hold another
  // user's mark or socket.
  for (auto [path, type] : {std::pair{mark_path, S_IFREG}, std::pair{socket_path, S_IFSOCK}})
    if (auto claimed = claim_entry(path, type); !claimed)
      return OnItsOwn{"the single-instance guard's folder: " + claimed.error().message};

  auto give_up_at = Clock::now() + endpoint_wait;
  for (;;) {
    auto lock = take_mark(mark_path);
    if (lock) {
      auto guard = std::make_unique<PosixGuard>(std::move(*lock));
      std::string problem = guard->open_endpoint(socket_path, std::move(receiver));
      return FirstInstance{std::move(guard), std::move(problem)};
    }
    if (lock.error() != EWOULDBLOCK)
      return OnItsOwn{"cannot lock " + mark_path.string() + ": " + os_error_text(lock.error())};
    Delivery delivery = deliver(socket_path, message);
    if (delivery == Delivery::handed_over) return HandedOver{};
    if (Clock::now() >= give_up_at) {
      // The holder is alive: its endpoint is there. A second instance
      // beside it would be worse than a launch that does nothing.
      if (delivery == Delivery::unserved)
        return Unserved{"the running instance did not take the launch message in time"};
      return OnItsOwn{"a running instance holds the mark but has no endpoint"};
    }
    std::this_thread::sleep_for(poll_pause);
  }
}

std::vector<std::string> launch_arguments() {
  const std::string all = read_proc_file("/proc/self/cmdline").value_or(std::string());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < all.size();) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

std::optional<std::string> current_directory() {
  std::error_code error;
  auto path = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return path.native();
}

}  // namespace corvel::platform
