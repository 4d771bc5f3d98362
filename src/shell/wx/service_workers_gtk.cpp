#include "shell/wx/service_workers_gtk.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/wx/diagnostics.h"

namespace corvel::shell::wx {
namespace {

enum class Phase { idle, clearing, done };

struct Clearing {
  Phase phase = Phase::idle;
  std::vector<WebKitPolicyDecision*> held;  // each with a reference of ours
};

Clearing& clearing() {
  static auto* state = new Clearing;  // the loop's alone; lives as long as the process
  return *state;
}

void on_cleared(GObject* manager, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  if (!webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                &error)) {
    diagnostic("the service workers of earlier runs could not be cleared: " +
               std::string(error ? error->message : "unknown error"));
    if (error) g_error_free(error);
  }
  // Let through either way: a page that never loads would be worse.
  Clearing& state = clearing();
  state.phase = Phase::done;
  for (WebKitPolicyDecision* decision : std::exchange(state.held, {})) {
    webkit_policy_decision_use(decision);
    g_object_unref(decision);
  }
}

bool is_web_address(const char* uri) {
  std::string_view text(uri ? uri : "");
  return g_ascii_strncasecmp(text.data(), "http:", 5) == 0 ||
         g_ascii_strncasecmp(text.data(), "https:", 6) == 0;
}

gboolean hold_until_cleared(WebKitWebView*, WebKitPolicyDecision* decision,
                            WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  Clearing& state = clearing();
  if (state.phase == Phase::done) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (!is_web_address(webkit_uri_request_get_uri(request))) return FALSE;
  clear_service_workers();
  // Decided later, once cleared: the toolkit's handler has let it through
  // already, and the ones after ours look only at responses.
  state.held.push_back(WEBKIT_POLICY_DECISION(g_object_ref(decision)));
  return TRUE;
}

}  // namespace

void clear_service_workers() {
  Clearing& state = clearing();
  if (state.phase != Phase::idle) return;
  state.phase = Phase::clearing;
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  webkit_website_data_manager_clear(manager, WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS, 0,
                                    nullptr, on_cleared, nullptr);
}

void hold_navigations_until_cleared(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(hold_until_cleared), nullptr);
}

}  // namespace corvel::shell::wx
