// The stand-in backend as the shell and the end-to-end tests use it: a real
// process on a real port, driven by its environment switches.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../unit/loopback.h"
#include "backend/probe.h"
#include "support/file_text.h"
#include "support/stand_ins.h"
#include "support/temp_folder.h"

extern char** environ;

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::read_file;
using test::standin_backend;

// One GET over HTTP/1.0; the whole reply, or what came before an error.
std::string http_get(std::uint16_t port, const std::string& path) {
  auto socket = platform::connect_loopback(port);
  if (!socket) return {};
  test::send_text(
      *socket, "GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n");
  return test::read_all(*socket);
}

// The stand-in started with extra environment variables and its standard
// error in a file; killed and reaped (with any grandchild) at the end.
class Backend {
 public:
  Backend(std::vector<std::string> args, std::vector<std::string> env) {
    std::vector<std::string> argv_text{standin_backend().string()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text{"VELKIN_RECORD=" + record_file().string()};
    env_text.insert(env_text.end(), env.begin(), env.end());
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    spawn(argv_text, env_text);
  }
  ~Backend() {
    if (auto record = record_json(); record.is_object())
      if (int grandchild = record.value("grandchild_pid", 0); grandchild > 0)
        ::kill(grandchild, SIGKILL);
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  pid_t pid() const { return pid_; }
  fs::path record_file() const { return dir_ / "record.json"; }
  std::string stderr_text() const { return read_file(dir_ / "stderr.txt"); }
  nlohmann::json record_json() const {
    return nlohmann::json::parse(read_file(record_file()), nullptr, false);
  }
  int wait_exit() {
    int status = wait_status();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // The raw status waitpid gives.
  int wait_status() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }
  // Until it accepts connections, within a bound.
  bool wait_listening(std::uint16_t port) {
    for (int i = 0; i < 500; ++i) {
      if (platform::connect_loopback(port)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

 private:
  void spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string err = (dir_ / "stderr.txt").string();
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  test::TempFolder temp_{"corvel-standin-"};
  fs::path dir_ = temp_.path();
  pid_t pid_ = -1;
  bool reaped_ = false;
};

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::exists(standin_backend()))
        << "build the velkin-backend target first: " << standin_backend();
    auto port = test::free_port_block(1, 24000);
    ASSERT_TRUE(port);
    port_ = *port;
  }
  std::string port_text() const { return std::to_string(port_); }
  std::uint16_t port_ = 0;
};

bool refused_on(const char* address, std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address, &to.sin_addr);
  bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0;
  ::close(fd);
  return refused;
}

TEST_F(StandIn, AnswersHealthAndServesTheStartPageOnLoopbackOnly) {
  Backend backend({port_text()}, {});
  ASSERT_EQ(wait_until_ready(port_, {.limit = 10s, .pause = 50ms, .receive_timeout = 2s}),
            Readiness::ready);
  EXPECT_NE(http_get(port_, "/health").find("\r\n\r\nok"), std::string::npos);

  std::string page = http_get(port_, "/");
  EXPECT_NE(page.find(" 200 "), std::string::npos);
  EXPECT_NE(page.find("text/html; charset=utf-8"), std::string::npos);
  EXPECT_NE(page.find("<title>velkin"), std::string::npos);
  EXPECT_NE(page.find("background: #2a6f4e"), std::string::npos);
  EXPECT_NE(page.find("--sys-text-scale"), std::string::npos);
  EXPECT_NE(page.find("'velkin scale=' + value + ' dpr=' + dpr"), std::string::npos);

  EXPECT_EQ(backend.stderr_text(), "velkin-backend listening on 127.0.0.1:" + port_text() + "\n");
  EXPECT_TRUE(refused_on("127.0.0.2", port_)) << "listens beyond 127.0.0.1";

  auto record = backend.record_json();
  EXPECT_EQ(record["argv"], nlohmann::json({standin_backend().string(), port_text()}));
  EXPECT_EQ(record["cwd"], fs::current_path().string());
  EXPECT_EQ(record["pid"], backend.pid());
  EXPECT_FALSE(record.contains("grandchild_pid"));
}

TEST_F(StandIn, NeverReadyAnswers503) {
  Backend backend({port_text()}, {"VELKIN_NEVER_READY=1"});
  ASSERT_TRUE(backend.wait_listening(port_));
  EXPECT_EQ(http_get(port_, "/health").rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_EQ(wait_until_ready(port_, {.limit = 300ms, .pause = 50ms, .receive_timeout = 2s}),
            Readiness::timed_out);
}

TEST_F(StandIn, SlowStartAnswers503UntilItsTimeHasPassed) {
  Backend backend({port_text()}, {"VELKIN_SLOW_START=1.5"});
  ASSERT_TRUE(backend.wait_listening(port_));
  EXPECT_EQ(http_get(port_, "/health").rfind("HTTP/1.1 503 ", 0), 0u);
  EXPECT_EQ(wait_until_ready(port_, {.limit = 20s, .pause = 50ms, .receive_timeout = 2s}),
            Readiness::ready);
}

TEST_F(StandIn, ExitAtOnceEndsWithStatusZeroAfterRecording) {
  Backend backend({port_text()}, {"VELKIN_EXIT_AT_ONCE=1"});
  EXPECT_EQ(backend.wait_exit(), 0);
  EXPECT_EQ(backend.record_json()["pid"], backend.pid());
}

struct EndingCase {
  const char* name;
  std::vector<std::string> env;
  bool by_signal;
  int number;  // the exit code or the signal
};
void PrintTo(const EndingCase& c, std::ostream* os) {
  *os << c.name;
}

class StandInEnding : public StandIn, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(StandInEnding, EndsAsToldAfterRecordingWithoutListening) {
  const auto& c = GetParam();
  Backend backend({port_text()}, c.env);
  const int status = backend.wait_status();
  EXPECT_EQ(WIFSIGNALED(status), c.by_signal);
  EXPECT_EQ(c.by_signal ? WTERMSIG(status) : WEXITSTATUS(status), c.number);
  EXPECT_FALSE(c.by_signal && WCOREDUMP(status)) << "left a core file";
  EXPECT_EQ(backend.record_json()["pid"], backend.pid());
  EXPECT_TRUE(refused_on("127.0.0.1", port_));
}

INSTANTIATE_TEST_SUITE_P(
    Switches, StandInEnding,
    ::testing::Values(
        EndingCase{"exit_code_given", {"VELKIN_EXIT_AT_ONCE=1", "VELKIN_EXIT_CODE=3"}, false, 3},
        EndingCase{
            "exit_code_in_hex", {"VELKIN_EXIT_AT_ONCE=1", "VELKIN_EXIT_CODE=0x2a"}, false, 42},
        EndingCase{
            "exit_code_without_exit", {"VELKIN_EXIT_CODE=3", "VELKIN_EXIT_SIGNAL=9"}, true, 9},
        EndingCase{"signal_9", {"VELKIN_EXIT_SIGNAL=9"}, true, 9},
        EndingCase{"signal_11", {"VELKIN_EXIT_SIGNAL=11"}, true, 11}),
    [](const auto& info) { return std::string(info.param.name); });

int parent_of(pid_t pid) {
  std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  std::string state;
  int parent = -1;
  rest >> state >> parent;
  return parent;
}

TEST_F(StandIn, SpawnsALongLivedGrandchild) {
  Backend backend({port_text()}, {"VELKIN_SPAWN_GRANDCHILD=1"});
  ASSERT_TRUE(backend.wait_listening(port_));
  int grandchild = backend.record_json().value("grandchild_pid", 0);
  ASSERT_GT(grandchild, 0);
  EXPECT_EQ(parent_of(grandchild), backend.pid());
}

TEST_F(StandIn, PageDelayHoldsBackTheStartPage) {
  Backend backend({port_text()}, {"VELKIN_PAGE_DELAY=0.5"});
  ASSERT_TRUE(backend.wait_listening(port_));
  auto asked = std::chrono::steady_clock::now();
  std::string page = http_get(port_, "/");
  EXPECT_GE(std::chrono::steady_clock::now() - asked, 450ms);
  EXPECT_NE(page.find("<title>velkin"), std::string::npos);
}

TEST_F(StandIn, RefusesAnythingButOnePortArgument) {
  for (auto args : std::vector<std::vector<std::string>>{
           {}, {port_text(), port_text()}, {"0"}, {"65536"}, {"87x0"}, {"-1"}}) {
    Backend backend(args, {});
    EXPECT_EQ(backend.wait_exit(), 2) << ::testing::PrintToString(args);
  }
}

}  // namespace
}  // namespace corvel
