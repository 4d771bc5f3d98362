#pragma once
// A server's redirect as the browser follows it: a 301, 302, 303, 307 or
// 308 answer with a Location, resolved against the address that was asked.

#include <optional>
#include <string>
#include <string_view>

namespace corvel::webview2_double {

// The address the answer sends the navigation on to, if it is a redirect.
// `headers` are the answer's header lines ("Name: value", CRLF or LF).
std::optional<std::wstring> redirect_target(const std::wstring& asked, int status,
                                            std::string_view headers);

}  // namespace corvel::webview2_double
