#pragma once
// The test's side channel: a file of JSON lines that the test appends to
// while the program runs. Each complete new line is read once, on the
// message loop, every 50 ms.

#include <string>
#include <vector>

namespace corvel::webview2_double {

class CommandFile {
 public:
  explicit CommandFile(std::wstring path) : path_(std::move(path)) {}

  // The lines completed since the last call. A file that shrank was
  // replaced, and is read again from its start.
  std::vector<std::string> new_lines();

 private:
  std::wstring path_;
  long long offset_ = 0;
  std::string partial_;
};

// Starts reading the config's command file on the calling thread's loop;
// once per process.
void watch_command_file();

}  // namespace corvel::webview2_double
