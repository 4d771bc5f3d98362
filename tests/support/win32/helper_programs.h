#pragma once
// The small programs of tests/windows/helpers/, built beside the tests
// (CORVEL_WIN_BUILD), and what they tell.

#include <windows.h>

#include <filesystem>
#include <utility>

namespace corvel::test {

// The helper program `name` (without .exe) in the build folder.
std::filesystem::path helper_program(const char* name);

// The helper `name` installed under `folder` as the backend, under a path
// with blanks and CJK.
std::filesystem::path install_helper(const std::filesystem::path& folder, const char* name);

// The process_tree helper's "<own pid> <leaf pid>" line, once it is there in
// full (the file may briefly be unreadable while the helper renames it into
// place); zeros when it never came.
std::pair<DWORD, DWORD> read_tree_pids(const std::filesystem::path& path);

}  // namespace corvel::test
