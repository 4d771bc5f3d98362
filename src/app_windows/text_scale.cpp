#include "app_windows/text_scale.h"

#include <algorithm>
#include <charconv>

#include "platform/text_scale.h"

namespace corvel {
namespace {

constexpr std::uint32_t kNormalPercent = 100;
constexpr std::uint32_t kLargestPercent = 225;

std::string property_script(double factor) {
  return "document.documentElement.style.setProperty('--sys-text-scale','" +
         text_scale_text(factor) + "')";
}

}  // namespace

double text_scale_factor(std::optional<std::uint32_t> percent) {
  if (!percent) return 1.0;
  return std::clamp(*percent, kNormalPercent, kLargestPercent) / 100.0;
}

std::string text_scale_text(double factor) {
  // Shortest round-trip form; fixed notation so that no exponent appears and
  // whole numbers carry no point.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, factor, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

void apply_text_scale(const shell::WindowHandle& window, std::optional<std::uint32_t> percent) {
  double factor = text_scale_factor(percent);
  // The page is zoomed before it learns the factor; neither failure matters
  // to the caller, the next focus or page load applies the setting again.
  (void)window->set_zoom(factor);
  (void)window->eval(property_script(factor));
}

void apply_system_text_scale(const shell::WindowHandle& window) {
  apply_text_scale(window, platform::read_text_scale_percent());
}

}  // namespace corvel
