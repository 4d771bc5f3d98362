#pragma once
// The wall-clock time where the user is, as log lines show it.

#include <chrono>

namespace corvel::platform {

struct LocalTime {
  int year = 1970, month = 1, day = 1;  // month and day from 1
  int hour = 0, minute = 0, second = 0;
  int utc_offset_minutes = 0;  // east of UTC positive
};

// `when` in the system's time zone, to the second.
LocalTime local_time(std::chrono::system_clock::time_point when);

}  // namespace corvel::platform
