#pragma once
// What a page can make the shell write: every window it asks for, every
// download, can cost a line, and it may ask without end. Those lines are
// bounded in length, in rate and in the share of the run's log they take,
// so that the run's own events always fit in the log whatever a page does.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "logs/capped_file.h"

namespace corvel::logs {

inline constexpr std::size_t address_limit = 2048;
inline constexpr std::size_t page_line_limit = 4096;
inline constexpr int page_line_burst = 20;
inline constexpr std::chrono::milliseconds page_line_interval{1000};
// A quarter of the log: the run's own events keep the rest.
inline constexpr std::uintmax_t page_lines_budget = run_log_cap / 4;

// `url` as a line shows it: at most `address_limit` bytes of it (cut where a
// UTF-8 character begins), and when it is cut, its whole length.
std::string bounded_address(std::string_view url);

// `text` cut to `limit` bytes in the same way, with its length when cut.
std::string bounded_text(std::string_view text, std::size_t limit);

// Lets lines a page caused through: `page_line_burst` at once, then one per
// `page_line_interval`, and none once they have taken `page_lines_budget`
// bytes. Lines start being held back with one line that says so, and how
// many were is told before the next that goes through; the end of the
// budget is told in one last line.
class PageLineGate {
 public:
  using Clock = std::chrono::steady_clock;

  // The lines to write for `line` arriving at `now`: the line (after one
  // about those held back, if any were), one saying lines are held back
  // from now, or none.
  std::vector<std::string> pass(std::string_view line, Clock::time_point now);

 private:
  // `lines` once counted against the budget, with the budget's last line
  // when they use it up. Under the lock.
  std::vector<std::string> spend(std::vector<std::string> lines);

  std::mutex lock_;
  bool started_ = false;
  double tokens_ = page_line_burst;
  Clock::time_point last_{};
  std::uintmax_t spent_ = 0;
  std::uintmax_t held_ = 0;
  bool closed_ = false;
};

}  // namespace corvel::logs
