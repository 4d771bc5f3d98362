#include "app_windows/window_state.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "app_windows/loading_window.h"
#include "identity.h"
#include "platform/folders.h"

namespace corvel {
namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Spelled out for compilers without deduction for aggregates (clang before 17).
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Left and top edges belong to the monitor, right and bottom edges do not.
// In 64 bits: a corner of a window near the end of the 32-bit range lies
// beyond it.
bool inside(std::int64_t x, std::int64_t y, const shell::Rect& area) {
  const std::int64_t left = area.position.x, top = area.position.y;
  return x >= left && x < left + area.size.width && y >= top && y < top + area.size.height;
}

bool has_corner_on(const WindowRecord& r, const shell::Rect& area) {
  const std::int64_t left = r.x, top = r.y;
  const std::int64_t right = left + r.width, bottom = top + r.height;
  return inside(left, top, area) || inside(right, top, area) || inside(left, bottom, area) ||
         inside(right, bottom, area);
}

// Where the record's window stands in the normal state. A maximized window
// goes back to where it stood before it was maximized, so that leaving the
// maximized state returns it there.
shell::Position normal_position(const WindowRecord& r) {
  return r.maximized ? shell::Position{r.prev_x, r.prev_y} : shell::Position{r.x, r.y};
}

// Applies `record`. Each change is announced to `echoes` first, so that its
// report, however late it comes, is known for the restore's own.
Result<> apply(shell::Window& window, const WindowRecord& record, RestoreEchoes& echoes) {
  const std::string& label = window.label();
  auto monitors = window.monitors();
  if (!monitors) return std::unexpected(monitors.error());
  // A record from a monitor that is no longer attached keeps the place the
  // window was created at; where places are the compositor's, there is
  // none to give.
  const bool on_a_monitor = std::ranges::any_of(
      *monitors, [&](const shell::Monitor& m) { return has_corner_on(record, m.area); });
  if (on_a_monitor && window.position_known()) {
    echoes.expect_placement(label, normal_position(record));
    if (auto placed = window.set_outer_position(normal_position(record)); !placed) {
      echoes.cancel_placement(label);
      return placed;
    }
  }
  if (auto sized = window.set_inner_size({record.width, record.height}); !sized) return sized;
  if (!record.maximized) return {};
  echoes.expect_maximize(label);
  auto maximized = window.maximize();
  if (!maximized) echoes.cancel_maximize(label);
  return maximized;
}

Result<WindowRecord> present_state(shell::Window& window) {
  auto size = window.inner_size();
  if (!size) return std::unexpected(size.error());
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  WindowRecord record;
  record.width = size->width;
  record.height = size->height;
  record.maximized = *maximized;
  if (!window.position_known()) return record;
  auto position = window.outer_position();
  if (!position) return std::unexpected(position.error());
  record.x = position->x;
  record.y = position->y;
  return record;
}

// Events only ask; a question that fails counts as "no".
bool yes(const Result<bool>& answer) {
  return answer.value_or(false);
}

bool resting(shell::Window& window) {
  return !yes(window.is_maximized()) && !yes(window.is_minimized());
}

// The normal geometry is taken only from a window in the normal state: a
// maximized or minimized one would overwrite the place it returns to.
Result<> refresh(shell::Window& window, WindowRecord& record) {
  auto maximized = window.is_maximized();
  if (!maximized) return std::unexpected(maximized.error());
  record.maximized = *maximized;
  auto minimized = window.is_minimized();
  if (!minimized) return std::unexpected(minimized.error());
  if (*maximized || *minimized) return {};
  auto size = window.inner_size();
  if (!size) return std::unexpected(size.error());
  if (size->width > 0 && size->height > 0) {
    record.width = size->width;
    record.height = size->height;
  }
  // A place that cannot be known is never written: the one in the record
  // stays, for a later run where places are known.
  if (!window.position_known()) return {};
  auto position = window.outer_position();
  if (!position) return std::unexpected(position.error());
  record.x = position->x;
  record.y = position->y;
  return {};
}

}  // namespace

WindowStatePlugin::WindowStatePlugin(Result<std::filesystem::path> config_folder,
                                     WindowStateSettings settings)
    : settings_(std::move(settings)) {
  if (config_folder) file_ = *config_folder / settings_.file_name;
}

Result<> WindowStatePlugin::setup(const shell::AppHandle&) {
  std::lock_guard lock(table_mutex_);
  if (file_) table_ = load_window_state(*file_);
  loaded_ = true;
  return {};
}

void WindowStatePlugin::on_window_created(const shell::WindowHandle& window) {
  if (denied(window->label())) return;
  (void)restore(*window);
  std::lock_guard lock(table_mutex_);
  table_.try_emplace(window->label());
  tracked_.insert(window->label());
}

