#include "support/backend_tree.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "backend/launch.h"
#include "support/file_text.h"

namespace corvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path helper(const char* name) {
  const char* build = std::getenv("CORVEL_WIN_BUILD");
  return fs::path(build ? build : ".") / (std::string(name) + ".exe");
}

// A helper program installed as the backend under a path with blanks and CJK.
fs::path install(const fs::path& folder, const char* helper_name) {
  fs::path exe = folder / "Program Files" / L"檀集" / "backend" / "velkin-backend.exe";
  fs::create_directories(exe.parent_path());
  fs::copy_file(helper(helper_name), exe, fs::copy_options::overwrite_existing);
  return exe;
}

// The helper's "<own pid> <leaf pid>" line, once it is there in full (the
// file may briefly be unreadable while the helper renames it into place).
std::pair<DWORD, DWORD> read_tree_pids(const fs::path& path) {
  for (int i = 0; i < 3000; ++i) {
    std::string text = read_file(path);
    if (text.ends_with("\n")) {
      DWORD own = 0, leaf = 0;
      std::istringstream(text) >> own >> leaf;
      return {own, leaf};
    }
    std::this_thread::sleep_for(10ms);
  }
  return {0, 0};
}

}  // namespace

Result<BackendTree> launch_backend_tree(const fs::path& folder) {
  const fs::path exe = install(folder, "process_tree");
  auto child = launch_backend(exe, 8710);
  if (!child) return std::unexpected(child.error());
  auto [own, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
  return BackendTree{std::move(*child), own, {leaf}};
}

Result<platform::ChildProcess> launch_ended_backend(const fs::path& folder) {
  SetEnvironmentVariableW(L"CORVEL_RECORD", (folder / "record.txt").c_str());
  const fs::path exe = install(folder, "record_launch");
  auto child = launch_backend(exe, 8710);
  SetEnvironmentVariableW(L"CORVEL_RECORD", nullptr);
  if (!child) return std::unexpected(child.error());
  if (!ProcessWatch(child->id()).ended(30s)) return fail("the backend did not end by itself");
  return std::move(*child);
}

ProcessWatch::ProcessWatch(std::uint32_t pid)
    : pid_(pid), handle_(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid)) {}

ProcessWatch::~ProcessWatch() {
  if (handle_) CloseHandle(handle_);
}

bool ProcessWatch::ended(std::chrono::milliseconds wait) const {
  return WaitForSingleObject(handle_, static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

bool ProcessWatch::released() const {
  return ended();
}

void ProcessWatch::end() const {
  if (handle_ && !ended()) TerminateProcess(handle_, 1);
}

}  // namespace corvel::test
