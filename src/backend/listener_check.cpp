#include "backend/listener_check.h"

#include <algorithm>
#include <mutex>

#include "backend/backend_state.h"
#include "diagnostics.h"

namespace corvel {
namespace {

std::string describe(const platform::Listener& listener) {
  if (!listener.pid) return "a program of another user";
  std::string text = "pid " + std::to_string(*listener.pid);
  if (!listener.program.empty()) text += " " + listener.program;
  return text;
}

std::vector<std::uint32_t> backend_tree(const shell::AppHandle& app) {
  auto state = app->state().try_get<BackendState>();
  if (!state) return {};
  std::lock_guard lock(state->lock);
  return state->slot ? state->slot->tree_ids() : std::vector<std::uint32_t>{};
}

}  // namespace

ListenerVerdict judge_listeners(const std::vector<platform::Listener>& listeners,
                                const std::vector<std::uint32_t>& tree) {
  if (listeners.empty()) return {ListenerVerdict::unknown, "no listening socket is seen there"};
  std::optional<ListenerVerdict> unknown;
  for (const auto& listener : listeners) {
    if (listener.pid && std::ranges::find(tree, *listener.pid) != tree.end()) continue;
    if (listener.pid || listener.other_user) return {ListenerVerdict::foreign, describe(listener)};
    unknown = {ListenerVerdict::unknown, "its process cannot be seen"};
  }
  return unknown.value_or(ListenerVerdict{ListenerVerdict::ours, {}});
}

bool ListenerCheck::answer_is_ours(const shell::AppHandle& app, std::uint16_t port) {
  const auto tree = backend_tree(app);
  const auto listeners = platform::loopback_listeners(port, tree);
  const auto verdict = listeners
                           ? judge_listeners(*listeners, tree)
                           : ListenerVerdict{ListenerVerdict::unknown, listeners.error().message};
  if (verdict.kind == ListenerVerdict::ours) return true;
  const std::string line =
      verdict.kind == ListenerVerdict::foreign
          ? "port " + std::to_string(port) + " is answered by another program (" + verdict.detail +
                "), not by the backend: its pages are not opened"
          : "cannot tell which program answers on port " + std::to_string(port) + " (" +
                verdict.detail + "): its answer is taken";
  if (std::ranges::find(told_, line) == told_.end()) {
    diagnostic(line);
    told_.push_back(line);
  }
  return verdict.kind == ListenerVerdict::unknown;
}

}  // namespace corvel
