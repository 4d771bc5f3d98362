#include "support/backend_tree.h"

#include <windows.h>

#include "backend/launch.h"
#include "support/win32/helper_programs.h"

namespace corvel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

Result<BackendTree> launch_backend_tree(const fs::path& folder) {
  const fs::path exe = install_helper(folder, "process_tree");
  auto child = launch_backend(exe, kPortNeverListenedOn);
  if (!child) return std::unexpected(child.error());
  auto [own, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
  return BackendTree{std::move(*child), own, {leaf}};
}

Result<platform::ChildProcess> launch_ended_backend(const fs::path& folder) {
  SetEnvironmentVariableW(L"CORVEL_RECORD", (folder / "record.txt").c_str());
  const fs::path exe = install_helper(folder, "record_launch");
  auto child = launch_backend(exe, kPortNeverListenedOn);
  SetEnvironmentVariableW(L"CORVEL_RECORD", nullptr);
  if (!child) return std::unexpected(child.error());
  if (!ProcessWatch(child->id()).ended(30s)) return fail("the backend did not end by itself");
  return std::move(*child);
}

}  // namespace corvel::test
