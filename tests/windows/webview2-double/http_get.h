#pragma once
// What the double fetches from the network: an HTTP/1.1 GET to a loopback
// host, nothing else. Any other address fails as if nothing answered, and
// touches no network.

#include "webview2.h"

#include <expected>
#include <string>
#include <string_view>

namespace corvel::webview2_double {

struct HttpAnswer {
  int status = 0;
  std::string reason;
  std::string headers;
  std::string body;
};

using HttpResult = std::expected<HttpAnswer, COREWEBVIEW2_WEB_ERROR_STATUS>;

// True for http://127.x.x.x, http://localhost and http://[::1] addresses.
bool is_loopback_http(std::string_view address);

// Blocks for at most a few seconds when the server does not answer.
HttpResult http_get(std::string_view address);

}  // namespace corvel::webview2_double
