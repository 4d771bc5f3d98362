#pragma once
// Strict UTF-8 validation for text that comes from outside the shell.

#include <string>
#include <string_view>

namespace corvel {

// True for well-formed UTF-8: no overlong forms, no surrogates, nothing
// beyond U+10FFFF, no truncated sequence at the end.
bool is_valid_utf8(std::string_view bytes);

// `bytes` with every ill-formed sequence replaced by U+FFFD: each maximal
// prefix of a sequence that cannot be completed counts as one, so a broken
// sequence never swallows the well-formed text after it.
std::string replace_invalid_utf8(std::string_view bytes);

}  // namespace corvel
