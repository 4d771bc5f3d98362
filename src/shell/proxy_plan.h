#pragma once
// The proxies the web views use: the user's own, with the
// loopback addresses always reached directly. Our backend listens there, and
// a proxy (common on company machines, seldom with an exception for
// 127.0.0.1) would either refuse it or see everything the user does in it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvel::shell {

// Hosts that never go through a proxy, whatever the user's settings say.
inline const std::vector<std::string> loopback_hosts{"localhost", "127.0.0.0/8", "::1"};

// The desktop's proxy settings, as far as they name proxies of their own.
struct DesktopProxies {
  enum class Mode { none, manual, automatic };
  Mode mode = Mode::none;
  std::vector<std::pair<std::string, std::string>> by_scheme;  // scheme -> proxy URI
  std::optional<std::string> socks;                            // proxy URI for everything
  std::vector<std::string> ignore_hosts;
};

// Proxies spelt out for the web view: one per scheme, a default for the rest,
// and the hosts that go direct.
struct ProxyPlan {
  std::optional<std::string> default_proxy;
  std::vector<std::pair<std::string, std::string>> by_scheme;
  std::vector<std::string> ignore_hosts;
  friend bool operator==(const ProxyPlan&, const ProxyPlan&) = default;
};

// What to set, from the environment's variables (read through `env`, which
// gives nothing for a variable that is not set) and else from the desktop's
// manual settings. Nothing when the user names no proxy, or only a proxy
// script, which no fixed list can express: the system's own resolver then
// stays in charge.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view)>;
std::optional<ProxyPlan> plan_proxies(const EnvironmentLookup& env, const DesktopProxies& desktop);

}  // namespace corvel::shell
