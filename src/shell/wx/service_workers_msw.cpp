/*
 * Clears the service worker registrations once per process and keeps callers' callbacks until that
 * has ended. The phase only moves forward, from idle through clearing to done, and every outcome
 * ends in cleared(), which runs what was waiting. A failure is reported but does not hold the
 * callbacks back.
 */
#include "shell/wx/service_workers_msw.h"

#include <string>
#include <utility>
#include <vector>

#include "platform/win32/hresult.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/edge_msw.h"

namespace corvel::shell::wx {
namespace {

enum class Phase { idle, clearing, done };

struct Clearing {
  Phase phase = Phase::idle;
  std::vector<std::function<void()>> waiting;
};

Clearing& clearing() {
  static auto* state = new Clearing;  // the loop's alone; lives as long as the process
  return *state;
}

void cleared() {
  Clearing& state = clearing();
  // Set before the callbacks run, so that one which calls clear_service_workers() again is
  // answered at once instead of joining a list nobody will run.
  state.phase = Phase::done;
  for (auto& done : std::exchange(state.waiting, {})) done();
}

// The profile that can clear browsing data, or null on a runtime before it.
ICoreWebView2Profile2* profile_of(ICoreWebView2* view) {
  Released<ICoreWebView2_13> view13;
  view13.p = query<ICoreWebView2_13>(view, IID_ICoreWebView2_13);
  Released<ICoreWebView2Profile> profile;
  if (!view13.p || FAILED(view13.p->get_Profile(&profile.p))) return nullptr;
  return query<ICoreWebView2Profile2>(profile.p, IID_ICoreWebView2Profile2);
}

void start_clearing(ICoreWebView2* view) {
  Released<ICoreWebView2Profile2> profile;
  profile.p = profile_of(view);
  if (!profile.p) {
    // Every runtime since 2022 can; the test double cannot. Told in the
    // run's log, not as a failure.
    log_event("service workers of earlier runs not cleared: the WebView2 runtime is too old");
    return cleared();
  }
  auto* done = new EdgeHandler<ICoreWebView2ClearBrowsingDataCompletedHandler, HRESULT>(
      IID_ICoreWebView2ClearBrowsingDataCompletedHandler, [](HRESULT result) {
        if (FAILED(result))
          diagnostic("the service workers of earlier runs could not be cleared: " +
                     platform::hresult_text(result));
        cleared();
        return S_OK;
      });
  HRESULT asked =
      profile.p->ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS_SERVICE_WORKERS, done);
  // Gives up our own reference; by COM's rules the runtime holds its own while it needs the
  // handler.
  done->Release();
  if (FAILED(asked)) {
    diagnostic("the service workers of earlier runs could not be cleared: " +
               platform::hresult_text(asked));
    // A request that was refused outright never reaches the handler, so the waiting callbacks are
    // run from here.
    cleared();
  }
}

}  // namespace

void clear_service_workers(ICoreWebView2* view, std::function<void()> done) {
  Clearing& state = clearing();
  if (state.phase == Phase::done) return done();
  // Queued before the clearing starts, since start_clearing() can reach cleared() before it
  // returns; for the same reason the phase is set ahead of that call, or it would overwrite done.
  state.waiting.push_back(std::move(done));
  if (state.phase == Phase::clearing) return;
  state.phase = Phase::clearing;
  start_clearing(view);
}

}  // namespace corvel::shell::wx
