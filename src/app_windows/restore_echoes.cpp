#include "app_windows/restore_echoes.h"

namespace corvel {

void RestoreEchoes::begin(const std::string& label) {
  std::lock_guard lock(mutex_);
  expected_.erase(label);
}

void RestoreEchoes::expect_placement(const std::string& label, shell::Position position) {
  std::lock_guard lock(mutex_);
  expected_[label].placed = position;
}

void RestoreEchoes::expect_maximize(const std::string& label) {
  std::lock_guard lock(mutex_);
  expected_[label].maximized = true;
}

void RestoreEchoes::cancel_placement(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (auto found = expected_.find(label); found != expected_.end()) found->second.placed.reset();
}

void RestoreEchoes::cancel_maximize(const std::string& label) {
  std::lock_guard lock(mutex_);
  if (auto found = expected_.find(label); found != expected_.end()) found->second.maximized = false;
}

void RestoreEchoes::forget(const std::string& label) {
  std::lock_guard lock(mutex_);
  expected_.erase(label);
}

bool RestoreEchoes::take(const std::string& label, shell::Position position,
                         std::optional<bool> maximized) {
  std::lock_guard lock(mutex_);
  auto found = expected_.find(label);
  if (found == expected_.end()) return false;
  Expected& expected = found->second;
  // The placement's report may come when the window is maximized already;
  // its position tells it apart.
  if (expected.placed == position) {
    expected.placed.reset();
    return true;
  }
  if (expected.maximized && maximized.value_or(true)) {
    expected.maximized = false;
    return true;
  }
  if (maximized) expected_.erase(found);
  return false;
}

}  // namespace corvel
