// The POSIX single-instance transport on real locks and sockets: who becomes
// the first instance, how a message travels, and what the endpoint refuses.

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "instance/single_instance.h"
#include "platform/linux/private_folder.h"
#include "platform/single_instance.h"
#include "support/linux/forked_child.h"
#include "support/temp_folder.h"

namespace corvel::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Received {
  std::uint64_t tag;
  std::string data;
};

// What reached a receiver, in order, with a bounded wait for more.
class Inbox {
 public:
  // The callable holds a bare pointer to this Inbox, so the Inbox must outlive the guard or claim
  // that may still call it. The tests declare the inbox first, which makes the guard go first when
  // locals are destroyed in reverse order.
  MessageReceiver receiver() {
    return [this](std::uint64_t tag, std::span<const std::byte> data) {
      std::lock_guard lock(mutex_);
      // The bytes are copied by pointer and size, so zero bytes inside a message survive and
      // nothing refers to the span after the call returns.
      messages_.push_back(
          {tag, std::string(reinterpret_cast<const char*>(data.data()), data.size())});
      changed_.notify_all();
    };
  }
  // Hands out a copy made under the lock, so a test can examine it while the receiver may still
  // append from another thread.
  std::vector<Received> messages() {
    std::lock_guard lock(mutex_);
    return messages_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> messages_;
};

// Owns one descriptor, with -1 for none. Declaring the move constructor removes copying, so two
// objects cannot close the same descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  // The source is left with -1 and its destructor then closes nothing; std::vector<Fd> relies on
  // this when it moves its elements to grow.
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// Builds a message as it travels: 8 bytes of tag and 4 of length, both lowest byte first, then the
// data. Tag 1542 is 0x0606 and gives 06 06 followed by six zeros; length 5 gives 05 00 00 00. The
// length is a parameter of its own so that a header can announce something other than what follows
// it.
std::string frame(std::uint64_t tag, std::string_view data, std::uint32_t length) {
  std::string bytes(12, '\0');
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((tag >> (8 * i)) & 0xFF);
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return bytes + std::string(data);
}

// A failed connect is recorded as a test failure but does not stop the test, and the caller still
// gets the unconnected socket.
Fd connect_to(const fs::path& path) {
  Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, path.c_str());
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  return fd;
}

// Reads until the peer closes or `limit` passes; what came, and whether it closed.
std::pair<std::string, bool> read_to_end(int fd, std::chrono::milliseconds limit) {
  // Splits the limit into whole seconds and the rest in microseconds: 2500 ms becomes 2 s and
  // 500000 us. The socket option bounds a single recv, so the time starts again after bytes
  // arrive.
  timeval tv{static_cast<time_t>(limit.count() / 1000),
             static_cast<suseconds_t>(limit.count() % 1000 * 1000)};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  char buffer[256];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return {got, true};
    // A timeout and a reset both end here, so false means that no orderly end of stream was seen.
    // What came before it is still returned.
    if (n < 0) return {got, false};
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

class SingleInstanceTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    // Mode 0700 is what lets private_folder accept the runtime folder; at 0755 it falls back to
    // another one, as the PrivateFolder tests show.
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }

  // The data is passed on as a view, so its bytes must live until the call returns. A temporary
  // std::string in the argument list does.
  Claim claim(std::string_view data, MessageReceiver receiver,
              std::chrono::milliseconds wait = 2000ms) {
    return claim_instance(names_, {1542, data}, std::move(receiver), wait);
  }
  // Claims with nobody else there and moves the guard out of the result, so the instance lasts as
  // long as the caller keeps the guard. Any other outcome records a failure and returns null,
  // which is why callers assert the guard before going on.
  std::unique_ptr<InstanceGuard> arm(Inbox& inbox) {
    auto claimed = claim("", inbox.receiver());
    auto* first = std::get_if<FirstInstance>(&claimed);
    EXPECT_TRUE(first);
    if (!first) return nullptr;
    EXPECT_EQ(first->problem, "");
    return std::move(first->guard);
  }
  // Holds the mark as another process would: a lock on its own open file.
  Fd hold_mark() {
    // flock locks belong to the open file, not to the process, so a claim that opens the mark
    // again in this same process meets a real conflict. The lock ends when the returned Fd is
    // closed, so the caller has to keep it.
    Fd fd(::open((runtime_ / names_.mark).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    EXPECT_EQ(::flock(fd.get(), LOCK_EX | LOCK_NB), 0);
    return fd;
  }
  // Holds while the runtime folder is the one in use; tests that drop XDG_RUNTIME_DIR look under
  // fallback() instead.
  fs::path socket_path() const { return runtime_ / names_.endpoint_class; }

  test::TempFolder temp_{"corvel-si-"};
  fs::path runtime_ = temp_.path();
  InstanceNames names_ = instance_names("org.quandor.corvel");
};

TEST_F(SingleInstanceTransport, SecondClaimHandsItsExactBytesToTheFirst) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  EXPECT_TRUE(fs::is_socket(socket_path()));

  Inbox unused;
  // The count 9 takes in the literal's own final zero: six characters, the byte 0xFF, the written
  // zero and that one. A transport that treated the message as text or stopped at a zero would
  // lose part of it.
  const std::string payload("/d|a|b\xff\0", 9);
  auto second = claim(payload, unused.receiver());
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  // The sender's wait ends after the receiver has returned.
  auto messages = inbox.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tag, 1542u);
  EXPECT_EQ(messages[0].data, payload);
}

