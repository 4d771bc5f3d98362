#pragma once
// The launch message a second launch hands to the running instance: a tag and
// the payload "cwd|arg0|arg1|...", UTF-8 with one final zero byte. There is
// no quoting: an argument holding "|" reads back as two.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

inline constexpr std::uint64_t launch_message_tag = 1542;

struct LaunchRequest {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const LaunchRequest&) const = default;
};

// The directory, then "|" and one argument after another, then a zero byte.
std::string encode_launch_payload(std::string_view cwd, std::span<const std::string> args);

// Reads a received message. Only `data` is read, never past its end: the
// text ends at the first zero byte or at the end of `data`, whichever comes
// first, and ill-formed UTF-8 becomes U+FFFD. Nothing comes back for a
// message with any other tag.
std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag,
                                                   std::span<const std::byte> data);

}  // namespace corvel
