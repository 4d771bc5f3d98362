#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "platform/folders.h"
#include "platform/linux/inherited_file_mask.h"
#include "platform/linux/launch_environment.h"
#include "platform/linux/process_tree.h"
#include "platform/os_error.h"

extern char** environ;

namespace corvel::platform {

struct ChildProcess::Native {
  pid_t pid = -1;
  bool reaped = false;
  // Kept when the reaping told how the child ended; asked for afterwards.
  std::optional<ExitStatus> exit_status;
  // The watchdog that ends the tree if we die first; the backend is a member
  // of the process group it leads. Absent when it could not be started: the
  // child then leads a group of its own.
  pid_t watchdog = -1;
  int watchdog_pipe = -1;  // our end; closing it sets the watchdog off

  pid_t group() const { return watchdog > 0 ? watchdog : pid; }
};

namespace {

constexpr auto kPollPause = std::chrono::milliseconds(1);
constexpr auto kWatchdogWait = std::chrono::seconds(1);
constexpr const char* kWatchdogName = "corvel-watchdog";
constexpr const char* kWatchdogMode = "--end-group-when-shell-goes";

std::vector<char*> pointers_to(const std::vector<std::string>& strings) {
  std::vector<char*> pointers;
  for (const auto& s : strings) pointers.push_back(const_cast<char*>(s.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

std::vector<std::string> argv_of(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Owns a posix_spawn set-up for one call.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int error = 0;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  void step(int result) {
    if (error == 0) error = result;
  }
  // Into process group `group`, or a new one it leads when 0.
  void in_group(pid_t group) {
    step(posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP));
    step(posix_spawnattr_setpgroup(&attributes, group));
  }
  // Descriptors that a library opened without close-on-exec stay with us.
  void only_standard_streams() { step(posix_spawn_file_actions_addclosefrom_np(&actions, 3)); }
  int spawn(pid_t& pid, const std::string& program, const std::vector<std::string>& argv,
            char* const* environment) {
    if (error != 0) return error;
    auto args = pointers_to(argv);
    InheritedFileMask inherited;  // the program's files are not ours to narrow
    return posix_spawn(&pid, program.c_str(), &actions, &attributes, args.data(), environment);
  }
};

// The watchdog beside our executable, leading a new process group, reading
// the pipe whose other end we keep; its output goes nowhere.
std::optional<std::pair<pid_t, int>> start_watchdog() {
  auto dir = executable_dir();
  if (!dir) return std::nullopt;
  const std::string program = (*dir / kWatchdogName).string();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  SpawnSetup setup;
  setup.step(posix_spawn_file_actions_adddup2(&setup.actions, ends[0], STDIN_FILENO));
  setup.step(
      posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0));
  setup.step(posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO));
  setup.only_standard_streams();
  setup.in_group(0);
  pid_t pid = -1;
  char* no_environment[] = {nullptr};
  int error = setup.spawn(pid, program, {program, kWatchdogMode}, no_environment);
  ::close(ends[0]);
  if (error != 0) {
    ::close(ends[1]);
    return std::nullopt;
  }
  return std::pair{pid, ends[1]};
}

// posix_spawn reports a failed chdir or exec as its result, so a program that
// cannot run is an error here rather than a child that exits with 127.
// `output`, when given, becomes the child's standard output and error.
int spawn_child(pid_t& pid, pid_t group, const std::string& program,
                const std::vector<std::string>& args, const std::string& working_dir,
                int output = -1) {
  SpawnSetup setup;
  setup.step(posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir.c_str()));
  if (output >= 0) {
    setup.step(posix_spawn_file_actions_adddup2(&setup.actions, output, STDOUT_FILENO));
    setup.step(posix_spawn_file_actions_adddup2(&setup.actions, output, STDERR_FILENO));
  }
  setup.only_standard_streams();
  setup.in_group(group);
  if (auto& kept = launch_environment()) {
    auto environment = pointers_to(*kept);
    return setup.spawn(pid, program, argv_of(program, args), environment.data());
  }
  return setup.spawn(pid, program, argv_of(program, args), environ);
}

ExitStatus exit_status_of(int wait_status) {
  if (WIFSIGNALED(wait_status))
    return {ExitStatus::Kind::signal, static_cast<std::uint32_t>(WTERMSIG(wait_status))};
  return {ExitStatus::Kind::code, static_cast<std::uint32_t>(WEXITSTATUS(wait_status))};
}

ExitStatus exit_status_of(const siginfo_t& info) {
  const bool by_signal = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
  return {by_signal ? ExitStatus::Kind::signal : ExitStatus::Kind::code,
          static_cast<std::uint32_t>(info.si_status)};
}

// Hands what comes through `pipe` to `output` until every writer has closed
// it (the child and whatever it started with the same streams).
void pass_on(int pipe, const OutputSink& output) {
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(pipe, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output(std::string_view(buffer, static_cast<size_t>(n)));
  }
  ::close(pipe);
}

// The pipe for a child's output and the thread that reads it; the write end
// goes to the child, ours is closed once it has it.
struct OutputPipe {
  int read_end = -1, write_end = -1;
  OutputPipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) std::tie(read_end, write_end) = std::tie(ends[0], ends[1]);
  }
  ~OutputPipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  // After the spawn: our write end goes, the reader takes the read end.
  void start_reading(OutputSink output) {
    ::close(std::exchange(write_end, -1));
    std::thread(pass_on, std::exchange(read_end, -1), std::move(output)).detach();
  }
};