TEST_F(SingleInstanceTransport, ReleasedGuardLeavesTheNextLaunchFirst) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  // Dropping the guard has to both remove the socket file and free the mark, or the next claim
  // could not come out as FirstInstance.
  guard.reset();
  EXPECT_FALSE(fs::exists(socket_path()));
  auto next = claim("", inbox.receiver());
  EXPECT_TRUE(std::holds_alternative<FirstInstance>(next));
  EXPECT_TRUE(inbox.messages().empty());
}

// A crashed instance leaves its socket file behind; the lock died with it.
TEST_F(SingleInstanceTransport, StaleSocketFileDoesNotStopAStart) {
  {
    // Closing a bound Unix socket does not remove its file, so after this block the path exists
    // with nobody listening. A bind to the same path fails with EADDRINUSE while the file is
    // there.
    Fd stale(::socket(AF_UNIX, SOCK_STREAM, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(stale.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(stale.get(), 4), 0);
  }
  ASSERT_TRUE(fs::exists(socket_path()));
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  Inbox unused;
  EXPECT_TRUE(std::holds_alternative<HandedOver>(claim(std::string("x\0", 2), unused.receiver())));
  EXPECT_EQ(inbox.messages().size(), 1u);
}

TEST_F(SingleInstanceTransport, MarkHeldWithoutEndpointRunsOnItsOwnAfterTheWait) {
  auto mark = hold_mark();
  Inbox inbox;
  auto started = Clock::now();
  auto claimed = claim("", inbox.receiver(), 400ms);
  EXPECT_TRUE(std::holds_alternative<OnItsOwn>(claimed));
  // The clock starts before the claim, so slow scheduling can only lengthen the measured time and
  // the lower bound stays reliable.
  EXPECT_GE(Clock::now() - started, 400ms);
}

// The first instance has the mark and is still opening its endpoint: the
// launch waits for it instead of starting a second instance.
TEST_F(SingleInstanceTransport, EndpointThatAppearsDuringTheWaitTakesTheMessage) {
  auto mark = hold_mark();
  // Carries the received bytes back to the test. The thread reaches set_value even when accept or
  // recv gives up, so the get() at the end does not hang.
  std::promise<std::string> served;
  std::thread late_endpoint([&] {
    // The claim has a 5 s wait, so an endpoint that opens after 300 ms falls well inside it.
    std::this_thread::sleep_for(300ms);
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener.get(), 4);
    timeval limit{10, 0};  // accept and recv give up rather than hang the test
    ::setsockopt(listener.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    Fd client(::accept(listener.get(), nullptr, nullptr));
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string got;
    char buffer[64];
    // 12 header bytes plus 5 of data make 17. A stream may deliver them in pieces, so one recv is
    // not enough to count on, and the answer must not go out before the whole message is in.
    while (got.size() < 12 + 5) {
      ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::send(client.get(), "\x01", 1, MSG_NOSIGNAL);
    served.set_value(got);
  });
  Inbox unused;
  auto handed = claim(std::string("late\0", 5), unused.receiver(), 5000ms);
  late_endpoint.join();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(handed));
  // Comparing with a frame built by hand checks the header's layout on the wire as well as the
  // data.
  EXPECT_EQ(served.get_future().get(), frame(1542, std::string("late\0", 5), 5));
}

TEST_F(SingleInstanceTransport, MarkReleasedDuringTheWaitIsTaken) {
  auto mark = hold_mark();
  std::thread releaser([&] {
    std::this_thread::sleep_for(300ms);
    ::flock(mark.get(), LOCK_UN);
  });
  Inbox inbox;
  auto claimed = claim("", inbox.receiver(), 5000ms);
  // Joined before the assertion: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole process.
  releaser.join();
  ASSERT_TRUE(std::holds_alternative<FirstInstance>(claimed));
  EXPECT_TRUE(std::get<FirstInstance>(claimed).guard);
}

// A client that connects and says nothing is still waiting for its time limit
// while the next launch is served.
TEST_F(SingleInstanceTransport, SilentClientDoesNotHoldUpTheNextLaunch) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  auto silent = connect_to(socket_path());
  Inbox unused;
  EXPECT_TRUE(
      std::holds_alternative<HandedOver>(claim(std::string("next\0", 5), unused.receiver())));
  char byte;
  // With MSG_DONTWAIT, -1 and EAGAIN mean the connection is open with nothing to read. A return of
  // 0 would mean that the endpoint had already closed it.
  EXPECT_EQ(::recv(silent.get(), &byte, 1, MSG_DONTWAIT), -1)
      << "the silent client was dropped first";
  EXPECT_EQ(errno, EAGAIN);
  // Its limit ends it in the end, without a message.
  auto [got, closed] = read_to_end(silent.get(), 10s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");
  EXPECT_EQ(inbox.messages().size(), 1u);
}

// A same-user program holding many connections that say nothing: more than
// the endpoint serves side by side and than its backlog holds.
TEST_F(SingleInstanceTransport, FloodOfSilentConnectionsDoesNotKeepTheNextLaunchOut) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  std::vector<Fd> silent;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());
  // A full backlog refuses some at first; the program tries again for a
  // moment. Those it opens stay open and silent.
  for (auto until = Clock::now() + 500ms; silent.size() < 200 && Clock::now() < until;) {
    // Non-blocking, because connect on a Unix socket with a full backlog would otherwise block
    // until there is room; here it fails at once and the loop can retry. A socket that did not
    // connect is closed at the end of its round.
    Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
      silent.push_back(std::move(fd));
    else
      std::this_thread::sleep_for(1ms);
  }
  // With too few connections open, the claim below would pass without a real flood, so a weak
  // set-up counts as a failure.
  EXPECT_GE(silent.size(), 150u);

  Inbox unused;
  auto started = Clock::now();
  auto next = claim(std::string("next\0", 5), unused.receiver());
  EXPECT_TRUE(std::holds_alternative<HandedOver>(next)) << next.index();
  // Sooner than the silent ones' time limit (3 s) could make room.
  EXPECT_LT(Clock::now() - started, 2500ms) << "served only after silent clients timed out";
  auto messages = inbox.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].data, std::string("next\0", 5));
}

