#pragma once
// One log file per run, the last few runs kept: before a run writes
// <stem>.log, the earlier runs' files move up one place.

#include <filesystem>
#include <string>
#include <string_view>

#include "result.h"

namespace corvel::logs {

inline constexpr int kept_runs = 5;

// <stem>.log for the newest run, <stem>.<n>.log for the one n runs before.
std::filesystem::path run_file(const std::filesystem::path& folder, std::string_view stem, int age);

// Drops <stem>.<kept-1>.log and moves each younger file up one place, so that
// <stem>.log is free and `kept` runs remain with the next one.
Result<> rotate(const std::filesystem::path& folder, std::string_view stem, int kept = kept_runs);

}  // namespace corvel::logs
