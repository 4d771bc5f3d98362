#pragma once
// Child processes: started with our environment and std streams and no
// console window, ended together with everything they started.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace corvel::platform {

// What executables carry after their name: ".exe" on Windows, nothing here.
std::string_view executable_suffix();

// Keeps a copy of our environment as it is now; every child started later
// gets that copy, unchanged. Called first thing, before the toolkit and the
// web view set variables for themselves.
void keep_launch_environment();

// How a child ended: the code it exited with (Windows codes are 32 bits),
// or on POSIX the signal that ended it.
struct ExitStatus {
  enum class Kind { code, signal };
  Kind kind = Kind::code;
  std::uint32_t value = 0;
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// What kill_tree did: whether the whole tree was told to end, and how, in
// words for the run's log.
struct TreeEnding {
  bool ended = false;
  std::string how;
};

// Takes what a child writes to its standard output and error, in order, on
// a thread of ours; the child never waits for the taker to be done.
using OutputSink = std::function<void(std::string_view)>;

// Owns a started child. Windows: its process and main-thread handles (plus
// the three std-stream pipe handles, never created) and the job object it
// runs in. POSIX: its pid and its watchdog's; the child stays unreaped until
// waited for, so the pid cannot be reused while we hold the record.
// A child and all it starts end when we do, however we end (a job object
// that kills on close; a watchdog process that kills the tree when our end
// of its pipe closes). The child gets our std streams and no other handle
// or descriptor. Dropping the record releases our hold on the child but
// leaves it running, still tied to our end.
class ChildProcess {
 public:
  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Starts `program` with exactly `args` (after the program itself) in
  // `working_dir`. Fails with the system's description of why it could not.
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& working_dir);
  // The same, with the child's standard output and error going through a
  // pipe to `output` instead of to ours (its standard input is still ours).
  static Result<ChildProcess> spawn(const std::filesystem::path& program,
                                    const std::vector<std::string>& args,
                                    const std::filesystem::path& working_dir, OutputSink output);

  std::uint32_t id() const;

  // The child and every process it started that still runs (Windows: the
  // processes of its job). Empty once the child has been waited for.
  std::vector<std::uint32_t> tree_ids() const;

  // Ends the child and all its descendants (Windows: "taskkill /PID <id> /T
  // /F", then whatever is still in the child's job; POSIX: SIGKILL to its
  // process group and every descendant). Bounded.
  TreeEnding kill_tree();

  // Ends the child alone, at once. Does nothing once it has been waited for.
  void terminate();

  // Waits at most `limit` for the child to end; true once it has (on POSIX
  // it is then reaped).
  bool wait_for_exit(std::chrono::milliseconds limit);

  // How the child ended, or nothing while it still runs. Asking leaves it
  // unreaped on POSIX, so its pid keeps naming it for kill_tree; once
  // wait_for_exit has reaped it, the status kept then is given.
  Result<std::optional<ExitStatus>> try_exit_status();

  // Runs `ended` once, on a thread of its own, when the child ends; nothing
  // polls meanwhile. The child is left unreaped, so try_exit_status and
  // kill_tree still work on it. Fails for a record that holds no child or
  // one already waited for.
  Result<> watch_end(std::function<void()> ended);

  // Releases every handle we hold; the record is empty afterwards.
  void close();

  struct Native;  // per platform

 private:
  explicit ChildProcess(std::unique_ptr<Native> native);
  std::unique_ptr<Native> native_;
};

}  // namespace corvel::platform