// The mark's holder is alive and its endpoint is there, but the message is
// not taken: the launch must not become a second instance.
TEST_F(SingleInstanceTransport, LaunchThatALiveEndpointDoesNotTakeEndsUnserved) {
  struct Case {
    const char* what;
    int backlog;
    // True: a thread accepts each waiting connection and drops it. False: nobody accepts, and idle
    // connections fill the queue.
    bool answer_by_closing;
  };
  for (const Case& c : {Case{"its backlog is full", 1, false},
                        Case{"it closes every connection unanswered", 16, true}}) {
    SCOPED_TRACE(c.what);
    auto mark = hold_mark();
    std::error_code ignored;
    // The second round finds the socket file the first one left, and bind would fail on it.
    fs::remove(socket_path(), ignored);
    Fd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener.get(), c.backlog), 0);
    std::vector<Fd> fillers;
    std::atomic<bool> done = false;
    std::thread closer;
    if (c.answer_by_closing) {
      closer = std::thread([&] {
        while (!done) {
          pollfd waiting{listener.get(), POLLIN, 0};
          // The temporary Fd closes the accepted connection at the end of the statement, so the
          // sender sees an end without an answer. The 20 ms limit on poll lets the loop notice
          // `done` soon after the claim returns.
          if (::poll(&waiting, 1, 20) == 1) Fd(::accept(listener.get(), nullptr, nullptr));
        }
      });
    } else {
      // Linux queues one connection more than the backlog on a Unix socket, so with a backlog of 1
      // two of these eight get in and the others fail with EAGAIN. The claim then finds no room.
      for (int i = 0; i < 8; ++i) {
        Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
          fillers.push_back(std::move(fd));
      }
    }
    Inbox inbox;
    auto claimed = claim(std::string("x\0", 2), inbox.receiver(), 400ms);
    // Must come before the join, since the closer loops until it sees this flag.
    done = true;
    if (closer.joinable()) closer.join();
    EXPECT_TRUE(std::holds_alternative<Unserved>(claimed)) << claimed.index();
    EXPECT_TRUE(inbox.messages().empty());
  }
}

