#pragma once
// Files compiled into the program, keyed by name, as the window shell is
// given them: its pages, its icon.

#include <map>
#include <span>
#include <string>

namespace corvel::shell {

using EmbeddedTable = std::map<std::string, std::span<const unsigned char>, std::less<>>;

}  // namespace corvel::shell
