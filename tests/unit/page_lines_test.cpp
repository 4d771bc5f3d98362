// Lines a page causes are bounded: an address at most 2 KiB with its length,
// a burst then one a second, and a share of the log after which none come.

#include <gtest/gtest.h>

#include "logs/page_lines.h"
#include "text/utf8.h"

namespace corvel::logs {
namespace {

using namespace std::chrono_literals;
using Clock = PageLineGate::Clock;

TEST(BoundedAddress, AShortAddressIsKeptWhole) {
  EXPECT_EQ(bounded_address("https://example.test/a?b=c"), "https://example.test/a?b=c");
  const std::string exactly(address_limit, 'a');
  EXPECT_EQ(bounded_address(exactly), exactly);
}

TEST(BoundedAddress, ALongAddressIsCutWithItsLength) {
  const std::string huge = "javascript:" + std::string(3'000'000, 'a');
  const std::string shown = bounded_address(huge);
  EXPECT_EQ(shown, huge.substr(0, address_limit) + "… (3000011 bytes)");
}

TEST(BoundedAddress, TheCutFallsBetweenCharacters) {
  std::string wide;
  while (wide.size() < 3 * address_limit) wide += "月";  // three bytes each
  const std::string shown = bounded_address(wide);
  const std::string kept = shown.substr(0, shown.find("… ("));
  EXPECT_LE(kept.size(), address_limit);
  EXPECT_EQ(kept.size() % 3, 0u);
  EXPECT_TRUE(is_valid_utf8(shown));
}

TEST(PageLineGate, ABurstPassesThenOneASecondAndTheLeftOutAreCounted) {
  PageLineGate gate;
  const auto start = Clock::now();
  for (int i = 0; i < page_line_burst; ++i)
    EXPECT_EQ(gate.pass("line", start), std::vector<std::string>{"line"}) << i;
  EXPECT_EQ(gate.pass("line", start + 100ms),
            std::vector<std::string>{
                "lines caused by pages are left out for a while: they come too fast"});
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(gate.pass("line", start + 100ms).empty());
  EXPECT_EQ(gate.pass("next", start + 1s),
            (std::vector<std::string>{"lines caused by pages left out, as they came too fast: 5",
                                      "next"}));
  EXPECT_EQ(gate.pass("again", start + 1s).size(), 1u);  // held back, and told
  EXPECT_EQ(gate.pass("later", start + 3s + 100ms),
            (std::vector<std::string>{"lines caused by pages left out, as they came too fast: 1",
                                      "later"}));
}

TEST(PageLineGate, ALongLineIsCut) {
  PageLineGate gate;
  auto lines = gate.pass(std::string(100'000, 'x'), Clock::now());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], std::string(page_line_limit, 'x') + "… (100000 bytes)");
}

// However slowly a page asks, its lines take no more than their share.
TEST(PageLineGate, LinesStopForTheRunOnceTheyHaveTakenTheirShare) {
  PageLineGate gate;
  auto at = Clock::now();
  const std::string line(page_line_limit, 'x');
  std::uintmax_t written = 0;
  std::string last;
  for (int i = 0; i < 10'000; ++i, at += 10s)
    for (const auto& text : gate.pass(line, at)) {
      written += text.size();
      last = text;
    }
  EXPECT_LE(written, page_lines_budget + 2 * page_line_limit);
  EXPECT_GE(written, page_lines_budget);
  EXPECT_TRUE(last.starts_with("no more lines caused by pages in this run: they have taken "))
      << last;
  EXPECT_TRUE(gate.pass("x", at + 1h).empty());
}

}  // namespace
}  // namespace corvel::logs
