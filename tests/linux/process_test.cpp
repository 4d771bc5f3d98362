// The backend as a real child process: how it is started and how it and its
// descendants are ended.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "../unit/fake_shell.h"
#include "../unit/run_together.h"
#include "backend/backend_state.h"
#include "backend/exit_check.h"
#include "backend/launch.h"
#include "backend/stop.h"
#include "platform/folders.h"
#include "support/file_text.h"
#include "support/linux/forked_child.h"
#include "support/linux/process_files.h"
#include "support/linux/tree_script.h"
#include "support/process_watch.h"
#include "support/temp_folder.h"

extern char** environ;

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using corvel::test::read_file;

void write_program(const fs::path& path, const std::string& text, fs::perms perms) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  fs::permissions(path, perms);
}

constexpr auto kExecutable = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;

using test::process_state;

// Whether the process runs no more (see ProcessWatch::ended).
bool gone(pid_t pid) {
  return test::ProcessWatch(pid).ended();
}

// Killed processes die a moment after the signal: waits (boundedly) for it.
bool ends(pid_t pid) {
  return test::ProcessWatch(pid).ended(5s);
}

// Our environment as /proc/<pid>/environ lists it.
std::string our_environment() {
  std::string text;
  for (char** entry = environ; *entry; ++entry) text += std::string(*entry) + '\0';
  return text;
}

std::vector<pid_t> joined_pids(pid_t first, const std::vector<pid_t>& rest) {
  std::vector<pid_t> all{first};
  all.insert(all.end(), rest.begin(), rest.end());
  return all;
}

class ProcessFolder : public ::testing::Test {
 protected:
  test::TempFolder temp_{"corvel process "};
  fs::path root_ = temp_.path();
};

// ---- launch ----------------------------------------------------------------

class Launch : public ProcessFolder {};

// A copy of sleep(1) as the backend: launched with port 8710 it stays alive
// long enough for its command line, folder and environment to be read.
TEST_F(Launch, StartsTheProgramWithThePortInItsOwnFolderAndOurEnvironment) {
  const fs::path exe = root_ / "Program Files" / "檀集" / "backend" / "velkin-backend";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe);
  ASSERT_NE(fs::current_path(), exe.parent_path());
  setenv("CORVEL_INHERITED", "a value with blanks, ü and =", 1);

  auto child = launch_backend(exe, 8710);
  ASSERT_TRUE(child) << child.error().message;
  const auto proc = "/proc/" + std::to_string(child->id());
  // The new image fills in its command line a moment after the spawn returns.
  for (int i = 0; i < 500 && read_file(proc + "/cmdline").empty(); ++i)
    std::this_thread::sleep_for(10ms);

  EXPECT_EQ(read_file(proc + "/cmdline"), exe.string() + '\0' + "8710" + '\0');
  EXPECT_EQ(fs::read_symlink(proc + "/cwd"), exe.parent_path());
  EXPECT_EQ(read_file(proc + "/environ"), our_environment());
  // It is in the process group of its watchdog, which waits on a pipe
  // from us with its output going nowhere.
  const pid_t watchdog = getpgid(static_cast<pid_t>(child->id()));
  const auto watchdog_proc = "/proc/" + std::to_string(watchdog);
  // The shell starts the watchdog from its own folder; a copy is beside this program.
  auto own_folder = platform::executable_dir();
  ASSERT_TRUE(own_folder);
  EXPECT_EQ(read_file(watchdog_proc + "/cmdline"), (*own_folder / "corvel-watchdog").string() +
                                                       '\0' + "--end-group-when-shell-goes" + '\0');
  EXPECT_EQ(getpgid(watchdog), watchdog);
  EXPECT_TRUE(fs::read_symlink(watchdog_proc + "/fd/0").string().starts_with("pipe:"));
  EXPECT_EQ(fs::read_symlink(watchdog_proc + "/fd/2"), "/dev/null");

  child->terminate();
  EXPECT_TRUE(child->wait_for_exit(10s));
  unsetenv("CORVEL_INHERITED");
}

