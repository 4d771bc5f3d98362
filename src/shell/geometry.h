#pragma once
// Window geometry. Logical sizes are what window definitions ask for; the
// window shell scales them by the monitor's factor. Everything read back from
// a live window is in physical pixels.

#include <cstdint>

namespace corvel::shell {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Position position;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;
};

struct Monitor {
  Rect area;       // the whole monitor
  Rect work_area;  // the monitor less task bars and docks
};

}  // namespace corvel::shell
