#include "startup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_windows/loading_window.h"
#include "backend/backend_state.h"
#include "backend/stop.h"
#include "backend/system_steps.h"
#include "fake_shell.h"
#include "loopback.h"
#include "platform/folders.h"
#include "platform/process.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;
using testing::FakeApp;

const std::string not_found = "安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。";
const std::string not_ready =
    "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。";
const std::string no_main_window = "無法建立主視窗。";
const std::string exited_code_3 =
    "後端在就緒前結束（結束代碼 3）。請再開一次；持續失敗請聯絡開發者。";
const std::string killed_by_9 = "後端在就緒前結束（信號 9）。請再開一次；持續失敗請聯絡開發者。";

// A real child that ends by itself at once: this test program, running no
// tests. The worker only needs a record it can hand to BackendState.
Result<platform::ChildProcess> short_lived_child() {
  auto dir = platform::executable_dir();
  if (!dir) return std::unexpected(dir.error());
  const path program = *dir / ("unit_tests" + std::string(platform::executable_suffix()));
  return platform::ChildProcess::spawn(program, {"--gtest_list_tests", "--gtest_filter=-*"}, *dir);
}

std::vector<std::string> normalised(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    if (e.starts_with("main.zoom "))
      out.push_back("main.zoom");
    else if (e.starts_with("main.eval document.documentElement.style.setProperty("))
      out.push_back("main.eval text-scale");
    else
      out.push_back(e);
  }
  return out;
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<std::string> error_shown(const std::string& message) {
  return {"splash.eval " + error_page_statement(message), "exit 1"};
}

// How the stand-in steps behave in one run.
struct Script {
  bool found = true;
  bool profile_fails = false;
  bool config_object = true;
  std::optional<std::uint16_t> preferred = 8710;
  std::uint16_t chosen = 8712;
  std::string launch_error{};  // empty: the launch succeeds
  Readiness readiness = Readiness::ready;
  bool window_fails = false;
};

class WorkerFixture : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  const StartupTimings timings{.reveal_delay = 20ms, .error_wait = 1ms};
  std::optional<std::uint32_t> launched_id;
  bool registered_before_launch = false;
  bool registered_while_probing = false;
  std::string diagnostics;

  void SetUp() override { app->add_window(loading_window_settings()); }

  void TearDown() override {
    // Reap the stand-in backend so no child outlives the test.
    if (auto state = backend(); state && state->slot) state->slot->wait_for_exit(10s);
  }

  std::shared_ptr<BackendState> backend() { return app->state().try_get<BackendState>(); }

  void run(const Script& script) {
    app->create_window_fails = script.window_fails;
    ::testing::internal::CaptureStderr();
    run_startup(app, app->resources, steps_for(script), timings);
    diagnostics = ::testing::internal::GetCapturedStderr();
  }

  std::shared_ptr<StartupSteps> steps_for(const Script& s) {
    return std::make_shared<ScriptedSteps>(*this, s);
  }

  // The stand-in steps: each logs itself and does what the script says.
  class ScriptedSteps : public SystemSteps {
   public:
    ScriptedSteps(WorkerFixture& fixture, Script script)
        : fixture_(fixture), log_(fixture.app->log), s_(std::move(script)) {}

    std::optional<path> locate(const path& dir) override {
      log_.add("locate " + dir.generic_string());
      if (!s_.found) return std::nullopt;
      return dir / "backend" / "velkin-backend";
    }
    // The profile look-up, then the file's read, as the real step takes them.
    BackendConfig read_config() override {
      log_.add("profile");
      const std::optional<path> profile =
          s_.profile_fails ? std::nullopt : std::optional<path>("/home/user");
      log_.add("read_config " + (profile ? profile->generic_string() : "none"));
      BackendConfig config;
      if (profile) config.path = *profile / ".velkin" / "config.json";
      if (s_.config_object) config.object = nlohmann::ordered_json{{"theme", "dark"}};
      config.preferred_port = s_.preferred;
      return config;
    }
    std::uint16_t choose_port(std::optional<std::uint16_t> preferred) override {
      log_.add("choose_port " + (preferred ? std::to_string(*preferred) : "none"));
      return s_.chosen;
    }
    void record_port(const path& file, nlohmann::ordered_json object, std::uint16_t port) override {
      log_.add("write_back " + file.generic_string() + " " + object.dump() + " " +
               std::to_string(port));
    }
    Result<platform::ChildProcess> launch(const path& program, std::uint16_t port) override {
      log_.add("launch " + program.generic_string() + " " + std::to_string(port));
      fixture_.registered_before_launch = fixture_.backend() != nullptr;
      if (!s_.launch_error.empty()) return fail(s_.launch_error);
      auto child = short_lived_child();
      if (child) fixture_.launched_id = child->id();
      return child;
    }
    Readiness wait_ready(const shell::AppHandle&, std::uint16_t port, const ProbeTiming&) override {
      log_.add("wait_ready " + std::to_string(port));
      fixture_.registered_while_probing =
          fixture_.backend() && fixture_.backend()->slot.has_value();
      return s_.readiness;
    }
    void stop(const shell::AppHandle&) override { log_.add("stop"); }
    // The backend's end is not watched here: the stand-in ends at once.
    Result<> watch(const shell::AppHandle&, BackendEnded) override {
      log_.add("watch");
      return {};
    }

   protected:
    WorkerFixture& fixture_;
    testing::Log& log_;
    Script s_;
  };
};