TEST_F(Launch, PortIsWrittenInPlainDecimal) {
  const fs::path exe = root_ / "backend" / "velkin-backend";
  write_program(exe, "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$CORVEL_RECORD\"\n", kExecutable);
  setenv("CORVEL_RECORD", (root_ / "record").c_str(), 1);

  for (auto [port, text] : {std::pair{1, "1"}, {80, "80"}, {8710, "8710"}, {65535, "65535"}}) {
    auto child = launch_backend(exe, static_cast<std::uint16_t>(port));
    ASSERT_TRUE(child) << child.error().message;
    ASSERT_TRUE(child->wait_for_exit(10s));
    EXPECT_EQ(read_file(root_ / "record"), std::string("1|") + text + "|");
  }
  unsetenv("CORVEL_RECORD");
}

// The backend writes into whatever our stderr is: here a file.
TEST_F(Launch, SharesOurStandardError) {
  const fs::path exe = root_ / "backend" / "velkin-backend";
  write_program(exe, "#!/bin/sh\necho \"backend on $1\" >&2\n", kExecutable);
  const fs::path log = root_ / "stderr.log";
  int file = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(file, 0);
  int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  ::close(file);
  std::fputs("shell line\n", stderr);

  auto child = launch_backend(exe, 8711);
  bool ended = child && child->wait_for_exit(10s);

  dup2(saved, STDERR_FILENO);
  ::close(saved);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(ended);
  EXPECT_EQ(read_file(log), "shell line\nbackend on 8711\n");
}

struct LaunchFailure {
  std::string name;
  std::optional<std::string> contents;  // nothing: no file at all
  fs::perms perms;
  int code;
};

class LaunchFails : public ProcessFolder, public ::testing::WithParamInterface<LaunchFailure> {};

TEST_P(LaunchFails, WithTheSystemsTextAndCode) {
  const fs::path exe = root_ / "backend" / "velkin-backend";
  fs::create_directories(exe.parent_path());
  if (GetParam().contents) write_program(exe, *GetParam().contents, GetParam().perms);

  auto child = launch_backend(exe, 8710);

  ASSERT_FALSE(child) << "started pid " << child->id();
  EXPECT_EQ(child.error().message, std::string(std::strerror(GetParam().code)) + " (os error " +
                                       std::to_string(GetParam().code) + ")");
}

INSTANTIATE_TEST_SUITE_P(
    Programs, LaunchFails,
    ::testing::Values(LaunchFailure{"Missing", std::nullopt, fs::perms::none, ENOENT},
                      LaunchFailure{"NotExecutable", "#!/bin/sh\nexit 0\n",
                                    fs::perms::owner_read | fs::perms::owner_write, EACCES},
                      LaunchFailure{"NotAProgram", "just text\n", kExecutable, ENOEXEC},
                      LaunchFailure{"MissingInterpreter", "#!/no/such/shell\n", kExecutable,
                                    ENOENT}),
    [](const auto& info) { return info.param.name; });

// ---- stop ------------------------------------------------------------------

using test::kTreeScript;

class Stop : public ProcessFolder {
 protected:
  void SetUp() override {
    ProcessFolder::SetUp();
    exe_ = root_ / "backend" / "velkin-backend";
    write_program(exe_, kTreeScript, kExecutable);
  }

  // The pid the backend's script wrote to the file `name` beside it.
  pid_t pid_file(const char* name) const {
    return static_cast<pid_t>(test::read_pid_file(exe_.parent_path() / name));
  }

  // Launches the tree, registers it as the backend and returns every pid.
  std::vector<pid_t> start_tree() {
    auto child = launch_backend(exe_, 8710);
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return {};
    std::vector<pid_t> pids{static_cast<pid_t>(child->id())};
    state_->slot.emplace(std::move(*child));
    EXPECT_TRUE(app_->state().manage(state_));
    for (const char* name : {"backend.pid", "child.pid", "session.pid", "orphan.pid"})
      pids.push_back(pid_file(name));
    EXPECT_EQ(pids[0], pids[1]);
    for (pid_t pid : pids) EXPECT_FALSE(gone(pid)) << pid;
    started_ = pids;
    return pids;
  }

  // Whatever a failed test left running must not outlive it.
  void TearDown() override {
    for (pid_t pid : started_) test::ProcessWatch(pid).end();
    ProcessFolder::TearDown();
  }

  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::shared_ptr<BackendState> state_ = std::make_shared<BackendState>();
  fs::path exe_;
  std::vector<pid_t> started_;
};

