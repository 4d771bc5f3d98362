#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/wx/web_view_environment.h"

namespace corvel::shell::wx {
namespace {

bool has_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

}  // namespace

void prepare_web_view_environment(std::string_view identifier) {
  // WebKitGTK names its data and cache folders after the program name
  // ($XDG_DATA_HOME/<name>, $XDG_CACHE_HOME/<name>); the toolkit would take
  // the executable's file name.
  g_set_prgname(std::string(identifier).c_str());
  // Without a GPU render node WebKitGTK's DMA-BUF renderer paints nothing at
  // all (seen on virtual machines and Xvfb), so use its shared-memory path
  // there. Whoever sets the variable themselves keeps their choice.
  if (!has_render_node()) setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
}

}  // namespace corvel::shell::wx
