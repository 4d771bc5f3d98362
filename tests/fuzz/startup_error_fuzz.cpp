// The start-up error statement, whatever the message bytes, must be the fixed
// assignment around exactly one single-quoted script string, must survive the
// trip to the web view (UTF-8 text without NUL, which a C string would cut),
// and must put the message on the page as text: no markup of its own, and
// read back, the message itself (U+FFFD for bytes that are not UTF-8).
//
// The checker parses the statement as a script engine and an HTML parser
// would, instead of repeating the escaping rules.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "app_windows/startup_error.h"
#include "utf8_model.h"

namespace {

constexpr std::u32string_view assignment = U"document.body.innerHTML = '";
constexpr std::u32string_view open_div =
    U"<div style=\"font-family:sans-serif;padding:2em;text-align:center\">";
constexpr std::u32string_view close_div = U"</div>";

[[noreturn]] void reject(const char* why) {
  std::fprintf(stderr, "bad statement: %s\n", why);
  std::abort();
}

bool is_line_terminator(char32_t c) {
  return c == U'\n' || c == U'\r' || c == 0x2028 || c == 0x2029;
}

std::optional<unsigned> hex_value(char32_t c) {
  if (c >= U'0' && c <= U'9') return c - U'0';
  if (c >= U'a' && c <= U'f') return c - U'a' + 10;
  if (c >= U'A' && c <= U'F') return c - U'A' + 10;
  return std::nullopt;
}

// `count` hex digits at `at`, or nothing.
std::optional<char32_t> hex_digits(std::u32string_view text, std::size_t at, std::size_t count) {
  if (text.size() < at + count) return std::nullopt;
  char32_t value = 0;
  for (std::size_t k = 0; k < count; ++k) {
    auto digit = hex_value(text[at + k]);
    if (!digit) return std::nullopt;
    value = value * 16 + *digit;
  }
  return value;
}

// A script string literal that starts right after its opening quote and must
// end with the last character of `source`. Returns its value.
std::u32string parse_string_literal(std::u32string_view source) {
  std::u32string value;
  std::size_t i = 0;
  for (;;) {
    if (i >= source.size()) reject("string literal not closed");
    const char32_t c = source[i];
    if (c == U'\'') {
      if (i + 1 != source.size()) reject("text after the string literal");
      return value;
    }
    if (is_line_terminator(c)) reject("raw line terminator in the string literal");
    if (c != U'\\') {
      value += c;
      ++i;
      continue;
    }
    if (i + 1 >= source.size()) reject("backslash at the end");
    const char32_t e = source[i + 1];
    i += 2;
    switch (e) {
      case U'n':
        value += U'\n';
        break;
      case U'r':
        value += U'\r';
        break;
      case U't':
        value += U'\t';
        break;
      case U'b':
        value += U'\b';
        break;
      case U'f':
        value += U'\f';
        break;
      case U'v':
        value += U'\v';
        break;
      case U'x': {
        auto code = hex_digits(source, i, 2);
        if (!code) reject("bad \\x escape");
        value += *code;
        i += 2;
        break;
      }
      case U'u': {
        auto code = hex_digits(source, i, 4);
        if (!code) reject("bad \\u escape");
        value += *code;
        i += 4;
        break;
      }
      case U'0':
        if (i < source.size() && source[i] >= U'0' && source[i] <= U'9')
          reject("legacy octal escape");
        value += U'\0';
        break;
      default:
        if (e >= U'1' && e <= U'9') reject("legacy octal escape");
        if (is_line_terminator(e)) reject("line continuation");
        value += e;  // \' \" \\ and the other identity escapes
    }
  }
}

// Text between tags as an HTML parser reads it: no tag may open, and every
// "&" must begin a complete character reference.
std::u32string parse_html_text(std::u32string_view html) {
  std::u32string text;
  std::size_t i = 0;
  while (i < html.size()) {
    const char32_t c = html[i];
    if (c == U'<') reject("markup in the message");
    if (c == U'\0') {  // dropped by the parser in body text
      ++i;
      continue;
    }
    if (c != U'&') {
      text += c;
      ++i;
      continue;
    }
    const std::size_t end = html.find(U';', i);
    if (end == std::u32string_view::npos) reject("unterminated character reference");
    const std::u32string_view name = html.substr(i + 1, end - i - 1);
    if (name == U"amp")
      text += U'&';
    else if (name == U"lt")
      text += U'<';
    else if (name == U"gt")
      text += U'>';
    else if (name == U"quot")
      text += U'"';
    else if (name == U"apos" || name == U"#39")
      text += U'\'';
    else
      reject("unknown character reference");
    i = end + 1;
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const std::string statement = corvel::error_page_statement(message);

  if (statement.find('\0') != std::string::npos) reject("NUL byte in the statement");
  const auto source = fuzz::decode_strict(statement);
  if (!source) reject("statement is not UTF-8");

  std::u32string_view rest = *source;
  if (!rest.starts_with(assignment)) reject("statement does not start with the assignment");
  rest.remove_prefix(assignment.size());
  const std::u32string value = parse_string_literal(rest);

  std::u32string_view html = value;
  if (!html.starts_with(open_div) || !html.ends_with(close_div)) reject("page is not one div");
  html.remove_prefix(open_div.size());
  html.remove_suffix(close_div.size());

  std::u32string expected = fuzz::decode_lossy(message);
  std::erase(expected, U'\0');
  if (parse_html_text(html) != expected) reject("shown text differs from the message");
  return 0;
}
