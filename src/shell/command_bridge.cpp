/*
 * Decides whether a page may run a named native command and, if so, runs its handler. A call
 * passes the grant check, the handler lookup and the argument check in that order, and failing one
 * of them returns a failed result at once. Grants compare the content kind directly, and addresses
 * and labels as wildcard patterns. The grant table is held by reference, so it must outlive the
 * bridge, and later edits to it affect the next call.
 */
#include "shell/command_bridge.h"

#include <algorithm>

namespace corvel::shell {

ContentKind classify_origin(std::string_view frame_origin, std::string_view asset_origin) {
  return frame_origin == asset_origin ? ContentKind::local : ContentKind::remote;
}

bool label_matches(std::string_view pattern, std::string_view label) {
  // Iterative wildcard match: on a mismatch after a `*`, let that star take
  // one more character and try again.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, star_l = 0;
  while (l < label.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == label[l])) {
      ++p;
      ++l;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_l = l;
    } else if (star != std::string_view::npos) {
      // Only the latest star is retried. For "ma*n" against "main-n" the star first takes "i", but
      // the "n" after it leaves label text over, so the star grows to "in-" and the final "n" ends
      // both.
      p = star + 1;
      l = ++star_l;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view label) {
  return std::ranges::any_of(patterns,
                             [label](const std::string& p) { return label_matches(p, label); });
}

bool grant_matches(const Grant& grant, const Caller& caller) {
  if (grant.content != caller.content) return false;
  if (grant.content == ContentKind::remote && !label_matches(grant.remote_url_pattern, caller.url))
    return false;
  // One match in either list is enough, so a grant with both lists empty matches no caller.
  return any_matches(grant.window_labels, caller.window_label) ||
         any_matches(grant.webview_labels, caller.webview_label);
}

}  // namespace

bool is_allowed(const GrantTable& grants, std::string_view command, const Caller& caller) {
  auto entry = grants.find(command);
  if (entry == grants.end()) return false;
  return std::ranges::any_of(entry->second,
                             [&caller](const Grant& g) { return grant_matches(g, caller); });
}

std::string not_allowed(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

// Adding a name a second time replaces its earlier handler.
void CommandBridge::add(std::string command, CommandHandler handler) {
  handlers_[std::move(command)] = std::move(handler);
}

Result<nlohmann::json> CommandBridge::handle(const CallContext& context, const Call& call) const {
  if (!is_allowed(grants_, call.command, context.caller)) return fail(not_allowed(call.command));
  auto handler = handlers_.find(call.command);
  if (handler == handlers_.end()) return fail("Command " + call.command + " not found");
  if (!call.args.is_object()) return fail("the arguments of a command must be an object");
  // The arguments are the page's: a value of an unexpected type must fail the
  // call, not the shell.
  try {
    return handler->second(context, call.args);
  } catch (const nlohmann::json::exception& e) {
    return fail(std::string("bad arguments: ") + e.what());
  }
}

}  // namespace corvel::shell
