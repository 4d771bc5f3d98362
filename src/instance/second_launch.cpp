#include "instance/second_launch.h"

#include "app_windows/loading_window.h"
#include "app_windows/main_window.h"

namespace corvel {

void on_second_launch(const shell::AppHandle& app, std::vector<std::string>, std::string,
                      std::string activation_token) {
  for (auto label : {main_label, splash_label}) {
    auto window = app->get_window(label);
    if (!window) continue;
    // Any request may fail on a window that is closing; the launch that
    // asked has ended already.
    if (!activation_token.empty()) (void)window->set_activation_token(std::move(activation_token));
    (void)window->unminimize();
    (void)window->set_focus();
    return;
  }
}

}  // namespace corvel