const std::vector<std::string> up_to_launch = {
    "locate /opt/corvel",
    "profile",
    "read_config /home/user",
    "choose_port 8710",
    "write_back /home/user/.velkin/config.json {\"theme\":\"dark\"} 8712",
    "launch /opt/corvel/backend/velkin-backend 8712",
};

struct OutcomeCase {
  std::string name;
  Script script;
  std::vector<std::string> log;
  std::string message;  // empty on success
  bool backend_registered;
};
void PrintTo(const OutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class Outcome : public WorkerFixture, public ::testing::WithParamInterface<OutcomeCase> {};

TEST_P(Outcome, FollowsTheStepsInOrder) {
  const auto& c = GetParam();
  run(c.script);
  if (c.message.empty()) {
    ASSERT_TRUE(app->log.wait_for("splash.close", 10s));
  }

  EXPECT_EQ(normalised(app->log.entries()), c.log);
  EXPECT_EQ(diagnostics, c.message.empty() ? "" : "[corvel] " + c.message + "\n");
  EXPECT_FALSE(registered_before_launch);
  ASSERT_EQ(backend() != nullptr, c.backend_registered);
  if (c.backend_registered) {
    EXPECT_TRUE(registered_while_probing);
    ASSERT_TRUE(launched_id.has_value());
    ASSERT_TRUE(backend()->slot.has_value());
    EXPECT_EQ(backend()->slot->id(), *launched_id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Outcome,
    ::testing::Values(
        OutcomeCase{"executable_not_found",
                    {.found = false},
                    joined({"locate /opt/corvel"}, error_shown(not_found)),
                    not_found,
                    false},
        OutcomeCase{
            "launch_failed",
            {.launch_error = "Permission denied (os error 13)"},
            joined(up_to_launch, error_shown("後端啟動失敗：Permission denied (os error 13)")),
            "後端啟動失敗：Permission denied (os error 13)",
            false},
        OutcomeCase{"not_ready",
                    {.readiness = Readiness::timed_out},
                    joined(up_to_launch,
                           joined({"warm http://127.0.0.1:8712/health", "wait_ready 8712", "stop"},
                                  error_shown(not_ready))),
                    not_ready,
                    true},
        OutcomeCase{"exited_with_a_code",
                    {.readiness = {Readiness::exited, {platform::ExitStatus::Kind::code, 3}}},
                    joined(up_to_launch,
                           joined({"warm http://127.0.0.1:8712/health", "wait_ready 8712", "stop"},
                                  error_shown(exited_code_3))),
                    exited_code_3,
                    true},
        OutcomeCase{"killed_by_a_signal",
                    {.readiness = {Readiness::exited, {platform::ExitStatus::Kind::signal, 9}}},
                    joined(up_to_launch,
                           joined({"warm http://127.0.0.1:8712/health", "wait_ready 8712", "stop"},
                                  error_shown(killed_by_9))),
                    killed_by_9,
                    true},
        OutcomeCase{"main_window_not_created",
                    {.window_fails = true},
                    joined(up_to_launch, joined({"warm http://127.0.0.1:8712/health",
                                                 "wait_ready 8712", "create main", "stop"},
                                                error_shown(no_main_window))),
                    no_main_window,
                    true},
        OutcomeCase{"success",
                    {},
                    // The text scale once with the window, for its first page,
                    // and again by the reveal; the backend watched in between.
                    joined(up_to_launch,
                           {"warm http://127.0.0.1:8712/health", "wait_ready 8712", "create main",
                            "main.zoom", "main.eval text-scale", "watch", "main.zoom",
                            "main.eval text-scale", "main.show", "main.set_focus", "splash.close"}),
                    "",
                    true}),
    [](const auto& info) { return info.param.name; });

TEST_F(WorkerFixture, MainWindowOpensOnTheChosenPort) {
  run({.preferred = 9000, .chosen = 9003});
  ASSERT_TRUE(app->log.wait_for("splash.close", 10s));
  auto main = app->window("main");
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(std::get<shell::ExternalUrl>(main->settings().url).url, "http://127.0.0.1:9003/");
}

// The real probe, on a port where nothing listens, with the real exit check
// or one that finds the backend still running.
struct ProbeOutcomeCase {
  std::string name;
  bool backend_runs;
  std::string message;
};
void PrintTo(const ProbeOutcomeCase& c, std::ostream* os) {
  *os << c.name;
}

class WorkerProbeEnd : public WorkerFixture,
                       public ::testing::WithParamInterface<ProbeOutcomeCase> {
 protected:
  // The real probe and stop; the exit check is the real one, or one that
  // finds the backend still running.
  class ProbedSteps : public ScriptedSteps {
   public:
    ProbedSteps(WorkerFixture& fixture, Script script, bool backend_runs)
        : ScriptedSteps(fixture, std::move(script)), backend_runs_(backend_runs) {}

    Readiness wait_ready(const shell::AppHandle& app, std::uint16_t port,
                         const ProbeTiming& timing) override {
      if (!backend_runs_) return SystemSteps::wait_ready(app, port, timing);
      return wait_until_ready(port, timing, [] { return std::optional<platform::ExitStatus>(); });
    }
    void stop(const shell::AppHandle& app) override {
      log_.add("stop");
      stop_backend(app);
    }

   private:
    bool backend_runs_;
  };
};

TEST_P(WorkerProbeEnd, StopsTheBackendThenSaysWhy) {
  const auto& c = GetParam();
  auto port = test::free_port_block(1);
  ASSERT_TRUE(port);
  auto steps = std::make_shared<ProbedSteps>(*this, Script{.chosen = *port}, c.backend_runs);
  // A minute to find the end, a fraction of that to time out.
  const ProbeTiming probe{.limit = c.backend_runs ? 300ms : 60s, .pause = 20ms};
  const auto started = std::chrono::steady_clock::now();
  ::testing::internal::CaptureStderr();
  run_startup(app, app->resources, steps, {.probe = probe, .error_wait = 1ms});
  diagnostics = ::testing::internal::GetCapturedStderr();

  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  auto entries = app->log.entries();
  ASSERT_GE(entries.size(), 3u);
  EXPECT_EQ(std::vector(entries.end() - 3, entries.end()),
            joined({"stop"}, error_shown(c.message)));
  EXPECT_EQ(diagnostics, "[corvel] " + c.message + "\n");
  ASSERT_NE(backend(), nullptr);
  EXPECT_FALSE(backend()->slot.has_value()) << "the backend was not stopped";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, WorkerProbeEnd,
    ::testing::Values(
        // The stand-in lists no tests and exits 0 at once.
        ProbeOutcomeCase{"backend_ended", false,
                         "後端在就緒前結束（結束代碼 0）。請再開一次；持續失敗請聯絡開發者。"},
        ProbeOutcomeCase{"backend_runs_but_never_answers", true, not_ready}),
    [](const auto& info) { return info.param.name; });

struct ConfigCase {
  std::string name;
  Script script;
  std::vector<std::string> log;  // from the profile look-up to the launch
};
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class ConfigStep : public WorkerFixture, public ::testing::WithParamInterface<ConfigCase> {};

// The launch fails in every row, so the run ends right after the step.
TEST_P(ConfigStep, ReadsChoosesAndWritesBackOnlyAnObject) {
  auto script = GetParam().script;
  script.launch_error = "x";
  run(script);
  auto expected = joined({"locate /opt/corvel"}, GetParam().log);
  EXPECT_EQ(app->log.entries(), joined(expected, error_shown("後端啟動失敗：x")));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConfigStep,
    ::testing::Values(
        ConfigCase{"object_is_written_back",
                   {.preferred = 9000, .chosen = 9003},
                   {"profile", "read_config /home/user", "choose_port 9000",
                    "write_back /home/user/.velkin/config.json {\"theme\":\"dark\"} 9003",
                    "launch /opt/corvel/backend/velkin-backend 9003"}},
        ConfigCase{"no_preferred_port_still_written_back",
                   {.preferred = std::nullopt, .chosen = 8710},
                   {"profile", "read_config /home/user", "choose_port none",
                    "write_back /home/user/.velkin/config.json {\"theme\":\"dark\"} 8710",
                    "launch /opt/corvel/backend/velkin-backend 8710"}},
        ConfigCase{"unusable_file_left_alone",
                   {.config_object = false, .preferred = std::nullopt, .chosen = 8710},
                   {"profile", "read_config /home/user", "choose_port none",
                    "launch /opt/corvel/backend/velkin-backend 8710"}},
        ConfigCase{"profile_unknown",
                   {.profile_fails = true,
                    .config_object = false,
                    .preferred = std::nullopt,
                    .chosen = 8710},
                   {"profile", "read_config none", "choose_port none",
                    "launch /opt/corvel/backend/velkin-backend 8710"}}),
    [](const auto& info) { return info.param.name; });

TEST(SetupHook, MissingResourceFolderIsAnError) {
  auto app = std::make_shared<FakeApp>();
  app->resource_dir_fails = true;
  auto result = setup_hook(app);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "找不到資源目錄：no resource folder");
  EXPECT_TRUE(app->log.entries().empty());
}

// The hook must return while the worker is still looking for the backend:
// the stand-in locate step holds until the hook has returned.
TEST(SetupHook, ReturnsAtOnceAndLeavesTheWorkToItsThread) {
  auto app = std::make_shared<FakeApp>();
  app->add_window(loading_window_settings());
  std::promise<void> hook_returned;
  std::shared_future<void> returned = hook_returned.get_future().share();
  struct HeldLocate : SystemSteps {
    HeldLocate(testing::Log& log, std::shared_future<void> returned)
        : log(log), returned(std::move(returned)) {}
    std::optional<path> locate(const path& dir) override {
      const bool after_return = returned.wait_for(10s) == std::future_status::ready;
      log.add("locate " + dir.generic_string() + (after_return ? "" : " before the hook returned"));
      return std::nullopt;
    }
    testing::Log& log;
    std::shared_future<void> returned;
  };

  ::testing::internal::CaptureStderr();
  auto result =
      setup_hook(app, std::make_shared<HeldLocate>(app->log, returned), {.error_wait = 1ms});
  hook_returned.set_value();
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(app->log.wait_for("exit 1", 20s));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->log.entries(), joined({"locate /opt/corvel"}, error_shown(not_found)));
}

}  // namespace
}  // namespace corvel
