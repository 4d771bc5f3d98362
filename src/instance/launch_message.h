#pragma once
// The launch message a second launch hands to the running instance: a tag and
// the payload "cwd|arg0|arg1|...", UTF-8 with one final zero byte. There is
// no quoting: an argument holding "|" reads back as two. Where the desktop
// gave the launch an activation token (Linux), the token and one more zero
// byte follow; a reader of the payload alone stops before it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvel {

inline constexpr std::uint64_t launch_message_tag = 1542;

// Longest activation token taken; the desktops' own are well under 200 bytes.
inline constexpr std::size_t max_activation_token = 1024;

struct LaunchRequest {
  std::vector<std::string> args;
  std::string cwd;
  // Empty when the launch brought none, or none that is fit to pass on.
  std::string activation_token = {};
  bool operator==(const LaunchRequest&) const = default;
};

// A token goes to the toolkit and the compositor as it is: text of at most
// max_activation_token bytes, valid UTF-8, no control characters.
bool is_fit_activation_token(std::string_view token);

// The directory, then "|" and one argument after another, then a zero byte;
// then a fit activation token and a zero byte, when one is given.
std::string encode_launch_payload(std::string_view cwd, std::span<const std::string> args,
                                  std::string_view activation_token = {});

// Reads a received message. Only `data` is read, never past its end: the
// text ends at the first zero byte or at the end of `data`, whichever comes
// first, and ill-formed UTF-8 becomes U+FFFD. What follows that zero byte,
// up to the next one or the end, is the activation token, taken only when it
// is fit as it stands. Nothing comes back for a message with any other tag.
std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag,
                                                   std::span<const std::byte> data);

}  // namespace corvel
