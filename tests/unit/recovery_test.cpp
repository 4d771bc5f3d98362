// A backend that ends while the main window shows it: the shell's page in
// its place, a restart on the user's word, back to where the window was.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_windows/main_window.h"
#include "backend/backend_state.h"
#include "backend/bring_up.h"
#include "backend/end_watch.h"
#include "backend/recovery_commands.h"
#include "backend/restart.h"
#include "backend/stop.h"
#include "backend/stopped_state.h"
#include "backend/system_steps.h"
#include "fake_shell.h"
#include "messages.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "shell/command_bridge.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using std::filesystem::path;
using testing::FakeApp;

constexpr const char* shown_address = "http://127.0.0.1:8710/notes/3?tab=a#top";
const std::string stopped_page_entry = "main.navigate app:backend_stopped.html";

// A real child that has ended by itself (with 0) and is not reaped yet, as
// a crashed backend is when its watch speaks.
platform::ChildProcess ended_child() {
  auto dir = platform::executable_dir();
  if (!dir) throw std::runtime_error(dir.error().message);
  auto child = platform::ChildProcess::spawn(
      *dir / ("unit_tests" + std::string(platform::executable_suffix())),
      {"--gtest_list_tests", "--gtest_filter=-*"}, *dir);
  if (!child) throw std::runtime_error(child.error().message);
  const auto until = std::chrono::steady_clock::now() + 60s;
  for (;;) {
    auto status = child->try_exit_status();
    if (status && *status) return std::move(*child);
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the child runs on");
    std::this_thread::sleep_for(10ms);
  }
}

// How the stand-in steps of a restart behave.
struct Script {
  bool found = true;
  bool old_port_free = true;
  std::string launch_error{};  // empty: the launch succeeds
  Readiness readiness = Readiness::ready;
};

class Recovery : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<testing::FakeWindow> main;
  std::shared_ptr<BackendState> backend = std::make_shared<BackendState>();
  std::vector<BackendEnded> watches;  // what each watch was told to call
  std::uint32_t first_pid = 0;
  Script script;
  std::string diagnostics;

  void SetUp() override {
    main = app->add_window(main_window_settings(8710));
    main->address = shown_address;
    backend->slot = ended_child();
    first_pid = backend->slot->id();
    app->state().manage(backend);
    supervise_backend(app, {"/opt/corvel", 8710}, steps(), ProbeTiming{});
  }

  void TearDown() override {
    std::lock_guard hold(backend->lock);
    if (backend->slot) backend->slot->wait_for_exit(30s);
  }

  // The stand-in steps of the restart: each logs itself and does what the
  // fixture's script says; the stop is the real one.
  class ScriptedSteps : public SystemSteps {
   public:
    explicit ScriptedSteps(Recovery& fixture) : fixture_(fixture), log_(fixture.app->log) {}

    std::optional<path> locate(const path& dir) override {
      log_.add("locate " + dir.generic_string());
      if (!fixture_.script.found) return std::nullopt;
      return dir / "backend" / "velkin-backend";
    }
    bool port_free(std::uint16_t port) override {
      log_.add("port_free " + std::to_string(port));
      return fixture_.script.old_port_free;
    }
    BackendConfig read_config() override {
      log_.add("profile");
      return BackendConfig{.path = {}, .object = std::nullopt, .preferred_port = 8710};
    }
    std::uint16_t choose_port(std::optional<std::uint16_t> preferred) override {
      log_.add("choose_port " + std::to_string(preferred.value_or(0)));
      return 8712;
    }
    Result<platform::ChildProcess> launch(const path&, std::uint16_t port) override {
      log_.add("launch " + std::to_string(port));
      if (!fixture_.script.launch_error.empty()) return fail(fixture_.script.launch_error);
      return ended_child();
    }
    Readiness wait_ready(const shell::AppHandle&, std::uint16_t port, const ProbeTiming&) override {
      log_.add("wait_ready " + std::to_string(port));
      return fixture_.script.readiness;
    }
    void stop(const shell::AppHandle& app) override {
      log_.add("stop");
      stop_backend(app);
    }
    Result<> watch(const shell::AppHandle&, BackendEnded ended) override {
      // Kept before it is logged: a test that waits for the entry may then
      // read the list.
      fixture_.watches.push_back(std::move(ended));
      log_.add("watch");
      return {};
    }

   private:
    Recovery& fixture_;
    testing::Log& log_;
  };

  std::shared_ptr<StartupSteps> steps() { return std::make_shared<ScriptedSteps>(*this); }

  // The end arrives through the watch the shell set up.
  void backend_ends(std::uint32_t pid) {
    ASSERT_FALSE(watches.empty());
    ::testing::internal::CaptureStderr();
    watches.back()(pid);
    diagnostics = ::testing::internal::GetCapturedStderr();
  }

  json state() { return recovery_state(*app->state().try_get<BackendState>()); }

  std::vector<std::string> entries_after(const std::string& entry) {
    auto all = app->log.entries();
    auto at = std::find(all.begin(), all.end(), entry);
    if (at == all.end()) return {};
    return {at + 1, all.end()};
  }

  void restart() {
    ::testing::internal::CaptureStderr();
    run_restart(app);
    diagnostics = ::testing::internal::GetCapturedStderr();
  }

  Result<json> call(std::string_view command) {
    static shell::GrantTable everything = [] {
      shell::GrantTable table;
      for (auto name : recovery_command_names)
        table[std::string(name)].push_back({shell::ContentKind::local, {}, {"main"}, {}});
      return table;
    }();
    shell::CommandBridge bridge{everything};
    for (auto& c : recovery_plugin()->commands()) bridge.add(c.name, c.handler);
    shell::Caller caller{shell::ContentKind::local, "", "main", "main"};
    return bridge.handle({caller, app}, {std::string(command), json::object()});
  }
};

