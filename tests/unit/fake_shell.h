/*
 * Stands in for the real shell behind its App and Window interfaces, with no display and no event
 * loop. FakeApp owns the log and, by label, the windows; each window keeps a weak pointer back to
 * the app and a plain reference to the log, so no request may be made on a window after its app is
 * gone. The app itself must be held by a shared_ptr before it adds a window. A request is logged
 * first and only then fails or changes the window's fields, so a test sees the attempt in both
 * cases.
 */
#pragma once
// A window shell for unit tests: windows answer queries from fields the test
// sets, and every request lands in one ordered log shared by the whole app,
// so tests can assert what happened and in which order ("main.zoom 1.25"
// before "main.eval ...").

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace corvel::testing {

// Entries are only appended, under the mutex, so their order is the order in which the threads
// took the lock.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
    changed_.notify_all();
  }
  // Returns a copy, so a test can walk through it without the lock while other threads keep
  // adding.
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }
  // Waits until some entry starts with `prefix`; false after `timeout`.
  bool wait_for(const std::string& prefix, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The condition is tested before the first wait, so an entry logged earlier counts at once.
    // The prefix must match at position 0: "main.zoom" finds "main.zoom 1.25" but not
    // "x.main.zoom".
    return changed_.wait_for(lock, timeout, [&] {
      for (const auto& e : entries_)
        if (e.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> entries_;
};

// Thrown by FakeApp::exit_process, which may not return and must not end the test program; a test
// catches it to read the status.
struct ProcessExit {
  int status;
};

class FakeApp;

// The public fields have no lock, unlike the log and the app's window map, so a test must not
// change them while another thread uses the window.
class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::shared_ptr<FakeApp> app, shell::WindowSettings settings, Log& log)
      : app_(std::move(app)), settings_(std::move(settings)), log_(log) {
    // Replaces the default of true, so a window created hidden answers false until show()
    // succeeds.
    visible = settings_.visible;
  }

  // What the queries answer; a test changes these before it acts.
  bool visible = true;
  bool maximized = false;
  bool minimized = false;
  shell::Position position{100, 100};
  shell::Size outer{1360, 880};
  shell::Size inner{1360, 880};
  std::vector<shell::Monitor> monitor_list{{{{0, 0}, {1920, 1080}}, {{0, 0}, {1920, 1040}}}};
  shell::WindowInfo facts;
  bool queries_fail = false;
  bool requests_fail = false;
  bool knows_position = true;  // false: as on a Wayland compositor
  std::string address = "http://127.0.0.1:8710/";

  const shell::WindowSettings& settings() const { return settings_; }

  const std::string& label() const override { return settings_.label; }
  shell::AppHandle app() const override;

  Result<bool> is_visible() override { return answer(visible); }
  Result<bool> is_maximized() override { return answer(maximized); }
  Result<bool> is_minimized() override { return answer(minimized); }
  Result<shell::Position> outer_position() override { return answer(position); }
  bool position_known() const override { return knows_position; }
  Result<shell::Size> outer_size() override { return answer(outer); }
  Result<shell::Size> inner_size() override { return answer(inner); }
  Result<std::vector<shell::Monitor>> monitors() override { return answer(monitor_list); }
  Result<shell::WindowInfo> info() override {
    // Works on a copy: an empty title is filled in from the settings for this answer, and facts
    // stays as the test set it.
    auto i = facts;
    if (i.title.empty()) i.title = settings_.title;
    return answer(i);
  }

  Result<> set_outer_position(shell::Position p) override {
    return request("set_outer_position " + std::to_string(p.x) + "," + std::to_string(p.y),
                   [&] { position = p; });
  }
  // Changes inner alone; a test that needs outer to follow must set it itself.
  Result<> set_inner_size(shell::Size s) override {
    return request("set_inner_size " + std::to_string(s.width) + "x" + std::to_string(s.height),
                   [&] { inner = s; });
  }
  Result<> maximize() override {
    return request("maximize", [&] { maximized = true; });
  }
  Result<> toggle_maximize() override {
    return request("toggle_maximize", [&] { maximized = !maximized; });
  }
  Result<> unminimize() override {
    return request("unminimize", [&] { minimized = false; });
  }
  Result<> centre() override {
    return request("centre", [] {});
  }
  Result<> show() override {
    return request("show", [&] { visible = true; });
  }
  Result<> set_focus() override {
    return request("set_focus", [] {});
  }
  Result<> set_activation_token(std::string token) override {
    return request("set_activation_token " + token, [] {});
  }
  Result<> close() override;
  Result<> set_zoom(double factor) override {
    // A stream writes 1.25 as "1.25", where std::to_string would give "1.250000" and log entries
    // would be harder to match.
    std::ostringstream text;
    text << "zoom " << factor;
    return request(text.str(), [] {});
  }
  Result<> eval(std::string script) override {
    return request("eval " + script, [] {});
  }
  Result<std::string> url() override { return answer(address); }
  Result<> navigate(shell::WebviewUrl to) override {
    // The same text is logged and becomes the address: after a move to the app path "a.html",
    // url() answers "app:a.html".
    const std::string target = std::holds_alternative<shell::AppUrl>(to)
                                   ? "app:" + std::get<shell::AppUrl>(to).path
                                   : std::get<shell::ExternalUrl>(to).url;
    return request("navigate " + target, [&] { address = target; });
  }

 private:
  // Queries leave no log entry, so tests can compare the log without counting how often the code
  // looked.
  template <class T>
  Result<T> answer(const T& value) {
    if (queries_fail) return fail("query failed");
    return value;
  }
  template <class F>
  Result<> request(const std::string& what, F apply) {
    // With requests_fail set, maximize() on "main" still logs "main.maximize", returns the error
    // and leaves maximized false.
    log_.add(label() + "." + what);
    if (requests_fail) return fail("request failed");
    apply();
    return {};
  }

  // Weak because the app's map owns the windows; a shared pointer here would keep both alive for
  // good.
  std::weak_ptr<FakeApp> app_;
  shell::WindowSettings settings_;
  Log& log_;
};

class FakeApp : public shell::App, public std::enable_shared_from_this<FakeApp> {
 public:
  Log log;
  std::filesystem::path resources = "/opt/corvel";
  bool resource_dir_fails = false;
  bool create_window_fails = false;
  // Stays -1 until exit() is called; exit_process leaves it alone. Atomic, so one thread can poll
  // it while another exits.
  std::atomic<int> exit_status{-1};

  std::shared_ptr<FakeWindow> add_window(shell::WindowSettings settings) {
    // shared_from_this throws when no shared_ptr owns the app. A window with a label already in
    // the map takes the place of the old one.
    auto window = std::make_shared<FakeWindow>(shared_from_this(), std::move(settings), log);
    std::lock_guard lock(mutex_);
    windows_[window->label()] = window;
    return window;
  }
  // A window of a test's own kind, found by its label from now on.
  void adopt_window(std::shared_ptr<FakeWindow> window) {
    std::lock_guard lock(mutex_);
    windows_[window->label()] = std::move(window);
  }
  // Null for an unknown label. The shared pointer keeps the window alive for the caller even after
  // it is removed from the map.
  std::shared_ptr<FakeWindow> window(std::string_view label) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  void remove_window(std::string_view label) {
    std::lock_guard lock(mutex_);
    windows_.erase(std::string(label));
  }

  shell::StateRegistry& state() override { return state_; }
  Result<std::filesystem::path> resource_dir() override {
    if (resource_dir_fails) return fail("no resource folder");
    return resources;
  }
  shell::WindowHandle get_window(std::string_view label) override { return window(label); }
  std::vector<std::string> window_labels() override {
    std::lock_guard lock(mutex_);
    std::vector<std::string> labels;
    // The map is ordered, so labels come out sorted and not in order of creation.
    for (auto& [label, w] : windows_) labels.push_back(label);
    return labels;
  }
  Result<shell::WindowHandle> create_window(shell::WindowSettings settings) override {
    log.add("create " + settings.label);
    if (create_window_fails) return fail("cannot create window");
    return add_window(std::move(settings));
  }
  // There is no loop: work runs on the caller's thread, as on the loop's.
  bool run_on_loop(std::function<void()> work) override {
    // The mutex is not held here, so the work may call back into the app, for example to create a
    // window, without a deadlock.
    work();
    return true;
  }
  void warm_standby_web_view(std::string url) override { log.add("warm " + url); }
  Result<> exit(int status) override {
    // Stored before the entry is logged, so a test woken by wait_for("exit ") already finds the
    // status.
    exit_status = status;
    log.add("exit " + std::to_string(status));
    return {};
  }
  [[noreturn]] void exit_process(int status) override {
    log.add("exit_process " + std::to_string(status));
    throw ProcessExit{status};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<FakeWindow>, std::less<>> windows_;
  shell::StateRegistry state_;
};

// Defined down here because turning the pointer into an AppHandle needs the complete FakeApp. Null
// once the app is gone.
inline shell::AppHandle FakeWindow::app() const {
  return app_.lock();
}

inline Result<> FakeWindow::close() {
  auto result = request("close", [] {});
  // A failed close leaves the window in the map. After a successful one the map may have held the
  // last owner, so nothing below touches a member.
  if (result)
    if (auto app = app_.lock()) app->remove_window(label());
  return result;
}

}  // namespace corvel::testing
