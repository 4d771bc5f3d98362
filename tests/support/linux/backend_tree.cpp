#include "support/backend_tree.h"

#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "backend/launch.h"
#include "support/linux/process_files.h"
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

}  // namespace corvel::test
