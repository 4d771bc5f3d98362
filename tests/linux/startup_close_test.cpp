// The run ends (the loading window closed, the exit event's stop) while the
// start-up worker is at each of its steps: no backend may be left running.

#include <signal.h>
#include <sys/types.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "../unit/fake_shell.h"
#include "app_windows/loading_window.h"
#include "backend/backend_state.h"
#include "backend/stop.h"
#include "backend/system_steps.h"
#include "startup.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using std::filesystem::path;

bool running(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string stat{std::istreambuf_iterator<char>(file), {}};
  auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

bool ends(pid_t pid) {
  for (int i = 0; i < 300 && running(pid); ++i) std::this_thread::sleep_for(10ms);
  return !running(pid);
}

// Where the exit event comes. The launch steps cannot wait for the stop
// (it waits for them); they give it a moment to arrive instead.
enum class At { locate, read_config, pick_port, write_back, before_spawn, after_spawn, probe };

struct CloseCase {
  const char* name;
  At at;
};

class ClosedDuringStartup : public ::testing::TestWithParam<CloseCase> {
 protected:
  void SetUp() override { app_->add_window(loading_window_settings()); }
  void TearDown() override {
    std::lock_guard lock(mutex_);
    for (pid_t pid : launched_)
      if (running(pid)) kill(pid, SIGKILL);
  }

  // At the chosen step: let the test thread run the exit event, and wait for
  // it to have run where the step can. A mutex and condition variable rather
  // than a future: ThreadSanitizer cannot see libstdc++'s futex-based waits.
  void reached(At step) {
    if (step != GetParam().at) return;
    signal(reached_);
    if (step == At::before_spawn || step == At::after_spawn)
      std::this_thread::sleep_for(200ms);
    else
      wait_for(stopped_, 10s);
  }
  void signal(bool& flag) {
    std::lock_guard lock(signal_mutex_);
    flag = true;
    signalled_.notify_all();
  }
  bool wait_for(bool& flag, std::chrono::milliseconds limit) {
    std::unique_lock lock(signal_mutex_);
    return signalled_.wait_for(lock, limit, [&] { return flag; });
  }

  // Each step stands where the exit event may come; the stop and the watch
  // are the real ones.
  class SteppedSteps : public SystemSteps {
   public:
    explicit SteppedSteps(ClosedDuringStartup& test) : test_(test) {}

    std::optional<path> locate(const path& dir) override {
      test_.reached(At::locate);
      return dir / "backend" / "velkin-backend";
    }
    // No profile in this test.
    BackendConfig read_config() override {
      test_.reached(At::read_config);
      return BackendConfig{"config.json", nlohmann::ordered_json::object(), std::nullopt};
    }
    std::uint16_t choose_port(std::optional<std::uint16_t>) override {
      test_.reached(At::pick_port);
      return std::uint16_t{8710};
    }
    void record_port(const path&, nlohmann::ordered_json, std::uint16_t) override {
      test_.reached(At::write_back);
    }
    Result<platform::ChildProcess> launch(const path&, std::uint16_t) override {
      test_.reached(At::before_spawn);
      auto child = platform::ChildProcess::spawn("/bin/sleep", {"1000"}, "/");
      if (child) {
        std::lock_guard lock(test_.mutex_);
        test_.launched_.push_back(static_cast<pid_t>(child->id()));
      }
      test_.reached(At::after_spawn);
      return child;
    }
    Readiness wait_ready(const shell::AppHandle&, std::uint16_t, const ProbeTiming&) override {
      test_.reached(At::probe);
      return Readiness::ready;
    }

   private:
    ClosedDuringStartup& test_;
  };

  std::shared_ptr<StartupSteps> steps() { return std::make_shared<SteppedSteps>(*this); }

  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::mutex signal_mutex_;
  std::condition_variable signalled_;
  bool reached_ = false;
  bool stopped_ = false;
  std::mutex mutex_;
  std::vector<pid_t> launched_;
};

TEST_P(ClosedDuringStartup, LeavesNoBackendRunning) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(setup_hook(app_, steps(), {.reveal_delay = 20ms, .error_wait = 1ms}));

  ASSERT_TRUE(wait_for(reached_, 10s)) << "the step was not reached";
  stop_backend(app_);  // what the exit event does on the event-loop thread
  signal(stopped_);
  // The process would end here; the worker, still running in this test,
  // gets the time to do whatever it would do next.
  std::this_thread::sleep_for(500ms);
  ::testing::internal::GetCapturedStderr();

  std::lock_guard lock(mutex_);
  for (pid_t pid : launched_) EXPECT_TRUE(ends(pid)) << "backend " << pid << " still runs";
  if (GetParam().at < At::before_spawn) {
    EXPECT_TRUE(launched_.empty()) << "launched after the end";
  }
}

INSTANTIATE_TEST_SUITE_P(Steps, ClosedDuringStartup,
                         ::testing::Values(CloseCase{"locate", At::locate},
                                           CloseCase{"read_config", At::read_config},
                                           CloseCase{"pick_port", At::pick_port},
                                           CloseCase{"write_back", At::write_back},
                                           CloseCase{"launch_before_spawn", At::before_spawn},
                                           CloseCase{"launch_after_spawn", At::after_spawn},
                                           CloseCase{"probe", At::probe}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel
