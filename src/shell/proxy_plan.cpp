#include "shell/proxy_plan.h"

#include <algorithm>
#include <cctype>
#include <ranges>

namespace corvel::shell {
namespace {

// Lower case first, as curl and most tools read them; the upper-case
// spelling where only that one is set.
std::optional<std::string> variable(const EnvironmentLookup& env, std::string_view lower) {
  std::string upper(lower);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return std::toupper(c); });
  for (const auto& name : {std::string(lower), upper})
    if (auto value = env(name); value && !value->empty()) return value;
  return std::nullopt;
}

// "proxy:3128" in a variable means an HTTP proxy.
std::string proxy_uri(std::string value) {
  return value.find("://") == std::string::npos ? "http://" + value : value;
}

std::vector<std::string> split_hosts(std::string_view list) {
  std::vector<std::string> hosts;
  for (auto part : list | std::views::split(',')) {
    std::string host(part.begin(), part.end());
    host.erase(0, host.find_first_not_of(" \t"));
    host.erase(host.find_last_not_of(" \t") + 1);
    if (!host.empty()) hosts.push_back(host);
  }
  return hosts;
}

std::vector<std::string> with_loopback(std::vector<std::string> hosts) {
  for (const auto& host : loopback_hosts)
    if (std::ranges::find(hosts, host) == hosts.end()) hosts.push_back(host);
  return hosts;
}

std::optional<ProxyPlan> from_environment(const EnvironmentLookup& env) {
  ProxyPlan plan;
  for (std::string_view scheme : {"http", "https", "ftp"})
    if (auto value = variable(env, std::string(scheme) + "_proxy"))
      plan.by_scheme.emplace_back(scheme, proxy_uri(*value));
  if (auto value = variable(env, "all_proxy")) plan.default_proxy = proxy_uri(*value);
  if (plan.by_scheme.empty() && !plan.default_proxy) return std::nullopt;
  auto exceptions = split_hosts(variable(env, "no_proxy").value_or(""));
  // "*" exempts every host: nothing goes through a proxy.
  if (std::ranges::find(exceptions, "*") != exceptions.end()) return ProxyPlan{};
  plan.ignore_hosts = with_loopback(std::move(exceptions));
  return plan;
}

}  // namespace

std::optional<ProxyPlan> plan_proxies(const EnvironmentLookup& env, const DesktopProxies& desktop) {
  if (auto plan = from_environment(env)) return plan;
  if (desktop.mode != DesktopProxies::Mode::manual) return std::nullopt;
  ProxyPlan plan{desktop.socks, desktop.by_scheme, with_loopback(desktop.ignore_hosts)};
  if (plan.by_scheme.empty() && !plan.default_proxy) return std::nullopt;
  return plan;
}

}  // namespace corvel::shell
