// choose_port's last resort: when not even a socket can be opened, the first
// port of the range is the answer, busy or not.

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "backend/port.h"

namespace corvel {
namespace {

// Uses up every descriptor the process may open, for the scope's lifetime.
class NoDescriptorsLeft {
 public:
  NoDescriptorsLeft() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = 256;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
  }
  ~NoDescriptorsLeft() {
    for (int fd : held_) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &saved_);
  }

 private:
  rlimit saved_{};
  std::vector<int> held_;
};

TEST(ChoosePortWithoutSockets, FallsBackToTheFirstPort) {
  std::uint16_t with_preference = 0, without = 0;
  {
    NoDescriptorsLeft exhausted;
    with_preference = choose_port(40123);
    without = choose_port(std::nullopt);
  }
  EXPECT_EQ(with_preference, 40123);
  EXPECT_EQ(without, 8710);
}

}  // namespace
}  // namespace corvel