// When the tree kill fails, the backend is ended directly.
TEST_F(Stop, FailedTreeKillStillEndsTheBackend) {
  auto pids = start_tree();
  ASSERT_EQ(pids.size(), 5u);

  stop_backend_using(app_, [](platform::ChildProcess&) { return false; });

  EXPECT_FALSE(state_->slot.has_value());
  EXPECT_EQ(process_state(pids[0]), 0);
  // Once the backend is released its watchdog ends what is left of its
  // process group; a descendant in a session of its own was found only
  // through the backend, and is left to the tree kill.
  EXPECT_TRUE(ends(pids[2])) << "child in the group";
  EXPECT_TRUE(ends(pids[4])) << "orphan in the group";
}

// ---- how it ended ---------------------------------------------------------------

using platform::ExitStatus;

struct EndCase {
  const char* name;
  const char* ending;  // the script's last line
  ExitStatus status;
};
void PrintTo(const EndCase& c, std::ostream* os) {
  *os << c.name;
}

class Ended : public Stop, public ::testing::WithParamInterface<EndCase> {
 protected:
  // Waits, boundedly, until the child is seen to have ended.
  static std::optional<ExitStatus> seen_ending(platform::ChildProcess& child) {
    for (int i = 0; i < 1000; ++i, std::this_thread::sleep_for(10ms)) {
      auto status = child.try_exit_status();
      if (!status) ADD_FAILURE() << status.error().message;
      if (!status || *status) return status.value_or(std::nullopt);
    }
    return std::nullopt;
  }
};

