#pragma once
// The single-instance guard, the first plug-in: one running instance per
// user. A later launch hands its directory and arguments to the running
// instance and ends with status 0 before any window of its own exists.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/single_instance.h"
#include "shell/shell.h"

namespace corvel {

// `activation_token` is empty when the launch brought none.
using SecondLaunchCallback =
    std::function<void(const shell::AppHandle&, std::vector<std::string> args, std::string cwd,
                       std::string activation_token)>;

// The identifier with the fixed suffixes of the mutex ("-sim"), the message
// window's class ("-sic") and its title ("-siw").
platform::InstanceNames instance_names(std::string_view identifier);

// The payload this process sends: its directory (empty when unknown or not
// UTF-8), its arguments as the system reports them, and the desktop's
// activation token of this launch where there is one.
std::string this_launch_payload();

// The armed guard, kept in the state registry until the run's exit event.
struct SingleInstanceGuard {
  std::mutex lock;
  std::unique_ptr<platform::InstanceGuard> guard;
};

// `callback` runs on the event-loop thread for every launch message.
std::unique_ptr<shell::Plugin> single_instance_plugin(std::string identifier,
                                                      SecondLaunchCallback callback);

}  // namespace corvel
