#include "platform/local_time.h"

#include <ctime>

namespace corvel::platform {

LocalTime local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (!localtime_r(&seconds, &parts)) return {};
  return {parts.tm_year + 1900,
          parts.tm_mon + 1,
          parts.tm_mday,
          parts.tm_hour,
          parts.tm_min,
          parts.tm_sec,
          static_cast<int>(parts.tm_gmtoff / 60)};
}

}  // namespace corvel::platform
