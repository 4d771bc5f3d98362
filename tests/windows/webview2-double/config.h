#pragma once
// What a test asks of the double, from the JSON file that the environment
// variable CORVEL_WV2_DOUBLE names; without it, WebView2's own behaviour,
// quickly, and no log.

#include "webview2.h"

#include <optional>
#include <string>
#include <vector>

namespace corvel::webview2_double {

// How long each kind of asynchronous answer waits on the message loop.
struct Delays {
  int environment = 30;
  int controller = 30;
  int script = 20;
  int navigation = 20;
  int event = 5;
  // From the moment a view that was hidden is painted again to its first
  // frame drawn afresh.
  int render = 100;
};

struct Failures {
  // Returned by CreateCoreWebView2EnvironmentWithOptions itself.
  std::optional<HRESULT> create_call;
  // Handed to the completion handlers, with no object.
  std::optional<HRESULT> environment;
  std::optional<HRESULT> controller;
  // Returned by CreateCoreWebView2Controller itself.
  std::optional<HRESULT> controller_call;
  // The first controller request (counted from 1) that `controller`,
  // `controller_call` and `controller_never` apply to; the ones before it
  // are made as usual.
  int controller_from = 1;
  // The controller's completion handler is kept and never called.
  bool controller_never = false;
  // The browser ends right after the first DOMContentLoaded of a page whose
  // address starts with this, in the same turn of the loop: the host's own
  // work for that event comes after the end.
  std::wstring browser_exits_at_content_loaded;
};

// A document whose address starts with `prefix` is painted `rgb`.
struct PageColour {
  std::wstring prefix;
  COLORREF rgb;
};

struct Config {
  std::wstring log_path;
  std::wstring commands_path;
  std::vector<PageColour> colours;
  Delays delays;
  Failures fail;
  // Whether FreeLibrary may unload the DLL; see stay_loaded.
  bool unloadable = false;
};

// Read on first use; a file that cannot be read or parsed is reported on
// standard error and leaves the defaults.
const Config& config();

}  // namespace corvel::webview2_double
