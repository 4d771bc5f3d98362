#include "logs/page_lines.h"

#include <algorithm>
#include <utility>

namespace corvel::logs {
namespace {

bool continues_a_character(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string bounded_text(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  std::size_t cut = limit;
  while (cut > 0 && continues_a_character(text[cut])) --cut;
  return std::string(text.substr(0, cut)) + "… (" + std::to_string(text.size()) + " bytes)";
}

std::string bounded_address(std::string_view url) {
  return bounded_text(url, address_limit);
}

std::vector<std::string> PageLineGate::pass(std::string_view line, Clock::time_point now) {
  std::lock_guard hold(lock_);
  if (closed_) return {};
  if (started_) {
    const std::chrono::duration<double> since = now - last_;
    tokens_ = std::min<double>(page_line_burst, tokens_ + since / page_line_interval);
  }
  started_ = true;
  last_ = now;
  if (tokens_ < 1) {
    // Told at once, so that a flood that ends here is seen in the log.
    if (held_++ > 0) return {};
    return spend({"lines caused by pages are left out for a while: they come too fast"});
  }
  tokens_ -= 1;
  std::vector<std::string> lines;
  if (held_ > 0)
    lines.push_back("lines caused by pages left out, as they came too fast: " +
                    std::to_string(std::exchange(held_, 0)));
  lines.push_back(bounded_text(line, page_line_limit));
  return spend(std::move(lines));
}

std::vector<std::string> PageLineGate::spend(std::vector<std::string> lines) {
  for (const auto& text : lines) spent_ += text.size();
  if (spent_ >= page_lines_budget) {
    closed_ = true;
    lines.push_back("no more lines caused by pages in this run: they have taken " +
                    std::to_string(spent_) + " bytes of its log");
  }
  return lines;
}

}  // namespace corvel::logs