TEST_F(SingleInstanceTransport, OversizedMessageIsRefusedUnread) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  auto client = connect_to(socket_path());
  // 1 << 20 is 1048576, so the header announces 1048577 bytes. No data follows it: the endpoint
  // has to decide from the length alone.
  std::string header = frame(1542, "", (1u << 20) + 1);
  ASSERT_EQ(::send(client.get(), header.data(), header.size(), MSG_NOSIGNAL), 12);
  auto [got, closed] = read_to_end(client.get(), 10s);
  EXPECT_TRUE(closed);
  EXPECT_EQ(got, "");
  EXPECT_TRUE(inbox.messages().empty());
}

TEST_F(SingleInstanceTransport, MessageIsReadToItsLengthAndAnsweredWithOne) {
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  auto client = connect_to(socket_path());
  // No zero byte inside the length, and bytes after it that are not read.
  std::string bytes = frame(77, "abc", 3) + "trailing";
  ASSERT_EQ(::send(client.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  // `closed` is not checked, because unread bytes at the peer's close can turn the end of stream
  // into a reset, which read_to_end reports as false.
  auto [got, closed] = read_to_end(client.get(), 10s);
  EXPECT_EQ(got, "\x01");
  auto messages = inbox.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].tag, 77u);
  EXPECT_EQ(messages[0].data, "abc");
}

