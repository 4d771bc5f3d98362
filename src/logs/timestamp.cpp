#include "logs/timestamp.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace corvel::logs {

std::string iso8601(const platform::LocalTime& t, int milliseconds) {
  const int offset = std::abs(t.utc_offset_minutes);
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month,
                t.day, t.hour, t.minute, t.second, milliseconds,
                t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string timestamp_now() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()) % 1000;
  return iso8601(platform::local_time(now), static_cast<int>(millis.count()));
}

}  // namespace corvel::logs
