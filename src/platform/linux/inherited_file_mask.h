#pragma once
// For the life of one object, the file mask this process was started with,
// for starting a program that is not ours to narrow (the backend, the
// browser). The mask is the process's: what another of our threads makes
// meanwhile without naming an access has the inherited mask too. Everything
// the shell itself writes names its access.

#include <sys/types.h>

namespace corvel::platform {

class InheritedFileMask {
 public:
  InheritedFileMask();
  ~InheritedFileMask();
  InheritedFileMask(const InheritedFileMask&) = delete;
  InheritedFileMask& operator=(const InheritedFileMask&) = delete;

 private:
  int inherited_;  // -1: never narrowed
  mode_t ours_ = 0;
};

}  // namespace corvel::platform
