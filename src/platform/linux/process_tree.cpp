#include "platform/linux/process_tree.h"

#include <dirent.h>
#include <signal.h>

#include <charconv>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/proc_file.h"

namespace corvel::platform::process_tree {
namespace {

constexpr int kTreeRounds = 5;

struct ProcEntry {
  pid_t pid;
  pid_t parent;
  pid_t group;
};

// One line of /proc/<pid>/stat: "pid (comm) state ppid pgrp ...". The command
// name may hold blanks and parentheses, so parsing starts after the last ')'.
std::optional<ProcEntry> read_stat(pid_t pid) {
  // Any process of the machine may end while it is read.
  const std::string line =
      read_proc_file("/proc/" + std::to_string(pid) + "/stat").value_or(std::string());
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  char state = 0;
  ProcEntry entry{pid, 0, 0};
  if (!(rest >> state >> entry.parent >> entry.group)) return std::nullopt;
  return entry;
}

std::vector<ProcEntry> all_processes() {
  std::vector<ProcEntry> result;
  DIR* dir = opendir("/proc");
  if (!dir) return result;
  while (const dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    pid_t pid = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // Entries such as "self" are not processes: a name counts only when it is digits to its end.
    if (error != std::errc() || end != name.data() + name.size()) continue;
    // A process may exit after its name was listed; its stat then yields nothing and it is left
    // out.
    if (auto entry = read_stat(pid)) result.push_back(*entry);
  }
  closedir(dir);
  return result;
}

}  // namespace

std::set<pid_t> process_tree(pid_t root, pid_t group) {
  auto table = all_processes();
  std::set<pid_t> tree{root};
  for (const auto& entry : table)
    if (entry.group == group) tree.insert(entry.pid);
  // A pass can meet a child before its parent. With root 10 and the entries 30 (parent 20), 20
  // (parent 10), the first pass adds 20, the second 30, and the third adds nothing and ends the
  // loop.
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& entry : table)
      if (tree.contains(entry.parent) && tree.insert(entry.pid).second) grown = true;
  }
  return tree;
}

std::set<pid_t> freeze_tree(pid_t root, pid_t group, pid_t spare) {
  std::set<pid_t> frozen;
  for (int round = 0; round < kTreeRounds; ++round) {
    // With a spare set, a group-wide stop would halt the caller too, so members are then stopped
    // only one by one below.
    if (spare == 0) killpg(group, SIGSTOP);
    bool grown = false;
    for (pid_t pid : process_tree(root, group))
      if (pid != spare && frozen.insert(pid).second) {
        kill(pid, SIGSTOP);
        grown = true;
      }
    if (!grown) break;
  }
  return frozen;
}

void kill_frozen(const std::set<pid_t>& tree, pid_t group, pid_t spare) {
  if (spare == 0) killpg(group, SIGKILL);
  for (pid_t pid : tree)
    if (pid != spare) kill(pid, SIGKILL);
}

}  // namespace corvel::platform::process_tree