// The backend runs until the test leaves the file `go` in its folder.
TEST_P(Ended, SeenWithoutReapingAndKeptOnceReaped) {
  write_program(exe_,
                std::string("#!/bin/sh\nulimit -c 0\nwhile [ ! -e go ]; do sleep 0.02; done\n") +
                    GetParam().ending + "\n",
                kExecutable);
  auto child = launch_backend(exe_, 8710);
  ASSERT_TRUE(child) << child.error().message;
  const auto pid = static_cast<pid_t>(child->id());
  started_ = {pid};
  auto running = child->try_exit_status();
  ASSERT_TRUE(running) << running.error().message;
  EXPECT_FALSE(running->has_value());

  std::ofstream(exe_.parent_path() / "go") << "go\n";
  auto seen = seen_ending(*child);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, GetParam().status);
  // Looking reaps nothing: until the wait the pid is still the child's.
  EXPECT_EQ(process_state(pid), 'Z');
  EXPECT_EQ(child->try_exit_status().value_or(std::nullopt), seen);

  ASSERT_TRUE(child->wait_for_exit(10s));
  EXPECT_EQ(process_state(pid), 0);
  EXPECT_EQ(child->try_exit_status().value_or(std::nullopt), seen);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, Ended,
    ::testing::Values(EndCase{"exit_0", "exit 0", {ExitStatus::Kind::code, 0}},
                      EndCase{"exit_5", "exit 5", {ExitStatus::Kind::code, 5}},
                      EndCase{"exit_255", "exit 255", {ExitStatus::Kind::code, 255}},
                      EndCase{"sigkill", "kill -KILL $$", {ExitStatus::Kind::signal, 9}},
                      EndCase{"sigsegv", "kill -SEGV $$", {ExitStatus::Kind::signal, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

// A backend that starts descendants and then exits: the probe's look at it
// finds the end, and the stop that follows ends what it left behind.
constexpr const char* kEndingTreeScript = R"(#!/bin/sh
sleep 1000 &
echo $! > child.pid
sh -c 'sleep 1000 & echo $! > orphan.pid'
echo $$ > backend.pid
exit 4
)";

TEST_F(Stop, EarlyEndIsSeenAndTheStopEndsWhatItLeft) {
  write_program(exe_, kEndingTreeScript, kExecutable);
  auto child = launch_backend(exe_, 8710);
  ASSERT_TRUE(child) << child.error().message;
  const auto backend = static_cast<pid_t>(child->id());
  state_->slot.emplace(std::move(*child));
  ASSERT_TRUE(app_->state().manage(state_));
  std::vector<pid_t> left;
  for (const char* name : {"child.pid", "orphan.pid"}) left.push_back(pid_file(name));
  started_ = joined_pids(backend, left);

  std::optional<ExitStatus> seen;
  for (int i = 0; i < 1000 && !seen; ++i, std::this_thread::sleep_for(10ms))
    seen = backend_exit_status(app_);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, (ExitStatus{ExitStatus::Kind::code, 4}));
  EXPECT_EQ(process_state(backend), 'Z');
  for (pid_t pid : left) EXPECT_FALSE(gone(pid)) << pid;

  stop_backend(app_);

  EXPECT_EQ(process_state(backend), 0);
  for (pid_t pid : left) EXPECT_TRUE(ends(pid)) << pid;
  // Once stopped, the backend is no one's to report.
  EXPECT_EQ(backend_exit_status(app_), std::nullopt);
}

// ---- the shell's own end -------------------------------------------------------

class Survival : public Stop {};

// A stand-in for the shell that launches the tree and then dies at once by
// SIGKILL, as when a user kills it: nothing of ours runs after that.
TEST_F(Survival, TreeEndsWithinASecondWhenTheLauncherIsKilled) {
  test::ForkedChild launcher([this] {
    auto child = launch_backend(exe_, 8710);
    if (!child) return 1;
    for (const char* name : {"backend.pid", "child.pid", "session.pid", "orphan.pid"})
      pid_file(name);
    kill(getpid(), SIGKILL);
    return 0;
  });
  ASSERT_TRUE(launcher.started());
  std::vector<pid_t> pids;
  for (const char* name : {"backend.pid", "child.pid", "session.pid", "orphan.pid"})
    pids.push_back(pid_file(name));
  started_ = pids;
  const auto status = launcher.wait();
  ASSERT_TRUE(status);
  ASSERT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  const auto killed = std::chrono::steady_clock::now();

  for (pid_t pid : pids) {
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(ends(pid)) << pid;
  }
  EXPECT_LT(std::chrono::steady_clock::now() - killed, 1s);
}

// Dropping the record without a stop leaves the tree running, still tied to
// our end (which the fixture's process keeps open until it exits).
TEST_F(Survival, DroppedRecordLeavesTheTreeRunning) {
  auto pids = start_tree();
  ASSERT_EQ(pids.size(), 5u);
  state_->slot.reset();
  std::this_thread::sleep_for(200ms);
  for (pid_t pid : pids) EXPECT_FALSE(gone(pid)) << pid;
}

// ---- what the backend inherits ------------------------------------------------

class Inherit : public ProcessFolder {};

// What the child gets is checked in a process of its own: the kept
// environment stays with the process that kept it.
void launch_and_check_inheritance(const fs::path& exe) {
  // A descriptor some library opened without close-on-exec.
  int leaky = ::open("/dev/null", O_RDONLY);
  setenv("CORVEL_USER_SET", "1", 1);
  platform::keep_launch_environment();
  const std::string kept = our_environment();
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 1);  // set by the shell for itself
  setenv("CORVEL_USER_SET", "changed by the shell", 1);

  auto child = launch_backend(exe, 8710);
  if (!child || leaky < 3) std::_Exit(2);
  // Until the child has run the backend it is a copy of us (our descriptors
  // not yet closed), and for a moment while it starts its environment is not
  // readable yet: what it inherited is what it shows once it runs, so look
  // until it shows that or the time is up.
  const auto proc = "/proc/" + std::to_string(child->id());
  const fs::path backend = fs::canonical(exe);
  std::string descriptors, environment;
  bool running = false;
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    std::error_code error;
    running = fs::read_symlink(proc + "/exe", error) == backend;
    if (!running) continue;
    descriptors.clear();
    for (const auto& entry : fs::directory_iterator(proc + "/fd", error))
      descriptors += entry.path().filename().string() + " ";
    environment = read_file(proc + "/environ");
    if (descriptors == "0 1 2 " && environment == kept) break;
  }
  child->kill_tree();
  child->wait_for_exit(10s);
  if (!running) std::_Exit(3);
  if (descriptors != "0 1 2 ") {
    std::fprintf(stderr, "descriptors: %s\n", descriptors.c_str());
    std::_Exit(1);
  }
  if (environment != kept) {
    std::fprintf(stderr, "environment differs from the kept one\n");
    std::_Exit(1);
  }
  std::_Exit(0);
}

TEST_F(Inherit, OnlyTheStandardStreamsAndTheEnvironmentAsKept) {
  const fs::path exe = root_ / "backend" / "velkin-backend";
  fs::create_directories(exe.parent_path());
  fs::copy_file("/bin/sleep", exe);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(launch_and_check_inheritance(exe), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace corvel
