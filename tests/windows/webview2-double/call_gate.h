#pragma once
// Every call on a controller or its web view is logged, and once the
// controller is closed, refused: WebView2 answers ERROR_INVALID_STATE then,
// and calling at all is a fault of the caller's, logged as a violation.

#include "webview2.h"

#include <string>

#include "log.h"

namespace corvel::webview2_double {

class CallGate {
 public:
  explicit CallGate(Subject who) : who_(who) {}

  // Logs the call; false, with the violation logged, once closed.
  bool admit(const std::string& call, const Json& details = Json::object()) {
    log_call(who_, call, details);
    if (!closed_) return true;
    if (closed_by_call_) log_violation(who_, "call_after_close", {{"call", call}});
    return false;
  }

  // `by_call`: the caller closed it; otherwise its last reference went.
  void close(bool by_call) {
    if (!closed_) closed_by_call_ = by_call;
    closed_ = true;
  }
  bool closed() const { return closed_; }
  Subject who() const { return who_; }

  static constexpr HRESULT refused = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

 private:
  Subject who_;
  bool closed_ = false;
  bool closed_by_call_ = false;
};

}  // namespace corvel::webview2_double
