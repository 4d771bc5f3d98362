#pragma once
// Downloads the shell fetches itself instead of WebKit.
//
// libsoup 2.74 (the HTTP library of WebKitGTK's 4.0 API) frees a pointer into
// the middle of a string when it reads a Content-Disposition file name that
// holds a "/": the network process aborts and the download is lost before we
// hear of it. Such responses must never reach WebKit's download code, so the
// main window's view hands them to us at its response decision and we fetch
// them again with the page's cookies.

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "result.h"

namespace corvel::shell::wx {

// The file name suggested by a response that WebKit would download, when
// that name holds a folder separator; read without libsoup's faulty helper.
std::optional<std::string> name_webkit_cannot_take(WebKitResponsePolicyDecision* decision);

// Fails when the response announced more bytes than `received`; a body with
// a content encoding is not judged, its announced length is not the
// received one.
Result<> received_in_full(SoupMessageHeaders* headers, guint64 received);

// Fetches `uri` (GET) into the existing file `file`, then calls `done` on the
// loop thread. Every address it requests, `uri` and those it is redirected
// to, gets the cookies `view`'s jar has for that address and no others, so
// no cookie leaves its origin.
void fetch_into_file(WebKitWebView* view, const std::string& uri, const std::string& file,
                     std::function<void(Result<>)> done);

}  // namespace corvel::shell::wx
