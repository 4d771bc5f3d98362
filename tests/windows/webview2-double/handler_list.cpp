#include "handler_list.h"

#include <atomic>

namespace corvel::webview2_double {

EventRegistrationToken next_token() {
  static std::atomic<INT64> last{0};
  return EventRegistrationToken{++last};
}

}  // namespace corvel::webview2_double
