#include "platform/process.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "platform/os_error.h"

extern char** environ;

namespace corvel::platform {

struct ChildProcess::Native {
  pid_t pid = -1;
  bool reaped = false;
};

namespace {

constexpr int kTreeRounds = 5;
constexpr auto kPollPause = std::chrono::milliseconds(1);

struct ProcEntry {
  pid_t pid;
  pid_t parent;
  pid_t group;
};

// One line of /proc/<pid>/stat: "pid (comm) state ppid pgrp ...". The command
// name may hold blanks and parentheses, so parsing starts after the last ')'.
std::optional<ProcEntry> read_stat(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string line{std::istreambuf_iterator<char>(file), {}};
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
    if (error != std::errc() || end != name.data() + name.size()) continue;
    if (auto entry = read_stat(pid)) result.push_back(*entry);
  }
  closedir(dir);
  return result;
}

// The root, the members of its process group and all their descendants.
std::set<pid_t> process_tree(pid_t root) {
  auto table = all_processes();
  std::set<pid_t> tree{root};
  for (const auto& entry : table)
    if (entry.group == root) tree.insert(entry.pid);
  for (bool grown = true; grown;) {
    grown = false;
    for (const auto& entry : table)
      if (tree.contains(entry.parent) && tree.insert(entry.pid).second) grown = true;
  }
  return tree;
}

// Stops the tree until a fresh walk finds no one new: a stopped process
// cannot start another, so nothing escapes the kill that follows.
std::set<pid_t> freeze_tree(pid_t root) {
  std::set<pid_t> frozen;
  for (int round = 0; round < kTreeRounds; ++round) {
    killpg(root, SIGSTOP);
    bool grown = false;
    for (pid_t pid : process_tree(root))
      if (frozen.insert(pid).second) {
        kill(pid, SIGSTOP);
        grown = true;
      }
    if (!grown) break;
  }
  return frozen;
}

std::vector<char*> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// posix_spawn reports a failed chdir or exec as its result, so a program that
// cannot run is an error here rather than a child that exits with 127.
int spawn_in_group(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
                   const std::string& working_dir) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int error = posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
  if (error == 0) error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  if (error == 0) error = posix_spawnattr_setpgroup(&attributes, 0);
  if (error == 0) {
    auto argv = argv_of(program, args);
    error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return error;
}

}  // namespace

std::string_view executable_suffix() {
  return "";
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::move(other.native_);
  }
  return *this;
}
ChildProcess::~ChildProcess() {
  close();
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir) {
  auto native = std::make_unique<Native>();
  if (int error = spawn_in_group(native->pid, program.string(), args, working_dir.string()))
    return fail(os_error_text(error));
  return ChildProcess(std::move(native));
}

std::uint32_t ChildProcess::id() const {
  return native_ ? static_cast<std::uint32_t>(native_->pid) : 0;
}

bool ChildProcess::kill_tree() {
  if (!native_ || native_->reaped) return false;
  // The child is not reaped before this, so its pid (and its group's id)
  // still name it and nobody else.
  auto tree = freeze_tree(native_->pid);
  killpg(native_->pid, SIGKILL);
  for (pid_t pid : tree) kill(pid, SIGKILL);
  return kill(native_->pid, SIGKILL) == 0;
}

void ChildProcess::terminate() {
  if (native_ && !native_->reaped) kill(native_->pid, SIGKILL);
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  if (!native_) return false;
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!native_->reaped) {
    int status = 0;
    pid_t done = waitpid(native_->pid, &status, WNOHANG);
    if (done == native_->pid || (done < 0 && errno == ECHILD)) {
      native_->reaped = true;
      break;
    }
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollPause);
  }
  return true;
}

void ChildProcess::close() {
  native_.reset();
}

}  // namespace corvel::platform