TEST_F(SingleInstanceTransport, OtherUsersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  Inbox inbox;
  auto guard = arm(inbox);
  ASSERT_TRUE(guard);
  // Opened up so that the other user can reach the socket at all.
  ::chmod(runtime_.c_str(), 0755);
  ::chmod(socket_path().c_str(), 0777);
  // A well-formed message of 8 bytes, counting its final zero, so a refusal cannot be put down to
  // a bad header or length.
  std::string bytes = frame(1542, std::string("/x|evil\0", 8), 8);
  test::ForkedChild child([&] {
    if (::setuid(65534) != 0) return 10;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    // The connect has to succeed; stopped by file permissions, the child would never test how the
    // endpoint treats another user.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 11;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closed unanswered: an end of stream, or a reset for the unread bytes.
    char answer = 0;
    return ::recv(fd, &answer, 1, 0) == 1 ? 12 : 0;
  });
  ASSERT_TRUE(child.started());
  auto status = child.wait();
  ASSERT_TRUE(status);
  // The exit code below means something only after a normal exit, not when a signal ended the
  // child.
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << "10: setuid, 11: connect, 12: answered";
  EXPECT_TRUE(inbox.messages().empty());
}

// --- the folder ------------------------------------------------------------------

class PrivateFolder : public SingleInstanceTransport {
 protected:
  fs::path base() const { return runtime_ / "shared"; }
  fs::path fallback() const { return base() / "org.quandor.corvel-instance"; }
  void SetUp() override {
    // Goes first because it closes the runtime folder and sets XDG_RUNTIME_DIR; the tests here
    // then change one or the other.
    SingleInstanceTransport::SetUp();
    fs::create_directories(base());
  }
};

TEST_F(PrivateFolder, RuntimeFolderOfOursClosedToOthersIsUsed) {
  EXPECT_EQ(private_folder(runtime_.string(), base(), "org.quandor.corvel"), runtime_);
}

