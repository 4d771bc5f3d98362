#include "app_windows/loading_window.h"

#include <string>

#include "app_windows/page_recovery.h"
#include "identity.h"

namespace corvel {

shell::WindowSettings loading_window_settings() {
  shell::WindowSettings settings;
  settings.label = std::string(splash_label);
  settings.url = shell::AppUrl{"loading.html"};
  settings.title = std::string(identity::display_name);
  settings.inner_size = {420, 280};
  settings.centred = true;
  settings.resizable = false;
  settings.decorated = false;
  settings.always_on_top = true;
  settings.visible = true;
  settings.focused = true;
  // From its first frame the window shows the loading page: a picture of it
  // from an earlier run, else its own background colour.
  settings.page_background = true;
  settings.keep_first_frame = true;
  settings.on_engine_failure = recover_loading_page;
  return settings;
}

}  // namespace corvel
