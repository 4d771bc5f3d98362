/*
 * Finds the background colours that a page's inline style sheets give its body, one for light and
 * one for dark appearance. The page is lower-cased, each style element is stripped of comments,
 * and its rules are walked in order, with media blocks walked recursively. One result is shared by
 * the whole walk, so a later colour replaces an earlier one, across style elements too. Only hex
 * colours are read, and a page without a light colour gives no result.
 */
#include "shell/page_background.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace corvel::shell {
namespace {

std::string_view trim(std::string_view text) {
  // The cast matters for bytes of 0x80 and above: isspace is undefined for negative values other
  // than EOF.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

// Dropping inner spaces as well lets one search find "prefers-color-scheme: dark" however it is
// spaced.
std::string squeezed_lower(std::string_view text) {
  std::string out;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "#rgb" or "#rrggbb", alone.
std::optional<Rgb> hex_colour(std::string_view value) {
  value = trim(value);
  if (value.empty() || value.front() != '#') return std::nullopt;
  value.remove_prefix(1);
  // The whole value must be the colour, so "#fff url(x)" is refused here by its length.
  if (value.size() != 3 && value.size() != 6) return std::nullopt;
  std::uint8_t parts[3];
  const std::size_t width = value.size() / 3;
  for (std::size_t i = 0; i < 3; ++i) {
    int number = 0;
    for (std::size_t k = 0; k < width; ++k) {
      const int digit = hex_digit(value[i * width + k]);
      if (digit < 0) return std::nullopt;
      number = number * 16 + digit;
    }
    // A single digit stands for itself doubled, and n * 17 equals n * 16 + n: "#1a8" gives 17,
    // 170, 136.
    parts[i] = static_cast<std::uint8_t>(width == 1 ? number * 17 : number);
  }
  return Rgb{parts[0], parts[1], parts[2]};
}

bool selects_body(std::string_view selectors) {
  while (!selectors.empty()) {
    const auto comma = selectors.find(',');
    // The whole selector must be "body": "html, body" qualifies, while "body.dark" and "main body"
    // do not.
    if (trim(selectors.substr(0, comma)) == "body") return true;
    if (comma == std::string_view::npos) break;
    selectors.remove_prefix(comma + 1);
  }
  return false;
}

// The last background colour among `declarations` ("a:b;c:d").
std::optional<Rgb> background_of(std::string_view declarations) {
  std::optional<Rgb> found;
  while (!declarations.empty()) {
    const auto end = declarations.find(';');
    const std::string_view declaration = declarations.substr(0, end);
    const auto colon = declaration.find(':');
    if (colon != std::string_view::npos) {
      const std::string name = squeezed_lower(declaration.substr(0, colon));
      if (name == "background" || name == "background-color")
        if (auto colour = hex_colour(declaration.substr(colon + 1))) found = colour;
    }
    if (end == std::string_view::npos) break;
    declarations.remove_prefix(end + 1);
  }
  return found;
}

struct Found {
  std::optional<Rgb> light, dark;
};

// Comments go first so that braces, commas and semicolons inside them cannot mislead the later
// searches. An unclosed comment drops the rest of the sheet.
std::string without_comments(std::string_view css) {
  std::string out;
  while (!css.empty()) {
    const auto start = css.find("/*");
    out += css.substr(0, start);
    if (start == std::string_view::npos) break;
    const auto end = css.find("*/", start + 2);
    if (end == std::string_view::npos) break;
    css.remove_prefix(end + 2);
  }
  return out;
}

// Walks the rules of one style sheet (or of one media block's body).
void read_rules(std::string_view css, bool in_dark, bool in_other_media, Found& found) {
  std::size_t at = 0;
  while (at < css.size()) {
    const auto open = css.find('{', at);
    if (open == std::string_view::npos) return;
    const std::string_view prelude = trim(css.substr(at, open - at));
    // The block's end, counting the braces of nested blocks; a block left
    // open ends with the sheet, as in a browser.
    std::size_t close = open + 1;
    int depth = 1;
    for (; close < css.size() && depth > 0; ++close) {
      if (css[close] == '{') ++depth;
      if (css[close] == '}') --depth;
    }
    // The loop stops one past the closing brace. In "body{a:b}" close ends at 9, so the body runs
    // from 5 up to 8 and is "a:b".
    const std::size_t body_end = depth == 0 ? close - 1 : close;
    const std::string_view body = css.substr(open + 1, body_end - open - 1);
    if (prelude.starts_with("@media")) {
      const bool dark =
          squeezed_lower(prelude).find("prefers-color-scheme:dark") != std::string::npos;
      // The flags only accumulate on the way down, so a dark block nested in a print block stays
      // ignored. A block for the light scheme counts as other media too.
      read_rules(body, in_dark || dark, in_other_media || !dark, found);
    } else if (!prelude.starts_with("@") && !in_other_media && selects_body(prelude)) {
      // An unconditional rule applies in both appearances.
      if (auto colour = background_of(body)) {
        // Dark is set whenever light is. A plain #fff rule sets both, and a later dark rule with
        // #111 then changes dark alone.
        found.dark = colour;
        if (!in_dark) found.light = colour;
      }
    }
    at = close;
  }
}

}  // namespace

std::optional<PageBackground> page_background(std::string_view page) {
  // Tag names, selectors, property names and hex digits are all read
  // without regard to case.
  std::string html(page);
  for (char& c : html) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  Found found;
  std::size_t at = 0;
  while ((at = html.find("<style", at)) != std::string_view::npos) {
    const auto start = html.find('>', at);
    if (start == std::string_view::npos) break;
    const auto end = html.find("</style", start);
    // Without a closing tag the length is npos, and substr then takes everything to the page's
    // end.
    const auto length = end == std::string_view::npos ? end : end - start - 1;
    read_rules(without_comments(html.substr(start + 1, length)), false, false, found);
    if (end == std::string_view::npos) break;
    at = end;
  }
  // A colour found only in a dark block is not enough. Once light is set dark is too, so both can
  // be read without another check.
  if (!found.light) return std::nullopt;
  return PageBackground{*found.light, *found.dark};
}

}  // namespace corvel::shell
