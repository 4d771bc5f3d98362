// The backend as a real Windows child process: how it is started and how
// taskkill ends it with its descendants.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "../unit/fake_shell.h"
#include "../unit/run_together.h"
#include "backend/backend_state.h"
#include "backend/exit_check.h"
#include "backend/launch.h"
#include "backend/stop.h"
#include "platform/win32/wide.h"
#include "support/file_text.h"
#include "support/process_watch.h"
#include "support/temp_folder.h"
#include "support/win32/helper_programs.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::helper_program;
using test::read_tree_pids;

using corvel::test::read_file;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) result.push_back(line);
  return result;
}

// Wine 8's taskkill knows no "/T": it refuses the whole command line, ends
// nothing and exits with 1. What the shell then does is tested there instead.
bool under_wine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Points our stdout and stderr at one file while it lives.
class RedirectedOutput {
 public:
  explicit RedirectedOutput(const fs::path& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)),
        out_(GetStdHandle(STD_OUTPUT_HANDLE)),
        err_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_OUTPUT_HANDLE, file_);
    SetStdHandle(STD_ERROR_HANDLE, file_);
  }
  ~RedirectedOutput() {
    SetStdHandle(STD_OUTPUT_HANDLE, out_);
    SetStdHandle(STD_ERROR_HANDLE, err_);
    CloseHandle(file_);
  }

 private:
  HANDLE file_, out_, err_;
};

class ProcessFolder : public ::testing::Test {
 protected:
  // A helper installed as the backend under a path with blanks and CJK.
  fs::path install(const char* helper_name) { return test::install_helper(root_, helper_name); }
  test::TempFolder temp_{"corvel process "};
  fs::path root_ = temp_.path();
};

// ---- launch ----------------------------------------------------------------

class Launch : public ProcessFolder {
 protected:
  void SetUp() override {
    ProcessFolder::SetUp();
    record_ = root_ / "record.txt";
    SetEnvironmentVariableW(L"CORVEL_RECORD", record_.c_str());
    SetEnvironmentVariableW(L"CORVEL_INHERITED", L"值 with blanks, ü");
  }
  void TearDown() override {
    SetEnvironmentVariableW(L"CORVEL_RECORD", nullptr);
    SetEnvironmentVariableW(L"CORVEL_INHERITED", nullptr);
    ProcessFolder::TearDown();
  }
  fs::path record_;
};

TEST_F(Launch, CommandLineFolderEnvironmentAndNoConsole) {
  const fs::path exe = install("record_launch");
  ASSERT_NE(fs::current_path(), exe.parent_path());

  auto child = launch_backend(exe, 8710);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->wait_for_exit(30s));

  auto record = lines(read_file(record_));
  ASSERT_EQ(record.size(), 4u) << read_file(record_);
  EXPECT_EQ(record[0], "\"" + platform::to_utf8(exe.wstring()) + "\" 8710");
  EXPECT_EQ(record[1], platform::to_utf8(exe.parent_path().wstring()));
  EXPECT_EQ(record[2], "值 with blanks, ü");
  EXPECT_EQ(record[3], "no console window");
}

TEST_F(Launch, ReportsTheProcessId) {
  const fs::path exe = install("process_tree");
  auto child = launch_backend(exe, 8710);
  ASSERT_TRUE(child) << child.error().message;
  auto [own, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
  EXPECT_NE(own, 0u);
  EXPECT_EQ(child->id(), own);

  test::ProcessWatch(leaf).end();
  child->terminate();
  EXPECT_TRUE(child->wait_for_exit(30s));
}

// Our stderr here is a file handle that was not made inheritable.
TEST_F(Launch, SharesOurStandardError) {
  const fs::path exe = install("record_launch");
  const fs::path log = root_ / "stderr.log";
  HANDLE file = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_ERROR_HANDLE, file);

  auto child = launch_backend(exe, 8710);
  bool ended = child && child->wait_for_exit(30s);

  SetStdHandle(STD_ERROR_HANDLE, saved);
  CloseHandle(file);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(ended);
  EXPECT_EQ(read_file(log), "backend speaking\n");
}

// With a taker for its output, the child writes into our pipe instead, and
// our own stderr gets nothing from it directly.
TEST_F(Launch, OutputThroughThePipeReachesTheTaker) {
  const fs::path exe = install("record_launch");
  const fs::path log = root_ / "stderr.log";
  std::mutex lock;
  std::string taken;
  Result<platform::ChildProcess> child = fail("not started");
  {
    RedirectedOutput redirect(log);
    child = platform::ChildProcess::spawn(exe, {"8710"}, exe.parent_path(),
                                          [&](std::string_view chunk) {
                                            std::lock_guard hold(lock);
                                            taken.append(chunk);
                                          });
  }
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->wait_for_exit(30s));
  for (int i = 0; i < 500; ++i, std::this_thread::sleep_for(10ms)) {
    std::lock_guard hold(lock);
    if (taken.size() >= 17) break;
  }
  std::lock_guard hold(lock);
  EXPECT_EQ(taken, "backend speaking\n");
  EXPECT_EQ(read_file(log), "");
}