TEST_F(PrivateFolder, OpenOrRelativeRuntimeFolderFallsBackToAClosedFolderOfOurs) {
  // An empty path, a relative one, and an absolute one that the chmod has opened to others. From
  // the second round on the fallback folder already exists, so this also covers using it again.
  for (std::string runtime : {std::string(), std::string("relative/run"), runtime_.string()}) {
    ::chmod(runtime_.c_str(), 0755);
    auto folder = private_folder(runtime, base(), "org.quandor.corvel");
    ASSERT_TRUE(folder) << folder.error().message;
    EXPECT_EQ(*folder, fallback());
    struct stat info {};
    // lstat does not follow links, so a link in the folder's place would show up as itself. The
    // mask 0777 drops the file type: 040700 becomes 0700.
    ASSERT_EQ(::lstat(folder->c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(info.st_uid, ::geteuid());
  }
}

TEST_F(PrivateFolder, ExistingFallbackOpenToOthersIsClosed) {
  fs::create_directory(fallback());
  ::chmod(fallback().c_str(), 0777);
  // A fallback folder that is already ours is tightened and used, whereas a base open to others is
  // refused outright in the next test.
  auto folder = private_folder("", base(), "org.quandor.corvel");
  ASSERT_TRUE(folder);
  struct stat info {};
  ::lstat(folder->c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateFolder, BaseThatOthersMayWriteInIsRefused) {
  // As /tmp is: anyone could make the guard's folder there first.
  for (mode_t mode : {01777u, 0777u, 0775u}) {
    ::chmod(base().c_str(), mode);
    // The sticky bit in 01777 does not help, since it limits deleting and not creating; in 0775
    // write access for the group is already too much.
    EXPECT_FALSE(private_folder("", base(), "org.quandor.corvel")) << std::oct << mode;
  }
  // A relative runtime folder merely leads to the fallback, but a relative base leaves nowhere
  // else to go.
  EXPECT_FALSE(private_folder("", "relative/cache", "org.quandor.corvel"));
}

TEST_F(PrivateFolder, MissingBaseIsMadeClosed) {
  fs::remove(base());
  auto folder = private_folder("", base(), "org.quandor.corvel");
  ASSERT_TRUE(folder) << folder.error().message;
  struct stat info {};
  ASSERT_EQ(::lstat(base().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(PrivateFolder, PlantedLinkOrForeignFolderIsRefused) {
  fs::create_directory(runtime_ / "elsewhere");
  // The link's target is our own folder, so a check that followed the link would accept it. The
  // refusal has to come from looking at the link itself.
  fs::create_directory_symlink(runtime_ / "elsewhere", fallback());
  EXPECT_FALSE(private_folder("", base(), "org.quandor.corvel"));
  fs::remove(fallback());
  if (::geteuid() == 0) {
    fs::create_directory(fallback());
    ASSERT_EQ(::chown(fallback().c_str(), 65534, 65534), 0);
    EXPECT_FALSE(private_folder("", base(), "org.quandor.corvel"));
  }
}

// Without a runtime folder the guard lives in the user's own cache folder,
// where no other user can make anything first.
TEST_F(PrivateFolder, WithoutARuntimeFolderTheGuardLivesInTheUsersCacheFolder) {
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_CACHE_HOME", base().c_str(), 1);
  Inbox inbox;
  // The claim must run while XDG_CACHE_HOME is set; the variable is removed right after, so that
  // later tests in this process do not inherit it.
  auto guard = arm(inbox);
  ::unsetenv("XDG_CACHE_HOME");
  ASSERT_TRUE(guard);
  EXPECT_TRUE(fs::is_socket(fallback() / names_.endpoint_class));
  EXPECT_TRUE(fs::is_regular_file(fallback() / names_.mark));
  struct stat info {};
  ASSERT_EQ(::lstat(fallback().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// The folder was left open, and another user made the mark (held) and the
// socket in it: neither is used, so the guard stays on and launch messages
// reach this user's instance alone.
TEST_F(PrivateFolder, AnotherUsersMarkAndSocketInTheFolderAreNotUsed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  ::unsetenv("XDG_RUNTIME_DIR");
  ::setenv("XDG_CACHE_HOME", base().c_str(), 1);
  fs::create_directory(fallback());
  ::chmod(fallback().c_str(), 0777);
  ::chmod(runtime_.c_str(), 0755);
  // Lets the child report that its lock and socket are in place, so the claim does not run before
  // them.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  test::ForkedChild planter([&] {
    // The group goes first: once the user is no longer root, changing the group would be refused.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 10;
    int mark = ::open((fallback() / names_.mark).c_str(), O_RDWR | O_CREAT, 0666);
    if (mark < 0 || ::flock(mark, LOCK_EX) != 0) return 11;
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, (fallback() / names_.endpoint_class).c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0)
      return 12;
    ::chmod(address.sun_path, 0777);
    (void)!::write(ready[1], "r", 1);
    ::pause();
    return 0;
  });
  ASSERT_TRUE(planter.started());
  ::close(ready[1]);
  char got = 0;
  // The parent has closed its own write end, so if the child exits early this read returns 0 and
  // the assertion fails instead of hanging.
  ASSERT_EQ(::read(ready[0], &got, 1), 1) << "the other user could not plant its files";
  ::close(ready[0]);

  Inbox inbox;
  auto guard = arm(inbox);
  Inbox unused;
  auto second = claim(std::string("/d|x\0", 5), unused.receiver(), 400ms);
  ::unsetenv("XDG_CACHE_HOME");
  // The planter stays alive, holding its lock and listening, through both claims. Ending it
  // earlier would free the mark and make the test pass too easily.
  planter.end();
  ASSERT_TRUE(guard);
  EXPECT_TRUE(std::holds_alternative<HandedOver>(second));
  EXPECT_EQ(inbox.messages().size(), 1u);
  for (const auto& name : {names_.mark, names_.endpoint_class}) {
    struct stat info {};
    ASSERT_EQ(::lstat((fallback() / name).c_str(), &info), 0) << name;
    // The names are the same ones the other user planted, so finding our own user as owner shows
    // that both files were replaced.
    EXPECT_EQ(info.st_uid, ::geteuid()) << name;
    // The mask 077 keeps the bits of group and others: 0600 gives 0 and passes, while the planted
    // socket's 0777 would give 077.
    EXPECT_EQ(info.st_mode & 077, 0u) << name;
  }
}

}  // namespace
}  // namespace corvel::platform
