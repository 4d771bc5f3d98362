#include "platform/local_time.h"

#include <ctime>

namespace corvel::platform {

LocalTime local_time(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm parts{};
  if (localtime_s(&parts, &seconds) != 0) return {};
  // The C runtime has no tm_gmtoff: the local fields read as UTC give the
  // offset, summer time included.
  std::tm copy = parts;
  const auto offset = static_cast<long long>(_mkgmtime(&copy)) - seconds;
  return {parts.tm_year + 1900,
          parts.tm_mon + 1,
          parts.tm_mday,
          parts.tm_hour,
          parts.tm_min,
          parts.tm_sec,
          static_cast<int>(offset / 60)};
}

}  // namespace corvel::platform
