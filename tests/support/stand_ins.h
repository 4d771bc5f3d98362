#pragma once
// The programs the tests start where a real child process is wanted: this
// test program listing no tests, which ends by itself at once with 0, and the
// stand-in backend from the stage, which runs until it is ended.

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/process.h"
#include "result.h"

namespace corvel::test {

inline Result<platform::ChildProcess> start_listing_no_tests() {
  auto dir = platform::executable_dir();
  if (!dir) return std::unexpected(dir.error());
  auto program = *dir / ("unit_tests" + std::string(platform::executable_suffix()));
  return platform::ChildProcess::spawn(program, {"--gtest_list_tests", "--gtest_filter=-*"}, *dir);
}

// Where the build stages the stand-in backend; empty when this program's
// folder is unknown.
inline std::filesystem::path standin_backend() {
  auto dir = platform::executable_dir();
  return dir ? *dir / "stage" / "backend" /
                   ("velkin-backend" + std::string(platform::executable_suffix()))
             : std::filesystem::path();
}

// The stand-in backend listening on `port`, started from its own folder.
inline Result<platform::ChildProcess> start_standin_backend(std::uint16_t port) {
  auto program = standin_backend();
  if (program.empty()) return fail("this program's folder is unknown");
  return platform::ChildProcess::spawn(program, {std::to_string(port)}, program.parent_path());
}

}  // namespace corvel::test
