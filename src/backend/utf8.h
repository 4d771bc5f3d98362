#pragma once
// Strict UTF-8 validation for text that comes from outside the shell.

#include <string>
#include <string_view>

namespace corvel {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// The text with U+FFFD in place of each byte that does not start a
// well-formed sequence; well-formed text comes back unchanged.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace corvel
