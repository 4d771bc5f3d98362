#include "logs/capped_file.h"

#include <utility>

namespace corvel::logs {

std::string cut_line(std::uintmax_t cap) {
  constexpr std::uintmax_t mib = 1024 * 1024;
  const std::string size = cap % mib == 0 && cap > 0 ? std::to_string(cap / mib) + " MiB"
                                                     : std::to_string(cap) + " bytes";
  return "[cut here: this run's log reached its limit of " + size + "]\n";
}

Result<std::unique_ptr<CappedFile>> CappedFile::create(const std::filesystem::path& file,
                                                       std::uintmax_t cap) {
  auto out = platform::LogFile::create(file);
  if (!out) return fail("cannot write " + file.string() + ": " + out.error().message);
  return std::make_unique<CappedFile>(std::move(*out), cap);
}

CappedFile::CappedFile(std::unique_ptr<platform::LogFile> out, std::uintmax_t cap)
    : out_(std::move(out)), cap_(cap) {}

void CappedFile::write(std::string_view text) {
  std::lock_guard hold(lock_);
  if (cut_) return;
  if (written_ + text.size() > cap_) {
    cut_ = true;
    (void)out_->write(cut_line(cap_));  // a log that cannot be written has no one to tell
  } else {
    (void)out_->write(text);
    written_ += text.size();
  }
}

}  // namespace corvel::logs
