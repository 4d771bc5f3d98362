// WebKitGTK side of the navigation policy.
//
// WebKit asks "decide-policy" for every navigation, a server's redirect
// included (again, for the redirected request), but in the main frame and
// in subframes alike, and its navigation action does not say which. A
// redirected request carries the engine's Sec-Fetch-Dest header, which does
// ("document" for the window's own page); a first request does not. So an
// address on the web that leaves the origin is stopped when its request is
// known to be the window's document, else at its response, which WebKit
// marks as the main frame's own. Other addresses (mailto:, a dropped file)
// are never a subframe's, and are stopped at once.

#include <webkit2/webkit2.h>

#include <string>

#include <wx/app.h>

#include "shell/wx/navigation_policy.h"

namespace corvel::shell::wx {
namespace {

struct Keeper {
  std::shared_ptr<const NavigationPolicy> policy;
  NewWindowHook leave;
};

void stop(WebKitPolicyDecision* decision, const Keeper& keeper, std::string url) {
  webkit_policy_decision_ignore(decision);
  if (wxTheApp) wxTheApp->CallAfter([leave = keeper.leave, url = std::move(url)] { leave(url); });
}

bool is_window_document(WebKitURIRequest* request) {
  SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
  const char* destination =
      headers ? soup_message_headers_get_one(headers, "Sec-Fetch-Dest") : nullptr;
  return destination && g_str_equal(destination, "document");
}

// Whether the navigation must be stopped now; a web address of unknown
// frame passes on to its response.
bool stopped_at_request(const NavigationPolicy& policy, WebKitNavigationAction* action,
                        const char* uri) {
  if (policy.keeps(uri) || is_frame_local_address(uri)) return false;
  if (!is_web_address(uri)) return true;
  return webkit_navigation_action_is_redirect(action) &&
         is_window_document(webkit_navigation_action_get_request(action));
}

gboolean decide_navigation(WebKitPolicyDecision* decision, const Keeper& keeper) {
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !stopped_at_request(*keeper.policy, action, uri)) return FALSE;
  stop(decision, keeper, uri);
  return TRUE;
}

gboolean decide_response(WebKitPolicyDecision* decision, const Keeper& keeper) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri || keeper.policy->keeps(uri)) return FALSE;
  stop(decision, keeper, uri);
  return TRUE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  const auto& keeper = *static_cast<Keeper*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
    return decide_navigation(decision, keeper);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return decide_response(decision, keeper);
  return FALSE;  // new windows are the page requests' own
}

}  // namespace

void keep_to_origin(wxWebView& view, std::shared_ptr<const NavigationPolicy> policy,
                    NewWindowHook leave) {
  auto* web_view = static_cast<WebKitWebView*>(view.GetNativeBackend());
  g_signal_connect_data(
      web_view, "decide-policy", G_CALLBACK(on_decide_policy),
      new Keeper{std::move(policy), std::move(leave)},
      [](gpointer data, GClosure*) { delete static_cast<Keeper*>(data); }, GConnectFlags{});
}

}  // namespace corvel::shell::wx
