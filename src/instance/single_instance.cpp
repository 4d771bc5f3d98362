#include "instance/single_instance.h"

#include <chrono>
#include <future>
#include <mutex>
#include <variant>

#include "diagnostics.h"
#include "instance/launch_message.h"
#include "platform/activation_token.h"
#include "text/utf8.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// A launch that finds the mark looks this long for the endpoint of the
// instance that holds it, which may be arming it right now.
constexpr auto endpoint_wait = 2s;
// How long the sender is kept waiting while the loop is busy; the callback
// still runs when the loop gets to it.
constexpr auto handling_wait = 5s;

platform::MessageReceiver receiver_for(std::weak_ptr<shell::App> weak_app,
                                       SecondLaunchCallback callback) {
  return [weak_app, callback](std::uint64_t tag, std::span<const std::byte> data) {
    auto launch = decode_launch_message(tag, data);
    if (!launch) return;
    auto app = weak_app.lock();
    if (!app) return;
    auto handled = std::make_shared<std::promise<void>>();
    auto done = handled->get_future();
    bool queued = app->run_on_loop([app, callback, handled, launch = std::move(*launch)]() mutable {
      callback(app, std::move(launch.args), std::move(launch.cwd),
               std::move(launch.activation_token));
      handled->set_value();
    });
    // The sender waits for the handling, as it would for a sent window
    // message; never for long.
    if (queued) done.wait_for(handling_wait);
  };
}

class SingleInstancePlugin : public shell::Plugin {
 public:
  SingleInstancePlugin(std::string identifier, SecondLaunchCallback callback)
      : identifier_(std::move(identifier)), callback_(std::move(callback)) {}

  Result<> setup(const shell::AppHandle& app) override {
    std::string payload = this_launch_payload();
    auto claim =
        platform::claim_instance(instance_names(identifier_), {launch_message_tag, payload},
                                 receiver_for(app, callback_), endpoint_wait);
    if (std::holds_alternative<platform::HandedOver>(claim)) app->exit_process(0);
    if (auto* unserved = std::get_if<platform::Unserved>(&claim)) {
      // Never a second instance beside a live one: this launch is dropped.
      diagnostic("this launch ends without being handed over: " + unserved->reason);
      app->exit_process(0);
    }
    if (auto* own = std::get_if<platform::OnItsOwn>(&claim)) {
      diagnostic("running without the single-instance guard: " + own->reason);
      return {};
    }
    auto& first = std::get<platform::FirstInstance>(claim);
    if (!first.problem.empty())
      diagnostic("other launches cannot reach this one: " + first.problem);
    auto held = std::make_shared<SingleInstanceGuard>();
    held->guard = std::move(first.guard);
    app->state().manage(std::move(held));
    return {};
  }

  // Released before the application's own run-event hook, so a launch from
  // here on starts an instance of its own.
  void on_run_event(const shell::AppHandle& app, shell::RunEvent event) override {
    if (event != shell::RunEvent::exit) return;
    if (auto held = app->state().try_get<SingleInstanceGuard>()) {
      std::lock_guard lock(held->lock);
      held->guard.reset();
    }
  }

 private:
  std::string identifier_;
  SecondLaunchCallback callback_;
};

}  // namespace

platform::InstanceNames instance_names(std::string_view identifier) {
  std::string id(identifier);
  return {id, id + "-sim", id + "-sic", id + "-siw"};
}

std::string this_launch_payload() {
  auto cwd = platform::current_directory();
  if (!cwd || !is_valid_utf8(*cwd)) cwd = std::string();
  return encode_launch_payload(*cwd, platform::launch_arguments(),
                               platform::launch_activation_token().value_or(""));
}

std::unique_ptr<shell::Plugin> single_instance_plugin(std::string identifier,
                                                      SecondLaunchCallback callback) {
  return std::make_unique<SingleInstancePlugin>(std::move(identifier), std::move(callback));
}

}  // namespace corvel