TEST_F(Recovery, AnUnaskedEndShowsTheShellsPageInTheMainWindow) {
  EXPECT_EQ(app->log.entries(), std::vector<std::string>{"watch"});
  EXPECT_EQ(state(),
            (json{{"phase", "running"}, {"message", ""}, {"address", "http://127.0.0.1:8710/"}}));

  backend_ends(first_pid);

  EXPECT_EQ(diagnostics, "[corvel] 後端意外結束（結束代碼 0）\n");
  EXPECT_EQ(entries_after("watch"), std::vector<std::string>{stopped_page_entry});
  EXPECT_EQ(state(),
            (json{{"phase", "stopped"}, {"message", "後端程式意外停止了（結束代碼 0）。"}}));
  EXPECT_FALSE(backend->slot.has_value()) << "the ended backend is still registered";
  // The run goes on: a later launch is still allowed.
  EXPECT_FALSE(backend->closed);
}

TEST_F(Recovery, EndsTheShellAskedForChangeNothing) {
  struct Case {
    std::string name;
    std::function<void(const shell::AppHandle&, BackendState&)> before;
    std::uint32_t pid_offset;
  };
  const std::vector<Case> cases = {
      // The main window was closed: the stop closes the record, empties the slot.
      {"stopped", [](const shell::AppHandle& app, BackendState&) { stop_backend(app); }, 0},
      // The run is ending while the backend still runs.
      {"run_ending", [](const shell::AppHandle&, BackendState& state) { state.closed = true; }, 0},
      // A watch of a backend that is no longer the registered one.
      {"another_backend", [](const shell::AppHandle&, BackendState&) {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    app = std::make_shared<FakeApp>();
    backend = std::make_shared<BackendState>();
    watches.clear();
    SetUp();
    c.before(app, *backend);
    backend_ends(first_pid + c.pid_offset);
    EXPECT_EQ(diagnostics, "");
    EXPECT_EQ(app->log.entries(), std::vector<std::string>{"watch"});
    EXPECT_EQ(state()["phase"], "running");
  }
}

struct RestartCase {
  std::string name;
  Script script;
  std::vector<std::string> steps;  // logged from the restart to its end
  std::string message;             // empty on success
};
void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.name;
}

class Restart : public Recovery, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(Restart, StartsAgainAndGoesBackOrSaysWhyNot) {
  const auto& c = GetParam();
  backend_ends(first_pid);
  script = c.script;
  {
    // As the command leaves it; the restart itself runs here, not on a thread.
    auto record = app->state().try_get<BackendState>();
    std::lock_guard hold(record->lock);
    record->phase = BackendPhase::restarting;
  }
  restart();

  auto expected = c.steps;
  if (c.message.empty()) {
    EXPECT_EQ(state()["phase"], "running");
    EXPECT_EQ(diagnostics, "");
    ASSERT_TRUE(backend->slot.has_value()) << "the new backend is not registered";
  } else {
    const json failed = {{"phase", "failed"}, {"message", c.message}};
    EXPECT_EQ(state(), failed);
    EXPECT_EQ(diagnostics, "[corvel] " + c.message + "\n");
    expected.push_back("main.eval " + state_script(failed));
    EXPECT_FALSE(backend->slot.has_value()) << "a backend that failed is still registered";
  }
  EXPECT_EQ(entries_after(stopped_page_entry), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Restart,
    ::testing::Values(
        RestartCase{"same_port_while_free",
                    {},
                    {"locate /opt/corvel", "port_free 8710", "launch 8710", "wait_ready 8710",
                     std::string("main.navigate ") + shown_address, "watch"},
                    ""},
        RestartCase{
            "usual_choice_when_taken",
            {.old_port_free = false},
            {"locate /opt/corvel", "port_free 8710", "profile", "choose_port 8710", "launch 8712",
             "wait_ready 8712", "main.navigate http://127.0.0.1:8712/notes/3?tab=a#top", "watch"},
            ""},
        RestartCase{"backend_gone",
                    {.found = false},
                    {"locate /opt/corvel"},
                    std::string(messages::backend_not_found)},
        RestartCase{"launch_failed",
                    {.launch_error = "Permission denied (os error 13)"},
                    {"locate /opt/corvel", "port_free 8710", "launch 8710"},
                    "後端啟動失敗：Permission denied (os error 13)"},
        RestartCase{
            "not_ready",
            {.readiness = Readiness::timed_out},
            {"locate /opt/corvel", "port_free 8710", "launch 8710", "wait_ready 8710", "stop"},
            std::string(messages::backend_not_ready)},
        RestartCase{
            "ended_before_ready",
            {.readiness = {Readiness::exited, {platform::ExitStatus::Kind::code, 3}}},
            {"locate /opt/corvel", "port_free 8710", "launch 8710", "wait_ready 8710", "stop"},
            "後端在就緒前結束（結束代碼 3）。請再開一次；持續失敗請聯絡開發者。"}),
    [](const auto& info) { return info.param.name; });

TEST_F(Recovery, ARestartIsAskedForOnlyWhileStopped) {
  const std::vector<std::pair<BackendPhase, std::string>> refused = {
      {BackendPhase::running, "running"},
      {BackendPhase::restarting, "restarting"},
      {BackendPhase::failed, "failed"},
  };
  auto record = app->state().try_get<BackendState>();
  for (const auto& [phase, name] : refused) {
    {
      std::lock_guard hold(record->lock);
      record->phase = phase;
    }
    auto asked = call(backend_restart_command);
    ASSERT_FALSE(asked) << name;
    EXPECT_EQ(asked.error().message, "the backend is not stopped") << name;
    EXPECT_EQ(state()["phase"], name);
  }
  EXPECT_EQ(app->log.entries(), std::vector<std::string>{"watch"}) << "something was started";

  {
    std::lock_guard hold(record->lock);
    record->phase = BackendPhase::running;
  }
  backend_ends(first_pid);
  auto asked = call(backend_restart_command);
  ASSERT_TRUE(asked) << asked.error().message;
  // The answer comes at once; the restart goes on by itself.
  EXPECT_EQ((*asked)["phase"], "restarting");
  // Done once the new backend is watched, the restart thread's last step.
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::ranges::count(app->log.entries(), std::string("watch")) < 2) {
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the restart did not end";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(entries_after(stopped_page_entry).front(), "locate /opt/corvel");
  EXPECT_EQ(state()["phase"], "running");
}

TEST_F(Recovery, TheOtherButtonsWorkOnlyWhileTheBackendIsDown) {
  for (auto command : {backend_quit_command, open_log_folder_command}) {
    auto answer = call(command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().message, "the backend is running") << command;
  }
  auto read = call(backend_state_command);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ((*read)["phase"], "running");
  EXPECT_EQ(app->log.entries(), std::vector<std::string>{"watch"});

  backend_ends(first_pid);
  read = call(backend_state_command);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(*read, state());
  // The ordinary close of the main window: the rest follows from it.
  auto quit = call(backend_quit_command);
  ASSERT_TRUE(quit) << quit.error().message;
  EXPECT_EQ(entries_after(stopped_page_entry), std::vector<std::string>{"main.close"});
  EXPECT_EQ(app->get_window("main"), nullptr);
}

}  // namespace
}  // namespace corvel
