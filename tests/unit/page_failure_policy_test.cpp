// What the main window does after each failure of the web engine, on a clock
// the test moves: reload after an end, the stopped page on a crash loop or a
// renderer silent for ten seconds, and which failures get a line.

#include "app_windows/page_failure_policy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace corvel {
namespace {

using shell::EngineFailure;
using std::chrono::milliseconds;

struct Step {
  milliseconds at;  // since the start of the case
  EngineFailure failure;
  PageAction action;
  bool report;
};

struct PolicyCase {
  std::string name;
  std::vector<Step> steps;
};

constexpr auto crashed = EngineFailure::renderer_crashed;
constexpr auto memory = EngineFailure::renderer_out_of_memory;
constexpr auto silent = EngineFailure::renderer_unresponsive;
constexpr auto frame = EngineFailure::frame_renderer_exited;
constexpr auto browser = EngineFailure::browser_exited;
constexpr auto gpu = EngineFailure::gpu_exited;
constexpr auto none = PageAction::none;
constexpr auto reload = PageAction::reload;
constexpr auto stopped = PageAction::show_stopped_page;

milliseconds s(double seconds) {
  return milliseconds(static_cast<long long>(seconds * 1000));
}

const std::vector<PolicyCase> cases = {
    {"one crash reloads", {{s(0), crashed, reload, true}}},
    {"out of memory reloads", {{s(0), memory, reload, true}}},
    {"a frame's renderer reloads", {{s(0), frame, reload, true}}},
    {"a browser that ended counts as an end", {{s(0), browser, reload, true}}},
    {"a second crash within a minute is a loop",
     {{s(0), crashed, reload, true}, {s(59.9), crashed, stopped, true}}},
    {"a second crash a minute later reloads",
     {{s(0), crashed, reload, true}, {s(60), crashed, reload, true}}},
    {"every kind of end counts towards the loop",
     {{s(0), memory, reload, true}, {s(5), browser, stopped, true}}},
    {"the loop goes on after the user reloads",
     {{s(0), crashed, reload, true},
      {s(10), crashed, stopped, true},
      {s(40), crashed, stopped, true},
      {s(101), crashed, reload, true}}},
    {"the GPU process is replaced by the browser",
     {{s(0), gpu, none, true}, {s(1), gpu, none, true}, {s(2), crashed, reload, true}}},
    {"unresponsive for ten seconds gives the stopped page",
     {{s(0), silent, none, true},
      {s(3), silent, none, false},
      {s(6), silent, none, false},
      {s(9.9), silent, none, false},
      {s(10), silent, stopped, false}}},
    {"a renderer that answered in between starts again",
     {{s(0), silent, none, true},
      {s(5), silent, none, false},
      {s(15.1), silent, none, true},
      {s(20), silent, none, false},
      {s(25.1), silent, stopped, false}}},
    {"after the stopped page a new stretch is counted afresh",
     {{s(0), silent, none, true},
      {s(10), silent, stopped, false},
      {s(12), silent, none, true},
      {s(22), silent, stopped, false}}},
    {"an end forgets the silence before it",
     {{s(0), silent, none, true},
      {s(8), crashed, reload, true},
      {s(11), silent, none, true},
      {s(20.9), silent, none, false}}},
    {"unresponsive is no end for the loop",
     {{s(0), silent, none, true}, {s(2), crashed, reload, true}}},
};

TEST(PageFailurePolicy, ReloadsOnceThenStopsOnALoopOrALongSilence) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    auto now = start;
    PageFailurePolicy policy([&now] { return now; });
    for (const auto& step : c.steps) {
      SCOPED_TRACE(step.at.count());
      now = start + step.at;
      const auto decision = policy.on_failure(step.failure);
      EXPECT_EQ(decision.action, step.action);
      EXPECT_EQ(decision.report, step.report);
    }
  }
}

TEST(EngineFailureName, NamesEveryKind) {
  for (auto failure : {crashed, memory, silent, frame, browser, gpu})
    EXPECT_NE(shell::engine_failure_name(failure), "unknown failure");
  EXPECT_EQ(shell::engine_failure_name(silent), "renderer unresponsive");
}

}  // namespace
}  // namespace corvel
