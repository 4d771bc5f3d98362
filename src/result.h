#pragma once
// Failures are values: every fallible call returns Result<T>.

#include <expected>
#include <string>
#include <utility>

namespace corvel {

struct Error {
  std::string message;
};

template <class T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error{std::move(message)});
}

}  // namespace corvel
