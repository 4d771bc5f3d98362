#pragma once
// A folder of one test's own under the system's temporary folder, named by a
// prefix and a random number, and removed with all it holds when the test is
// done: a test that fails half-way leaves nothing behind either.

#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace corvel::test {

class TempFolder {
 public:
  // `make`: false for tests of the code that makes the folder itself.
  explicit TempFolder(const std::filesystem::path& prefix, bool make = true) {
    std::filesystem::path name = prefix;
    name += std::to_string(std::random_device{}());
    path_ = std::filesystem::temp_directory_path() / name;
    if (make) std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace corvel::test
