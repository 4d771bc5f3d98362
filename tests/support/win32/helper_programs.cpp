#include "support/win32/helper_programs.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

#include "support/file_text.h"

namespace corvel::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

fs::path helper_program(const char* name) {
  const char* build = std::getenv("CORVEL_WIN_BUILD");
  return fs::path(build ? build : ".") / (std::string(name) + ".exe");
}

fs::path install_helper(const fs::path& folder, const char* helper_name) {
  fs::path exe = folder / "Program Files" / L"檀集" / "backend" / "velkin-backend.exe";
  fs::create_directories(exe.parent_path());
  fs::copy_file(helper_program(helper_name), exe, fs::copy_options::overwrite_existing);
  return exe;
}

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

}  // namespace corvel::test
