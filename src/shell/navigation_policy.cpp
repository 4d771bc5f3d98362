#include "shell/navigation_policy.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace corvel::shell {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool scheme_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// The scheme before the first ':', in lower case; empty when there is none.
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  auto scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::ranges::all_of(scheme, scheme_character))
    return {};
  return lower(scheme);
}

std::optional<std::uint32_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

std::optional<std::uint32_t> port_number(std::string_view digits) {
  std::uint32_t port = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
      port > 65535)
    return std::nullopt;
  return port;
}

// "host[:port]" of an authority whose user part is gone; IPv6 in brackets.
std::optional<Origin> host_and_port(std::string scheme, std::string_view rest) {
  std::string_view host = rest, port;
  if (rest.starts_with('[')) {
    auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
    auto after = rest.substr(close + 1);
    if (!after.empty() && !after.starts_with(':')) return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else if (auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  std::optional<std::uint32_t> number = port.empty() ? default_port(scheme) : port_number(port);
  if (!number) {
    if (!port.empty()) return std::nullopt;
    number = 0;  // a scheme of no known port: only the same host without one matches
  }
  return Origin{std::move(scheme), lower(host), *number};
}

}  // namespace

std::optional<Origin> origin_of(std::string_view url) {
  std::string scheme = scheme_of(url);
  // A blob's origin is that of the page that made it.
  if (scheme == "blob") return origin_of(url.substr(scheme.size() + 1));
  if (scheme.empty() || scheme == "file") return std::nullopt;
  auto rest = url.substr(scheme.size() + 1);
  if (!rest.starts_with("//")) return std::nullopt;
  rest.remove_prefix(2);
  rest = rest.substr(0, rest.find_first_of("/?#\\"));
  // What comes before an '@' is a user name, never the host.
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  return host_and_port(std::move(scheme), rest);
}

bool is_frame_local_address(std::string_view url) {
  const std::string scheme = scheme_of(url);
  return scheme == "about" || scheme == "data" || scheme == "blob";
}

bool is_web_address(std::string_view url) {
  const std::string scheme = scheme_of(url);
  return scheme == "http" || scheme == "https";
}

NavigationPolicy::NavigationPolicy(std::string_view asset_origin, std::string_view home)
    : asset_(origin_of(asset_origin)) {
  follow(home);
}

void NavigationPolicy::follow(std::string_view url) {
  auto origin = origin_of(url);
  if (origin && origin != asset_) home_ = std::move(origin);
}

bool NavigationPolicy::keeps(std::string_view url) const {
  auto origin = origin_of(url);
  return origin && (origin == home_ || origin == asset_);
}

}  // namespace corvel::shell
