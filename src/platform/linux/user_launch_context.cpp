#include "platform/linux/user_launch_context.h"

#include <set>
#include <string>

#include "platform/linux/launch_environment.h"

namespace corvel::platform {
namespace {

std::string name_of(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

}  // namespace

GAppLaunchContext* user_launch_context() {
  GAppLaunchContext* context = g_app_launch_context_new();
  const auto& kept = launch_environment();
  if (!kept) return context;
  std::set<std::string> kept_names;
  for (const auto& entry : *kept) {
    const std::string name = name_of(entry);
    kept_names.insert(name);
    g_app_launch_context_setenv(context, name.c_str(), entry.c_str() + name.size() + 1);
  }
  char** now = g_get_environ();
  for (char** entry = now; entry && *entry; ++entry)
    if (const std::string name = name_of(*entry); !kept_names.contains(name))
      g_app_launch_context_unsetenv(context, name.c_str());
  g_strfreev(now);
  return context;
}

}  // namespace corvel::platform
