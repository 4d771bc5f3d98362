#pragma once
// The handlers of one event, in the order they were added. Tokens are unique
// in the process, so a token of another event removes nothing here.

#include "webview2.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "com_ref.h"

namespace corvel::webview2_double {

EventRegistrationToken next_token();

template <class Handler>
class HandlerList {
 public:
  void add(Handler* handler, EventRegistrationToken token) {
    entries_.emplace_back(token.value, Ref<Handler>(handler));
  }
  bool remove(EventRegistrationToken token) {
    return std::erase_if(entries_, [&](const auto& e) { return e.first == token.value; }) > 0;
  }
  // A copy, so that a handler may add or remove handlers while it is called.
  std::vector<Ref<Handler>> snapshot() const {
    std::vector<Ref<Handler>> handlers;
    for (const auto& entry : entries_) handlers.push_back(entry.second);
    return handlers;
  }
  size_t size() const { return entries_.size(); }
  // Lets every handler go; how many there were.
  size_t clear() { return std::exchange(entries_, {}).size(); }

 private:
  std::vector<std::pair<INT64, Ref<Handler>>> entries_;
};

}  // namespace corvel::webview2_double
