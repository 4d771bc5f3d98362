#include "command_file.h"

#include "commands.h"
#include "config.h"
#include "event_queue.h"
#include "webview2.h"

namespace corvel::webview2_double {
namespace {

constexpr int poll_ms = 50;

}  // namespace

std::vector<std::string> CommandFile::new_lines() {
  std::vector<std::string> lines;
  HANDLE file = CreateFileW(path_.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lines;
  LARGE_INTEGER size{};
  GetFileSizeEx(file, &size);
  if (size.QuadPart < offset_) {
    offset_ = 0;
    partial_.clear();
  }
  LARGE_INTEGER from{};
  from.QuadPart = offset_;
  SetFilePointerEx(file, from, nullptr, FILE_BEGIN);
  char chunk[8192];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    offset_ += got;
    partial_.append(chunk, got);
  }
  CloseHandle(file);
  for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
    std::string line = partial_.substr(0, end);
    partial_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

void watch_command_file() {
  static bool watching = false;
  if (watching || config().commands_path.empty()) return;
  watching = true;
  auto* file = new CommandFile(config().commands_path);
  EventQueue::here().every(poll_ms, [file] {
    for (const auto& line : file->new_lines()) run_command(line);
  });
}

}  // namespace corvel::webview2_double
