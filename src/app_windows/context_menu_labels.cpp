#include "app_windows/context_menu_labels.h"

namespace corvel {

shell::MenuLabels context_menu_labels() {
  return {.cut = "剪下",
          .copy = "複製",
          .paste = "貼上",
          .select_all = "全選",
          .copy_link = "複製連結網址",
          .open_in_browser = "在瀏覽器中開啟",
          .copy_image = "複製圖片"};
}

}  // namespace corvel
