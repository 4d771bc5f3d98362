#include "platform/private_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string_view>

#include "platform/linux/inherited_file_mask.h"
#include "platform/os_error.h"

namespace corvel::platform {
namespace {

constexpr mode_t private_mask = 077;

// The mask we were started with, once make_new_files_private has narrowed it.
std::atomic<int> inherited_mask{-1};

// Closes what is under `folder` (open, without following a link) to others.
void close_within(int folder) {
  DIR* listing = ::fdopendir(folder);
  if (!listing) return (void)::close(folder);
  while (dirent* entry = ::readdir(listing)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (info.st_uid != ::geteuid()) continue;
    if (S_ISREG(info.st_mode)) {
      ::fchmodat(folder, entry->d_name, info.st_mode & 07600, 0);
    } else if (S_ISDIR(info.st_mode)) {
      int inner = ::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (inner < 0) continue;
      ::fchmod(inner, 0700);
      close_within(inner);
    }
  }
  ::closedir(listing);  // closes `folder`
}

}  // namespace

void make_new_files_private() {
  mode_t was = ::umask(private_mask);
  int expected = -1;
  inherited_mask.compare_exchange_strong(expected, static_cast<int>(was));
}

// Before make_new_files_private the mask is the inherited one: nothing to do.
InheritedFileMask::InheritedFileMask() : inherited_(inherited_mask.load()) {
  if (inherited_ >= 0) ours_ = ::umask(static_cast<mode_t>(inherited_));
}

InheritedFileMask::~InheritedFileMask() {
  if (inherited_ >= 0) ::umask(ours_);
}

Result<> close_folder_to_others(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder.parent_path(), error);
  if (error) return fail(os_error_text(error.value()));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(last_os_error());
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_os_error());
  struct stat info {};
  if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid()) {
    ::close(fd);
    return fail(folder.string() + " is not a folder of this user");
  }
  if ((info.st_mode & 077) == 0) return (void)::close(fd), Result<>{};
  if (::fchmod(fd, 0700) != 0) {
    auto refused = std::unexpected(last_os_error());
    ::close(fd);
    return refused;
  }
  // Opened before it was closed: what an earlier run made inside is closed
  // now, once.
  close_within(fd);
  return {};
}

}  // namespace corvel::platform
