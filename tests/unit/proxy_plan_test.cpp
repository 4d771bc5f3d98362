#include "shell/proxy_plan.h"

#include <gtest/gtest.h>

#include <map>

namespace corvel::shell {
namespace {

using Env = std::map<std::string, std::string, std::less<>>;
const std::vector<std::string> loopback{"localhost", "127.0.0.0/8", "::1"};

struct PlanCase {
  const char* name;
  Env env;
  DesktopProxies desktop;
  std::optional<ProxyPlan> expected;
};
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class PlanProxies : public ::testing::TestWithParam<PlanCase> {};

TEST_P(PlanProxies, KeepsTheUsersProxiesAndSendsLoopbackDirect) {
  const auto& c = GetParam();
  auto env = [&](std::string_view name) -> std::optional<std::string> {
    auto found = c.env.find(name);
    return found == c.env.end() ? std::nullopt : std::optional(found->second);
  };
  EXPECT_EQ(plan_proxies(env, c.desktop), c.expected);
}

const DesktopProxies manual{
    DesktopProxies::Mode::manual,
    {{"http", "http://proxy.corp:8080"}, {"https", "http://proxy.corp:8443"}},
    "socks://socks.corp:1080",
    {"*.corp", "localhost"}};

INSTANTIATE_TEST_SUITE_P(
    Cases, PlanProxies,
    ::testing::Values(
        PlanCase{"no_proxy_anywhere", {}, {}, std::nullopt},
        PlanCase{"every_variable_without_exceptions",
                 {{"http_proxy", "http://127.0.0.1:9"},
                  {"https_proxy", "http://127.0.0.1:9"},
                  {"all_proxy", "socks5://127.0.0.1:9"}},
                 {},
                 ProxyPlan{"socks5://127.0.0.1:9",
                           {{"http", "http://127.0.0.1:9"}, {"https", "http://127.0.0.1:9"}},
                           loopback}},
        PlanCase{"upper_case_names_and_no_scheme",
                 {{"HTTPS_PROXY", "proxy.corp:3128"}, {"NO_PROXY", " .corp , intranet "}},
                 {},
                 ProxyPlan{std::nullopt,
                           {{"https", "http://proxy.corp:3128"}},
                           {".corp", "intranet", "localhost", "127.0.0.0/8", "::1"}}},
        PlanCase{"lower_case_wins",
                 {{"http_proxy", "http://lower:1"}, {"HTTP_PROXY", "http://upper:2"}},
                 {},
                 ProxyPlan{std::nullopt, {{"http", "http://lower:1"}}, loopback}},
        PlanCase{
            "loopback_already_exempt_is_not_repeated",
            {{"http_proxy", "http://p:1"}, {"no_proxy", "localhost,::1"}},
            {},
            ProxyPlan{std::nullopt, {{"http", "http://p:1"}}, {"localhost", "::1", "127.0.0.0/8"}}},
        PlanCase{"star_exempts_everything",
                 {{"http_proxy", "http://p:1"}, {"no_proxy", "*"}},
                 {},
                 ProxyPlan{}},
        PlanCase{"empty_variables_name_nothing",
                 {{"http_proxy", ""}, {"no_proxy", "x"}},
                 {},
                 std::nullopt},
        PlanCase{"the_environment_before_the_desktop",
                 {{"all_proxy", "http://env:1"}},
                 manual,
                 ProxyPlan{"http://env:1", {}, loopback}},
        PlanCase{"the_desktops_manual_settings",
                 {},
                 manual,
                 ProxyPlan{"socks://socks.corp:1080",
                           manual.by_scheme,
                           {"*.corp", "localhost", "127.0.0.0/8", "::1"}}},
        PlanCase{"a_proxy_script_is_left_to_the_system",
                 {},
                 {DesktopProxies::Mode::automatic, {}, std::nullopt, {}},
                 std::nullopt},
        PlanCase{"manual_without_proxies",
                 {},
                 {DesktopProxies::Mode::manual, {}, std::nullopt, {"localhost"}},
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel::shell
