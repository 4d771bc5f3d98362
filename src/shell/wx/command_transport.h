#pragma once
// Carries bridge calls between the pages of one web view and the shell: the
// page side posts a command name, its arguments and a call id; the shell
// learns which content sent it and answers that call.

#include <functional>
#include <string>

#include <wx/webview.h>

#include "shell/command_bridge.h"

namespace corvel::shell::wx {

using CallHandler = std::function<Result<nlohmann::json>(const Caller&, const Call&)>;

// Once, right after the web view is created, before its first page arrives.
// `window_label` is the label of the window that holds the web view.
void attach_command_transport(wxWebView& view, const std::string& window_label, CallHandler handle);

}  // namespace corvel::shell::wx