struct LaunchFailure {
  std::string name;
  std::optional<std::string> contents;  // nothing: no file at all
  std::string suffix;
};

class LaunchFails : public ProcessFolder, public ::testing::WithParamInterface<LaunchFailure> {};

TEST_P(LaunchFails, WithTheSystemsTextAndCode) {
  const fs::path exe = root_ / "backend" / "velkin-backend.exe";
  fs::create_directories(exe.parent_path());
  if (GetParam().contents) std::ofstream(exe) << *GetParam().contents;

  auto child = launch_backend(exe, 8710);

  ASSERT_FALSE(child) << "started pid " << child->id();
  const std::string& message = child.error().message;
  EXPECT_TRUE(message.ends_with(GetParam().suffix)) << message;
  EXPECT_GT(message.size(), GetParam().suffix.size() + 1) << "no system text: " << message;
}

INSTANTIATE_TEST_SUITE_P(Programs, LaunchFails,
                         ::testing::Values(LaunchFailure{"Missing", std::nullopt, " (os error 2)"},
                                           LaunchFailure{"NotAProgram", "just text\r\n",
                                                         " (os error 193)"}),
                         [](const auto& info) { return info.param.name; });

// ---- stop ------------------------------------------------------------------

class Stop : public ProcessFolder {
 protected:
  // Launches the tree helper as the backend, registers it and returns the
  // pids of the backend and the process it started.
  std::pair<DWORD, DWORD> start_tree() {
    const fs::path exe = install("process_tree");
    auto child = launch_backend(exe, 8710);
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return {};
    const DWORD backend = child->id();
    state_->slot.emplace(std::move(*child));
    EXPECT_TRUE(app_->state().manage(state_));
    auto [own, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
    EXPECT_EQ(own, backend);
    return {backend, leaf};
  }

  // taskkill /T ends the backend's child too (it may report before the
  // child has quite gone); where it cannot (Wine's knows no /T), the
  // backend's job takes it.
  static void expect_child_ended(const test::ProcessWatch& leaf_process) {
    EXPECT_TRUE(leaf_process.ended(10s));
    leaf_process.end();
  }

  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::shared_ptr<BackendState> state_ = std::make_shared<BackendState>();
};

TEST_F(Stop, TaskkillEndsTheBackendAndItsChild) {
  auto [backend, leaf] = start_tree();
  ASSERT_NE(leaf, 0u);
  test::ProcessWatch backend_process(backend), leaf_process(leaf);
  ASSERT_FALSE(backend_process.ended());
  ASSERT_FALSE(leaf_process.ended());
  const fs::path output = root_ / "output.txt";

  int kills = 0;
  platform::TreeEnding ending;
  {
    RedirectedOutput redirect(output);
    stop_backend_using(app_, [&](platform::ChildProcess& child) {
      ++kills;
      ending = child.kill_tree();
      return ending.ended;
    });
  }

  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(state_->slot.has_value());
  EXPECT_TRUE(backend_process.ended());
  expect_child_ended(leaf_process);
  // The tool ran once, writing into our own std streams.
  const std::string said = read_file(output);
  // Which way the tree went: Wine's taskkill refuses the command line and
  // the job ends both processes; Windows' ends them, and nothing is left.
  EXPECT_TRUE(ending.ended) << ending.how;
  if (under_wine()) {
    EXPECT_NE(said.find("Usage: taskkill"), std::string::npos) << said;
    // (Wine counts a console host of its own making in the job too)
    EXPECT_TRUE(ending.how.starts_with("taskkill exited with 1; the ") &&
                ending.how.ends_with(" processes left in its job were ended"))
        << ending.how;
  } else {
    EXPECT_NE(said.find(std::to_string(backend)), std::string::npos) << said;
    EXPECT_TRUE(ending.how.starts_with("taskkill exited with 0; ")) << ending.how;
  }
  EXPECT_TRUE(app_->log.entries().empty());
}

// The bare name "taskkill" must not pick up a program of that name from the
// current folder.
TEST_F(Stop, TaskkillIsNotTakenFromTheCurrentFolder) {
  auto [backend, leaf] = start_tree();
  ASSERT_NE(leaf, 0u);
  test::ProcessWatch backend_process(backend), leaf_process(leaf);
  const fs::path planted = root_ / "planted";
  fs::create_directories(planted);
  fs::copy_file(helper_program("record_launch"), planted / "taskkill.exe");
  SetEnvironmentVariableW(L"CORVEL_RECORD", (planted / "ran.txt").c_str());
  const fs::path saved = fs::current_path();
  fs::current_path(planted);

  stop_backend(app_);

  fs::current_path(saved);
  SetEnvironmentVariableW(L"CORVEL_RECORD", nullptr);
  EXPECT_FALSE(fs::exists(planted / "ran.txt"));
  EXPECT_TRUE(backend_process.ended());
  expect_child_ended(leaf_process);
}

// ---- the shell's own end -------------------------------------------------------

// ---- how it ended -----------------------------------------------------------

using platform::ExitStatus;

struct ExitCase {
  const char* name;
  const char* code_text;
  DWORD code;
};
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class Ended : public ProcessFolder, public ::testing::WithParamInterface<ExitCase> {};

// 259 is STILL_ACTIVE, which GetExitCodeProcess also gives while a process
// runs; the status codes are what a crash leaves.
TEST_P(Ended, ExitCodeOnceEnded) {
  auto child =
      platform::ChildProcess::spawn(helper_program("exit_with"), {GetParam().code_text}, root_);
  ASSERT_TRUE(child) << child.error().message;
  ASSERT_TRUE(child->wait_for_exit(30s));
  auto status = child->try_exit_status();
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(*status, (ExitStatus{ExitStatus::Kind::code, GetParam().code}));
}

INSTANTIATE_TEST_SUITE_P(Codes, Ended,
                         ::testing::Values(ExitCase{"code_0", "0", 0}, ExitCase{"code_1", "1", 1},
                                           ExitCase{"still_active", "259", 259},
                                           ExitCase{"access_violation", "0xC0000005", 0xC0000005},
                                           ExitCase{"stack_overrun", "0xC0000409", 0xC0000409}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessFolder, NoExitStatusWhileItRuns) {
  const fs::path exe = install("process_tree");
  auto child = launch_backend(exe, 8710);
  ASSERT_TRUE(child) << child.error().message;
  auto [own, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
  ASSERT_NE(leaf, 0u);
  auto running = child->try_exit_status();
  test::ProcessWatch(leaf).end();
  child->terminate();
  ASSERT_TRUE(running) << running.error().message;
  EXPECT_EQ(*running, std::nullopt);
  ASSERT_TRUE(child->wait_for_exit(30s));
  EXPECT_EQ(child->try_exit_status().value_or(std::nullopt),
            (ExitStatus{ExitStatus::Kind::code, 1}));
}

// The backend starts a child and then exits: the probe's look finds the end,
// and the stop that follows ends the child through the backend's job.
TEST_F(Stop, EarlyEndIsSeenAndTheStopEndsWhatItLeft) {
  SetEnvironmentVariableW(L"CORVEL_TREE_EXIT", L"0xC0000005");
  auto [backend, leaf] = start_tree();
  SetEnvironmentVariableW(L"CORVEL_TREE_EXIT", nullptr);
  ASSERT_NE(leaf, 0u);
  test::ProcessWatch leaf_process(leaf);

  std::optional<ExitStatus> seen;
  for (int i = 0; i < 3000 && !seen; ++i, std::this_thread::sleep_for(10ms))
    seen = backend_exit_status(app_);
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(*seen, (ExitStatus{ExitStatus::Kind::code, 0xC0000005}));
  EXPECT_FALSE(leaf_process.ended());

  stop_backend(app_);

  EXPECT_TRUE(leaf_process.ended(10s));
  leaf_process.end();
  EXPECT_EQ(backend_exit_status(app_), std::nullopt);
}

// launch_and_wait stands in for the shell: it launches the backend as the
// shell does and is then ended from outside, as a killed or crashed shell is.
class ShellEnded : public ProcessFolder {
 protected:
  Result<platform::ChildProcess> start_shell(const fs::path& backend) {
    return platform::ChildProcess::spawn(helper_program("launch_and_wait"),
                                         {platform::to_utf8(backend.wstring())}, root_);
  }
};

TEST_F(ShellEnded, BackendAndItsChildEndWithinASecond) {
  const fs::path exe = install("process_tree");
  auto shell = start_shell(exe);
  ASSERT_TRUE(shell) << shell.error().message;
  auto [backend, leaf] = read_tree_pids(exe.parent_path() / "tree.pid");
  ASSERT_NE(leaf, 0u);
  test::ProcessWatch backend_process(backend), leaf_process(leaf);
  ASSERT_FALSE(backend_process.ended());

  shell->terminate();
  ASSERT_TRUE(shell->wait_for_exit(10s));
  EXPECT_TRUE(backend_process.ended(1s));
  EXPECT_TRUE(leaf_process.ended(1s));
  leaf_process.end();
  backend_process.end();
}

TEST_F(ShellEnded, BackendGetsTheEnvironmentAsTheShellFoundIt) {
  const fs::path exe = install("record_launch");
  const fs::path record = root_ / "record.txt";
  SetEnvironmentVariableW(L"CORVEL_RECORD", record.c_str());
  SetEnvironmentVariableW(L"CORVEL_INHERITED", L"值 with blanks, ü");
  auto shell = start_shell(exe);
  SetEnvironmentVariableW(L"CORVEL_RECORD", nullptr);
  SetEnvironmentVariableW(L"CORVEL_INHERITED", nullptr);
  ASSERT_TRUE(shell) << shell.error().message;
  for (int i = 0; i < 3000 && lines(read_file(record)).size() < 4; ++i)
    std::this_thread::sleep_for(10ms);
  shell->terminate();
  shell->wait_for_exit(10s);

  auto recorded = lines(read_file(record));
  ASSERT_EQ(recorded.size(), 4u) << read_file(record);
  EXPECT_EQ(recorded[2], "值 with blanks, ü");
}

}  // namespace
}  // namespace corvel
