/*
 * Compares a pattern with the whole text in one loop, with no recursion and no allocation.
 */
#include "wildcard.h"

namespace corvel::webview2_double {

// Greedy with one point to come back to: the last `*` seen.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
  size_t p = 0, t = 0;
  size_t star = std::wstring_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_text = t;
    } else if (star != std::wstring_view::npos) {
      // The star takes one more character: `*ab` on `aab` fails at index 1, then matches from
      // there.
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace corvel::webview2_double