// Reaps `pid` if it ends within `limit`; `ended` learns how, when we were
// the ones to reap it.
bool reap(pid_t pid, std::chrono::milliseconds limit, std::optional<ExitStatus>* ended = nullptr) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid && ended) *ended = exit_status_of(status);
    if (done == pid || (done < 0 && errno == ECHILD)) return true;
    if (done < 0 && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollPause);
  }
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
  return spawn(program, args, working_dir, {});
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir,
                                         OutputSink output) {
  std::optional<OutputPipe> pipe;
  if (output) {
    pipe.emplace();
    if (pipe->read_end < 0) return fail(os_error_text(errno));
  }
  const int output_end = pipe ? pipe->write_end : -1;
  auto native = std::make_unique<Native>();
  if (auto watchdog = start_watchdog())
    std::tie(native->watchdog, native->watchdog_pipe) = *watchdog;
  int error = spawn_child(native->pid, native->watchdog > 0 ? native->watchdog : 0,
                          program.string(), args, working_dir.string(), output_end);
  if (error == EPERM && native->watchdog > 0) {
    // Its group is gone (the watchdog died): start without one rather than
    // not at all, leading a group of its own.
    ::close(native->watchdog_pipe);
    reap(native->watchdog, kWatchdogWait);
    native->watchdog = -1;
    error = spawn_child(native->pid, 0, program.string(), args, working_dir.string(), output_end);
  }
  if (error != 0) {
    native->reaped = true;  // nothing to wait for: the watchdog may go
    ChildProcess failed(std::move(native));
    failed.close();
    return fail(os_error_text(error));
  }
  if (pipe) pipe->start_reading(std::move(output));
  return ChildProcess(std::move(native));
}

std::uint32_t ChildProcess::id() const {
  return native_ ? static_cast<std::uint32_t>(native_->pid) : 0;
}

std::vector<std::uint32_t> ChildProcess::tree_ids() const {
  if (!native_ || native_->reaped) return {};
  auto tree = process_tree::process_tree(native_->pid, native_->group());
  return {tree.begin(), tree.end()};
}

TreeEnding ChildProcess::kill_tree() {
  if (!native_ || native_->reaped) return {false, "it had been waited for already"};
  // The child is not reaped before this, nor the watchdog, so their pids
  // (and the group's id) still name them and nobody else. The watchdog is
  // part of the group and ends with it.
  const pid_t group = native_->group();
  process_tree::kill_frozen(process_tree::freeze_tree(native_->pid, group), group);
  if (kill(native_->pid, SIGKILL) != 0) return {false, "SIGKILL refused: " + os_error_text(errno)};
  return {true, "SIGKILL to its process tree"};
}

void ChildProcess::terminate() {
  if (native_ && !native_->reaped) kill(native_->pid, SIGKILL);
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  if (!native_) return false;
  if (!native_->reaped) native_->reaped = reap(native_->pid, limit, &native_->exit_status);
  return native_->reaped;
}

Result<std::optional<ExitStatus>> ChildProcess::try_exit_status() {
  if (!native_) return fail("no child process");
  if (native_->reaped) {
    if (native_->exit_status) return native_->exit_status;
    return fail("the child's end was not seen");
  }
  siginfo_t info{};
  // WNOWAIT looks without reaping: until wait_for_exit, the pid stays ours.
  int result = 0;
  do {
    result = waitid(P_PID, static_cast<id_t>(native_->pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (result != 0 && errno == EINTR);
  if (result != 0) return fail(os_error_text(errno));
  if (info.si_pid == 0) return std::nullopt;
  return exit_status_of(info);
}

Result<> ChildProcess::watch_end(std::function<void()> ended) {
  if (!native_ || native_->reaped) return fail("no child process to watch");
  // A pidfd names this very process even if its pid is reused later, and
  // becomes readable when it ends, without reaping it.
  const int pidfd = pidfd_open(native_->pid, 0);
  if (pidfd < 0) return fail(os_error_text(errno));
  try {
    std::thread([pidfd, ended = std::move(ended)] {
      pollfd entry{pidfd, POLLIN, 0};
      while (poll(&entry, 1, -1) < 0 && errno == EINTR) {
      }
      ::close(pidfd);
      ended();
    }).detach();
  } catch (const std::system_error& error) {
    ::close(pidfd);
    return fail(error.what());
  }
  return {};
}

void ChildProcess::close() {
  if (!native_) return;
  // A child that still runs keeps its watchdog armed (our end stays open
  // until we exit), so it still ends with us. Once it has ended, closing our
  // end lets the watchdog end whatever of the group is left, and itself.
  if (native_->watchdog > 0 && native_->reaped) {
    ::close(native_->watchdog_pipe);
    reap(native_->watchdog, kWatchdogWait);
  }
  native_.reset();
}

}  // namespace corvel::platform