void WindowStatePlugin::on_window_event(const shell::WindowHandle& window,
                                        const shell::WindowEvent& event) {
  if (denied(window->label())) return;
  std::visit(Overloaded{
                 [&](const shell::Resized& e) { resized(*window, e.inner_size); },
                 [&](const shell::Moved& e) { moved(*window, e.outer_position); },
                 [&](const shell::CloseRequested&) { close_requested(*window); },
                 [&](const shell::Destroyed&) { destroyed(*window); },
                 [](const auto&) {},
             },
             event);
}

void WindowStatePlugin::on_run_event(const shell::AppHandle& app, shell::RunEvent event) {
  if (event == shell::RunEvent::exit) (void)save(*app);
}

std::vector<shell::NamedCommand> WindowStatePlugin::commands() {
  using nlohmann::json;
  auto done = [](Result<> result) -> Result<json> {
    if (!result) return std::unexpected(result.error());
    return json(nullptr);
  };
  return {
      {std::string(save_window_state_command),
       [this, done](const shell::CallContext& context, const json&) -> Result<json> {
         if (!context.app) return fail("the window shell has ended");
         return done(save(*context.app));
       }},
      {std::string(restore_window_state_command),
       [this, done](const shell::CallContext& context, const json&) -> Result<json> {
         if (!context.app) return fail("the window shell has ended");
         auto window = context.app->get_window(context.caller.window_label);
         if (!window) return fail("the calling window is gone");
         if (denied(window->label())) return json(nullptr);
         return done(restore(*window));
       }},
      {std::string(window_state_file_command),
       [this](const shell::CallContext&, const json&) -> Result<json> {
         return json(settings_.file_name);
       }},
  };
}

WindowStateTable WindowStatePlugin::table() const {
  std::lock_guard lock(table_mutex_);
  return table_;
}

bool WindowStatePlugin::denied(std::string_view label) const {
  return std::ranges::find(settings_.denylist, label) != settings_.denylist.end();
}

Result<> WindowStatePlugin::restore(shell::Window& window) {
  std::lock_guard restoring(restore_lock_);
  std::lock_guard lock(table_mutex_);
  auto found = table_.find(window.label());
  echoes_.begin(window.label());
  if (found != table_.end() && found->second != WindowRecord{})
    return apply(window, found->second, echoes_);
  // Nothing worth restoring: the window's own geometry becomes its record.
  auto record = present_state(window);
  if (!record) return std::unexpected(record.error());
  table_[window.label()] = *record;
  return {};
}

void WindowStatePlugin::resized(shell::Window& window, shell::Size size) {
  if (restore_lock_.held() || !resting(window)) return;
  std::lock_guard lock(table_mutex_);
  if (auto* record = tracked_record(window.label())) {
    record->width = size.width;
    record->height = size.height;
  }
}

void WindowStatePlugin::moved(shell::Window& window, shell::Position position) {
  // Moves of a maximized window are recorded too: the move into the
  // maximized place leaves the normal place behind in prev_x and prev_y.
  if (restore_lock_.held()) {
    // Dropped, and no longer expected: the window shell reported it at once.
    (void)echoes_.take(window.label(), position, std::nullopt);
    return;
  }
  if (!window.position_known() || yes(window.is_minimized())) return;
  if (echoes_.take(window.label(), position, yes(window.is_maximized()))) return;
  std::lock_guard lock(table_mutex_);
  if (auto* record = tracked_record(window.label())) {
    record->prev_x = record->x;
    record->prev_y = record->y;
    record->x = position.x;
    record->y = position.y;
  }
}

void WindowStatePlugin::close_requested(shell::Window& window) {
  std::lock_guard lock(table_mutex_);
  if (auto* record = tracked_record(window.label())) (void)refresh(window, *record);
}

void WindowStatePlugin::destroyed(shell::Window& window) {
  std::lock_guard lock(table_mutex_);
  tracked_.erase(window.label());
  echoes_.forget(window.label());
}

Result<> WindowStatePlugin::save(shell::App& app) {
  std::lock_guard lock(table_mutex_);
  // A run that never loaded the table (a second launch ends before the
  // plug-ins after the guard are set up) has nothing of its own to write.
  if (!loaded_) return fail("the table was never loaded");
  for (auto& [label, record] : table_) {
    if (!tracked_.contains(label)) continue;
    if (auto window = app.get_window(label))
      if (auto fresh = refresh(*window, record); !fresh) return fresh;
  }
  if (!file_) return fail("no configuration folder");
  return save_window_state(*file_, table_);
}

WindowRecord* WindowStatePlugin::tracked_record(const std::string& label) {
  if (!tracked_.contains(label)) return nullptr;
  auto found = table_.find(label);
  return found == table_.end() ? nullptr : &found->second;
}

std::unique_ptr<shell::Plugin> window_state_plugin() {
  WindowStateSettings settings;
  settings.denylist.push_back(std::string(splash_label));
  return std::make_unique<WindowStatePlugin>(platform::config_dir(identity::identifier),
                                             std::move(settings));
}

}  // namespace corvel
