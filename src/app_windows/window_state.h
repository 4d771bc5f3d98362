#pragma once
// Remembers where each window stood, how large it was and whether it was
// maximized, and gives a window of the same label that geometry back in a
// later run. The table is read once when the shell is assembled, kept in
// memory while the windows move, and written once, at the exit event.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_windows/restore_echoes.h"
#include "app_windows/window_state_file.h"
#include "result.h"
#include "shell/shell.h"

namespace corvel {

inline constexpr std::string_view window_state_file_name = ".window-state.json";

// The plug-in's commands on the bridge. No page is granted them: the plug-in
// does its work natively.
inline constexpr std::string_view save_window_state_command = "window_state.save";
inline constexpr std::string_view restore_window_state_command = "window_state.restore";
inline constexpr std::string_view window_state_file_command = "window_state.file_name";

struct WindowStateSettings {
  std::string file_name = std::string(window_state_file_name);
  // Windows whose geometry is never restored, recorded or saved.
  std::vector<std::string> denylist;
};

class WindowStatePlugin : public shell::Plugin {
 public:
  // `config_folder` holds the file, or says why it could not be found; then
  // the table starts empty and nothing is saved.
  WindowStatePlugin(Result<std::filesystem::path> config_folder, WindowStateSettings settings);

  Result<> setup(const shell::AppHandle& app) override;
  void on_window_created(const shell::WindowHandle& window) override;
  void on_window_event(const shell::WindowHandle& window, const shell::WindowEvent& event) override;
  void on_run_event(const shell::AppHandle& app, shell::RunEvent event) override;
  std::vector<shell::NamedCommand> commands() override;

  WindowStateTable table() const;

 private:
  // Held while a saved record is applied to a window. Events test it without
  // waiting, and may do so on the very thread that holds it (applying a
  // record can deliver moves and resizes at once), which a mutex's try_lock
  // does not allow.
  class RestoreLock {
   public:
    void lock() {
      mutex_.lock();
      held_ = true;
    }
    void unlock() {
      held_ = false;
      mutex_.unlock();
    }
    bool held() const { return held_; }

   private:
    std::mutex mutex_;
    std::atomic<bool> held_ = false;
  };

  bool denied(std::string_view label) const;
  Result<> restore(shell::Window& window);
  void resized(shell::Window& window, shell::Size size);
  void moved(shell::Window& window, shell::Position position);
  void close_requested(shell::Window& window);
  void destroyed(shell::Window& window);
  Result<> save(shell::App& app);
  // Null unless `label` belongs to a tracked window; the table lock is held.
  WindowRecord* tracked_record(const std::string& label);

  std::optional<std::filesystem::path> file_;
  WindowStateSettings settings_;
  RestoreLock restore_lock_;
  mutable std::mutex table_mutex_;
  bool loaded_ = false;                         // guarded by table_mutex_
  WindowStateTable table_;                      // guarded by table_mutex_
  std::set<std::string, std::less<>> tracked_;  // guarded by table_mutex_
  RestoreEchoes echoes_;
};

// The plug-in as the shell is assembled with it: the file in the
// application's configuration folder, the loading window left out.
std::unique_ptr<shell::Plugin> window_state_plugin();

}  // namespace corvel
