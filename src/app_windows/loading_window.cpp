#include "app_windows/loading_window.h"

#include <string>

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
  // The loading page's own background (ui/loading.html), light and dark.
  settings.background = shell::PageBackground{{0xf5, 0xf5, 0xf7}, {0x16, 0x16, 0x18}};
  return settings;
}

}  // namespace corvel
