#pragma once
// A file size limit (RLIMIT_FSIZE) for the scope of one object: writes past
// it fail with EFBIG, as on a full disk, once SIGXFSZ is ignored; with the
// signal's default action the writing process dies in the write.

#include <sys/resource.h>

#include <csignal>

namespace corvel {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes, bool fail_writes = true) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = std::signal(SIGXFSZ, fail_writes ? SIG_IGN : SIG_DFL);
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

}  // namespace corvel
