#include "support/backend_tree.h"

#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "backend/launch.h"
#include "support/file_text.h"
#include "support/linux/tree_script.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path install(const fs::path& folder, const std::string& script) {
  const fs::path exe = folder / "backend" / "velkin-backend";
  fs::create_directories(exe.parent_path());
  std::ofstream(exe) << script;
  fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  return exe;
}

// Waits (boundedly) until `path` holds a whole line and returns its number.
std::uint32_t read_pid_file(const fs::path& path) {
  for (int i = 0; i < 1000; ++i) {
    std::string text = read_file(path);
    if (!text.empty() && text.back() == '\n') return static_cast<std::uint32_t>(std::stoul(text));
    std::this_thread::sleep_for(10ms);
  }
  return 0;
}

// The state letter of /proc/<pid>/stat, or 0 when there is no such process.
char process_state(std::uint32_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

}  // namespace

Result<BackendTree> launch_backend_tree(const fs::path& folder) {
  const fs::path exe = install(folder, kTreeScript);
  auto child = launch_backend(exe, kPortNeverListenedOn);
  if (!child) return std::unexpected(child.error());
  BackendTree tree{std::move(*child), read_pid_file(exe.parent_path() / "backend.pid"), {}};
  for (const char* name : {"child.pid", "session.pid", "orphan.pid"})
    tree.descendants.push_back(read_pid_file(exe.parent_path() / name));
  return tree;
}

Result<platform::ChildProcess> launch_ended_backend(const fs::path& folder) {
  const fs::path exe = install(folder, "#!/bin/sh\nexit 3\n");
  auto child = launch_backend(exe, kPortNeverListenedOn);
  if (!child) return std::unexpected(child.error());
  for (int i = 0; i < 1000 && process_state(child->id()) != 'Z'; ++i)
    std::this_thread::sleep_for(10ms);
  if (process_state(child->id()) != 'Z') return fail("the backend did not end by itself");
  return std::move(*child);
}

ProcessWatch::ProcessWatch(std::uint32_t pid) : pid_(pid) {}

ProcessWatch::~ProcessWatch() = default;

bool ProcessWatch::ended(std::chrono::milliseconds wait) const {
  // A reaped process is absent; a killed one whose parent has not reaped it
  // yet is a zombie. Either way it runs no more.
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const char state = process_state(pid_);
    if (state == 0 || state == 'Z') return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(10ms);
  }
}

bool ProcessWatch::released() const {
  return process_state(pid_) == 0;
}

void ProcessWatch::end() const {
  if (pid_ > 0 && !ended()) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

}  // namespace corvel::test
