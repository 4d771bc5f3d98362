/*
 * Asks wx, without needing a view, for its default web backend's version, as UTF-8.
 */
#include "shell/engine_version.h"

#include <wx/versioninfo.h>
#include <wx/webview.h>

namespace corvel::shell {

std::string web_engine_version() {
  const wxVersionInfo info = wxWebView::GetBackendVersionInfo();
  return info.GetVersionString().utf8_string();
}

}  // namespace corvel::shell
