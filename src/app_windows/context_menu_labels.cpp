#include "app_windows/context_menu_labels.h"

#include <string>

#include "messages.h"

namespace corvel {

shell::MenuLabels context_menu_labels() {
  return {.cut = std::string(messages::menu_cut),
          .copy = std::string(messages::menu_copy),
          .paste = std::string(messages::menu_paste),
          .select_all = std::string(messages::menu_select_all),
          .copy_link = std::string(messages::menu_copy_link),
          .open_in_browser = std::string(messages::menu_open_in_browser),
          .copy_image = std::string(messages::menu_copy_image)};
}

}  // namespace corvel
