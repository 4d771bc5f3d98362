#pragma once
// Time stamps of log lines: ISO 8601 in local time, to the millisecond, with
// the offset from UTC, so that lines of runs in different zones still order.

#include <string>

#include "platform/local_time.h"

namespace corvel::logs {

// "2026-12-14T21:15:03.123+01:00".
std::string iso8601(const platform::LocalTime& time, int milliseconds);

// The time stamp of this moment.
std::string timestamp_now();

}  // namespace corvel::logs
