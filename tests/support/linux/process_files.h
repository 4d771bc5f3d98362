#pragma once
// What /proc and the tests' pid files say of a process.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

#include "support/file_text.h"

namespace corvel::test {

// The state letter of /proc/<pid>/stat, or 0 when there is no such process.
inline char process_state(std::uint32_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Waits (boundedly) until `path` holds a whole line and returns its number.
inline std::uint32_t read_pid_file(const std::filesystem::path& path) {
  for (int i = 0; i < 1000; ++i) {
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') return static_cast<std::uint32_t>(std::stoul(text));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 0;
}

}  // namespace corvel::test
