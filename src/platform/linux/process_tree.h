#pragma once
// Finding and ending a process tree on Linux, shared by the shell's own stop
// and by the watchdog that ends the tree when the shell dies: members of a
// process group plus every descendant, found by walking /proc.

#include <sys/types.h>

#include <set>

namespace corvel::platform::process_tree {

// `root`, the members of process group `group`, and all their descendants.
std::set<pid_t> process_tree(pid_t root, pid_t group);

// Stops the tree until a fresh walk finds no one new: a stopped process
// cannot start another, so nothing escapes the kill that follows. `spare`
// (the caller itself, when it belongs to the group) is left running.
std::set<pid_t> freeze_tree(pid_t root, pid_t group, pid_t spare = 0);

// SIGKILL to each of `tree` but `spare`, and to the group when the caller is
// not in it.
void kill_frozen(const std::set<pid_t>& tree, pid_t group, pid_t spare = 0);

}  // namespace corvel::platform::process_tree
