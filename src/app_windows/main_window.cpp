#include "app_windows/main_window.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app_windows/foreign_navigation.h"
#include "app_windows/loading_window.h"
#include "app_windows/page_recovery.h"
#include "app_windows/page_requests.h"
#include "app_windows/text_scale.h"
#include "identity.h"
#include "logs/run_log.h"
#include "messages.h"

namespace corvel {
namespace {

// The top of the window the user grabs to move it; it must overlap some
// work area, or the window could not be dragged back by hand.
constexpr std::int64_t title_band_height = 48;

void reveal_on_finished_load(const shell::WindowHandle& window, shell::PageLoad phase) {
  if (phase == shell::PageLoad::finished) reveal_main_window(window);
}

// Signed 64-bit throughout: positions are signed and sizes unsigned 32-bit,
// so mixing them in 32 bits would wrap for windows left of or above 0,0.
bool title_band_overlaps(shell::Position position, shell::Size size, const shell::Rect& work) {
  const std::int64_t x = position.x, y = position.y, width = size.width;
  const std::int64_t wx = work.position.x, wy = work.position.y;
  const std::int64_t ww = work.size.width, wh = work.size.height;
  return x < wx + ww && x + width > wx && y < wy + wh && y + title_band_height > wy;
}

bool title_band_off_screen(shell::Position position, shell::Size size,
                           const std::vector<shell::Monitor>& monitors) {
  // With no monitor reported there is nowhere better to put the window.
  if (monitors.empty()) return false;
  return std::ranges::none_of(monitors, [&](const shell::Monitor& monitor) {
    return title_band_overlaps(position, size, monitor.work_area);
  });
}

// A saved position may lie on a monitor that is no longer attached.
void bring_on_screen(shell::Window& window) {
  auto position = window.outer_position();
  auto size = window.outer_size();
  auto monitors = window.monitors();
  if (!position || !size || !monitors) return;
  if (title_band_off_screen(*position, *size, *monitors)) (void)window.centre();
}

bool still_hidden(shell::Window& window) {
  auto visible = window.is_visible();
  return visible && !*visible;
}

void close_loading_window(const shell::Window& window) {
  auto app = window.app();
  if (!app) return;
  if (auto splash = app->get_window(splash_label)) (void)splash->close();
}

}  // namespace

shell::WindowSettings main_window_settings(std::uint16_t port) {
  shell::WindowSettings settings;
  settings.label = std::string(main_label);
  settings.url = shell::ExternalUrl{"http://127.0.0.1:" + std::to_string(port) + "/"};
  settings.title = std::string(identity::display_name);
  settings.inner_size = {1360, 880};
  settings.min_inner_size = shell::LogicalSize{480, 560};
  settings.visible = false;
  settings.centred = true;
  settings.file_drop = false;  // dropped files reach the page's own handlers
  settings.zoom_hotkeys = false;
  settings.on_page_load = reveal_on_finished_load;
  settings.on_new_window = open_new_window;
  settings.download_target = download_target;
  settings.download_complete_title = std::string(messages::download_complete);
  settings.on_foreign_navigation = open_foreign_navigation;
  settings.on_engine_failure = recover_page;
  return settings;
}

Result<shell::WindowHandle> create_main_window(const shell::AppHandle& app, std::uint16_t port) {
  auto window = app->create_window(main_window_settings(port));
  // Its script waits for the first page: the hidden window's page is then as
  // the reveal will leave it by the time the shell pictures it for the first
  // frame. The reveal applies the setting again, as on every load.
  if (window) apply_system_text_scale(*window);
  return window;
}

void start_delayed_reveal(shell::WindowHandle window, std::chrono::milliseconds delay) {
  try {
    std::thread([window = std::move(window), delay] {
      std::this_thread::sleep_for(delay);
      reveal_main_window(window);
    }).detach();
  } catch (const std::system_error&) {
    // Only the fallback is lost: the first finished page load still reveals.
  }
}

void reveal_main_window(const shell::WindowHandle& window) {
  apply_system_text_scale(window);
  if (still_hidden(*window)) {
    bring_on_screen(*window);
    (void)window->show();
    (void)window->set_focus();
    logs::log_event("reveal");
  }
  close_loading_window(*window);
}

}  // namespace corvel
