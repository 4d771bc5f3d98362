#pragma once
// The background a page's own style sheet gives it, read from the page's
// bytes, so that a window can show that colour before the page has drawn and
// the colour cannot drift from the page's.

#include <cstdint>
#include <optional>
#include <string_view>

namespace corvel::shell {

struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};
// A page's own background colour in the light and the dark appearance.
struct PageBackground {
  Rgb light;
  Rgb dark;
};

// The background colour (#rgb or #rrggbb) that the page's <style> blocks give
// its `body`, in the light appearance and in the dark one (rules inside
// `@media (prefers-color-scheme: dark)`); later rules win, as in the cascade,
// and without a dark rule the dark appearance keeps the light colour.
// Nothing when no rule outside a media query gives the body a background.
std::optional<PageBackground> page_background(std::string_view page);

}  // namespace corvel::shell
