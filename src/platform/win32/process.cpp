#include "platform/process.h"

#include <windows.h>

#include <array>
#include <expected>
#include <optional>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace corvel::platform {

struct ChildProcess::Native {
  HANDLE process = nullptr;
  HANDLE main_thread = nullptr;
  // Never created: the child shares our std streams instead of pipes.
  std::optional<HANDLE> stdin_pipe;
  std::optional<HANDLE> stdout_pipe;
  std::optional<HANDLE> stderr_pipe;
};

namespace {

constexpr DWORD kNoWindow = CREATE_NO_WINDOW;
constexpr DWORD kLaunchFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
constexpr DWORD kToolWaitMs = 10'000;

// Inheritable copies of our std handles, handed to the child explicitly. A
// GUI program's std handles (a file when its stderr is redirected) reach a
// child only as inherited handles, and the originals need not be inheritable.
class InheritedStdHandles {
 public:
  InheritedStdHandles() {
    const std::array<DWORD, 3> ids{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < ids.size(); ++i) handles_[i] = inheritable_copy(GetStdHandle(ids[i]));
  }
  ~InheritedStdHandles() {
    for (HANDLE h : handles_)
      if (h) CloseHandle(h);
  }
  InheritedStdHandles(const InheritedStdHandles&) = delete;
  InheritedStdHandles& operator=(const InheritedStdHandles&) = delete;

  // Without any std handle of ours the child keeps the system's defaults.
  void apply(STARTUPINFOW& startup) const {
    if (!handles_[0] && !handles_[1] && !handles_[2]) return;
    startup.dwFlags |= STARTF_USESTDHANDLES;
    startup.hStdInput = handles_[0];
    startup.hStdOutput = handles_[1];
    startup.hStdError = handles_[2];
  }

 private:
  static HANDLE inheritable_copy(HANDLE original) {
    if (!original || original == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    HANDLE self = GetCurrentProcess();
    if (!DuplicateHandle(self, original, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
      return nullptr;
    return copy;
  }

  std::array<HANDLE, 3> handles_{};
};

// The usual rules, as CommandLineToArgvW and the C runtime read them back:
// quotes only where needed; backslashes doubled only before a quote.
std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos)
    return std::wstring(arg);
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

// The program path is always quoted; it cannot hold a quote of its own.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& arg : args) line += L" " + quote_argument(to_wide(arg));
  return line;
}

// Creates a process that shares our std streams; the system's error code on
// failure (read before our copies of the std handles are closed).
std::expected<PROCESS_INFORMATION, DWORD> create_process(const wchar_t* application,
                                                         std::wstring command, DWORD flags,
                                                         const wchar_t* working_dir) {
  InheritedStdHandles std_handles;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  std_handles.apply(startup);
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application, command.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      working_dir, &startup, &info))
    return std::unexpected(GetLastError());
  return info;
}

// taskkill from the system folder: the command line names it without a path,
// but the search for a bare name would look in the current folder first.
std::optional<std::wstring> system_tool(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(folder, n) + L"\\" + name;
}

void close_handle(HANDLE& handle) {
  if (handle) CloseHandle(handle);
  handle = nullptr;
}

void close_pipe(std::optional<HANDLE>& pipe) {
  if (pipe && *pipe) CloseHandle(*pipe);
  pipe.reset();
}

}  // namespace

std::string_view executable_suffix() {
  return ".exe";
}

ChildProcess::ChildProcess(std::unique_ptr<Native> native) : native_(std::move(native)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    close();
    native_ = std::move(other.native_);
  }
  return *this;
}
ChildProcess::~ChildProcess() {
  close();
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir) {
  auto info = create_process(program.c_str(), command_line(program, args), kLaunchFlags,
                             working_dir.c_str());
  if (!info) return fail(os_error_text(static_cast<int>(info.error())));
  auto native = std::make_unique<Native>();
  native->process = info->hProcess;
  native->main_thread = info->hThread;
  return ChildProcess(std::move(native));
}

std::uint32_t ChildProcess::id() const {
  return native_ && native_->process ? GetProcessId(native_->process) : 0;
}

bool ChildProcess::kill_tree() {
  DWORD pid = id();
  if (pid == 0) return false;
  auto tool = system_tool(L"taskkill.exe");
  auto info =
      create_process(tool ? tool->c_str() : nullptr,
                     L"taskkill /PID " + std::to_wstring(pid) + L" /T /F", kNoWindow, nullptr);
  if (!info) return false;
  DWORD code = 1;
  bool done = WaitForSingleObject(info->hProcess, kToolWaitMs) == WAIT_OBJECT_0 &&
              GetExitCodeProcess(info->hProcess, &code);
  CloseHandle(info->hThread);
  CloseHandle(info->hProcess);
  return done && code == 0;
}

void ChildProcess::terminate() {
  if (native_ && native_->process) TerminateProcess(native_->process, 1);
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  if (!native_ || !native_->process) return false;
  return WaitForSingleObject(native_->process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

void ChildProcess::close() {
  if (!native_) return;
  close_pipe(native_->stdin_pipe);
  close_handle(native_->process);
  close_handle(native_->main_thread);
  close_pipe(native_->stdout_pipe);
  close_pipe(native_->stderr_pipe);
  native_.reset();
}

}  // namespace corvel::platform
