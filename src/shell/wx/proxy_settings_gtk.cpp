#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/proxy_plan.h"
#include "shell/wx/proxy_settings.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* kProxySchema = "org.gnome.system.proxy";

struct SettingsUnref {
  void operator()(GSettings* settings) const { g_object_unref(settings); }
};
using Settings = std::unique_ptr<GSettings, SettingsUnref>;

std::string text_of(GSettings* settings, const char* key) {
  char* value = g_settings_get_string(settings, key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

// "scheme://host:port" from a child of the proxy schema, when it names a host.
std::optional<std::string> proxy_of(GSettings* parent, const char* child, const char* scheme) {
  Settings settings(g_settings_get_child(parent, child));
  const std::string host = text_of(settings.get(), "host");
  const int port = g_settings_get_int(settings.get(), "port");
  if (host.empty() || port <= 0) return std::nullopt;
  return std::string(scheme) + "://" + host + ":" + std::to_string(port);
}

// The desktop's settings where its schema is installed; none elsewhere.
DesktopProxies desktop_proxies() {
  DesktopProxies desktop;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      source ? g_settings_schema_source_lookup(source, kProxySchema, TRUE) : nullptr;
  if (!schema) return desktop;
  g_settings_schema_unref(schema);
  Settings settings(g_settings_new(kProxySchema));
  const std::string mode = text_of(settings.get(), "mode");
  if (mode == "auto") desktop.mode = DesktopProxies::Mode::automatic;
  if (mode != "manual") return desktop;
  desktop.mode = DesktopProxies::Mode::manual;
  for (const char* scheme : {"http", "https", "ftp"})
    if (auto proxy = proxy_of(settings.get(), scheme, "http"))
      desktop.by_scheme.emplace_back(scheme, *proxy);
  desktop.socks = proxy_of(settings.get(), "socks", "socks");
  char** hosts = g_settings_get_strv(settings.get(), "ignore-hosts");
  for (char** host = hosts; host && *host; ++host) desktop.ignore_hosts.emplace_back(*host);
  g_strfreev(hosts);
  return desktop;
}

const std::optional<ProxyPlan>& the_plan() {
  static const std::optional<ProxyPlan> plan = plan_proxies(
      [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        return value ? std::optional<std::string>(value) : std::nullopt;
      },
      desktop_proxies());
  return plan;
}

std::vector<const char*> c_strings(const std::vector<std::string>& texts) {
  std::vector<const char*> pointers;
  for (const auto& text : texts) pointers.push_back(text.c_str());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void read_proxy_settings() {
  (void)the_plan();
}

// Without a plan the user named no proxy, or a proxy script that decides per
// address (and is left to decide for loopback too): the system's resolver
// stays as it is.
void apply_proxy_settings() {
  const auto& plan = the_plan();
  if (!plan) return;
  auto hosts = c_strings(plan->ignore_hosts);
  WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(
      plan->default_proxy ? plan->default_proxy->c_str() : nullptr, hosts.data());
  for (const auto& [scheme, proxy] : plan->by_scheme)
    webkit_network_proxy_settings_add_proxy_for_scheme(settings, scheme.c_str(), proxy.c_str());
  webkit_website_data_manager_set_network_proxy_settings(
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default()),
      WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
  webkit_network_proxy_settings_free(settings);
}

}  // namespace corvel::shell::wx
