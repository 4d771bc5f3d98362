#include "platform/process.h"

#include <windows.h>

#include <array>
#include <cstddef>
#include <cwchar>
#include <expected>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/os_error.h"
#include "platform/win32/command_line.h"
#include "platform/win32/wide.h"

namespace corvel::platform {

struct ChildProcess::Native {
  HANDLE process = nullptr;
  HANDLE main_thread = nullptr;
  // Never created: the child shares our std streams instead of pipes.
  std::optional<HANDLE> stdin_pipe;
  std::optional<HANDLE> stdout_pipe;
  std::optional<HANDLE> stderr_pipe;
  // Ends the child and all it started when its last handle closes, which at
  // the latest is when we end, however we end.
  HANDLE job = nullptr;
};

namespace {

constexpr DWORD kNoWindow = CREATE_NO_WINDOW;
// Created suspended so that it is in its job before it can start anything;
// EXTENDED_STARTUPINFO_PRESENT carries the list of handles it inherits.
constexpr DWORD kLaunchFlags = CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED;
constexpr DWORD kToolWaitMs = 10'000;

// Our environment block as it was when kept, or nothing: ours at the time.
std::optional<std::wstring>& kept_environment() {
  static std::optional<std::wstring> kept;
  return kept;
}

// Inheritable copies of our std handles, handed to the child explicitly. A
// GUI program's std handles (a file when its stderr is redirected) reach a
// child only as inherited handles, and the originals need not be inheritable.
// With `output`, that handle takes the place of our stdout and stderr.
class InheritedStdHandles {
 public:
  explicit InheritedStdHandles(HANDLE output = nullptr) {
    const std::array<DWORD, 3> ids{STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (size_t i = 0; i < ids.size(); ++i)
      handles_[i] = inheritable_copy(i > 0 && output ? output : GetStdHandle(ids[i]));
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

  // The handles the child may inherit: these and no other.
  std::vector<HANDLE> list() const {
    std::vector<HANDLE> present;
    for (HANDLE h : handles_)
      if (h) present.push_back(h);
    return present;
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

// The program path is always quoted; it cannot hold a quote of its own.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
  std::wstring line = L"\"" + program.wstring() + L"\"";
  for (const auto& arg : args) line += L" " + quote_argument(to_wide(arg));
  return line;
}

// Limits what a child inherits to an explicit list of handles: an
// inheritable handle some library made stays with us.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
        UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                  handles_.size() * sizeof(HANDLE), nullptr, nullptr))
      list_ = list;
  }
  ~InheritOnly() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  // Nothing inheritable at all when there is nothing to pass on. Where the
  // system cannot take the list, the std handles are still passed on.
  BOOL inherit() const { return !handles_.empty(); }
  DWORD flags() const { return list_ ? EXTENDED_STARTUPINFO_PRESENT : 0; }
  LPPROC_THREAD_ATTRIBUTE_LIST list() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::byte> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

// Creates a process that shares our std streams and inherits nothing else;
// the system's error code on failure (read before our copies of the std
// handles are closed).
std::expected<PROCESS_INFORMATION, DWORD> create_process(const wchar_t* application,
                                                         std::wstring command, DWORD flags,
                                                         const wchar_t* working_dir,
                                                         const wchar_t* environment = nullptr,
                                                         HANDLE output = nullptr) {
  InheritedStdHandles std_handles(output);
  InheritOnly inherit(std_handles.list());
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std_handles.apply(startup.StartupInfo);
  startup.lpAttributeList = inherit.list();
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application, command.data(), nullptr, nullptr, inherit.inherit(),
                      flags | inherit.flags(), const_cast<wchar_t*>(environment), working_dir,
                      &startup.StartupInfo, &info))
    return std::unexpected(GetLastError());
  return info;
}

// A job that ends its processes when its last handle closes. Null when the
// system will not make one.
HANDLE kill_on_close_job() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (!job) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    CloseHandle(job);
    return nullptr;
  }
  return job;
}

// taskkill from the system folder: the command line names it without a path,
// but the search for a bare name would look in the current folder first.
std::optional<std::wstring> system_tool(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::nullopt;
  return std::wstring(folder, n) + L"\\" + name;
}

// Hands what comes through `pipe` to `output` until every writer has closed
// it (the child and whatever it started with the same handles).
void pass_on(HANDLE pipe, const OutputSink& output) {
  char buffer[16384];
  DWORD n = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
    output(std::string_view(buffer, n));
  CloseHandle(pipe);
}

// The pipe for a child's output; ours is closed once the child has its copy.
struct OutputPipe {
  HANDLE read_end = nullptr, write_end = nullptr;
  OutputPipe() {
    if (!CreatePipe(&read_end, &write_end, nullptr, 0)) read_end = write_end = nullptr;
  }
  ~OutputPipe() {
    if (read_end) CloseHandle(read_end);
    if (write_end) CloseHandle(write_end);
  }
  OutputPipe(const OutputPipe&) = delete;
  OutputPipe& operator=(const OutputPipe&) = delete;
  void start_reading(OutputSink output) {
    CloseHandle(std::exchange(write_end, nullptr));
    std::thread(pass_on, std::exchange(read_end, nullptr), std::move(output)).detach();
  }
};

// "taskkill /PID <pid> /T /F", run from the system folder and waited for.
TreeEnding run_taskkill(DWORD pid) {
  auto tool = system_tool(L"taskkill.exe");
  auto info =
      create_process(tool ? tool->c_str() : nullptr,
                     L"taskkill /PID " + std::to_wstring(pid) + L" /T /F", kNoWindow, nullptr);
  if (!info)
    return {false,
            "taskkill could not be started: " + os_error_text(static_cast<int>(info.error()))};
  DWORD code = 1;
  const bool finished = WaitForSingleObject(info->hProcess, kToolWaitMs) == WAIT_OBJECT_0 &&
                        GetExitCodeProcess(info->hProcess, &code);
  CloseHandle(info->hThread);
  CloseHandle(info->hProcess);
  if (!finished) return {false, "taskkill did not finish"};
  return {code == 0, "taskkill exited with " + std::to_string(code)};
}

// How many processes of `job` still run; 0 when the system will not say.
DWORD active_processes(HANDLE job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &accounting,
                                 sizeof accounting, nullptr))
    return 0;
  return accounting.ActiveProcesses;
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

void keep_launch_environment() {
  wchar_t* block = GetEnvironmentStringsW();
  if (!block) return;
  // Variables end with a NUL each; an empty one ends the block.
  const wchar_t* end = block;
  while (*end) end += wcslen(end) + 1;
  kept_environment() = std::wstring(static_cast<const wchar_t*>(block), end + 1);
  FreeEnvironmentStringsW(block);
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir) {
  return spawn(program, args, working_dir, {});
}

Result<ChildProcess> ChildProcess::spawn(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         const std::filesystem::path& working_dir,
                                         OutputSink output) {
  std::optional<OutputPipe> pipe;
  if (output) {
    pipe.emplace();
    if (!pipe->read_end) return std::unexpected(last_os_error());
  }
  const auto& environment = kept_environment();
  auto info = create_process(program.c_str(), command_line(program, args), kLaunchFlags,
                             working_dir.c_str(), environment ? environment->c_str() : nullptr,
                             pipe ? pipe->write_end : nullptr);
  if (!info) return fail(os_error_text(static_cast<int>(info.error())));
  if (pipe) pipe->start_reading(std::move(output));
  auto native = std::make_unique<Native>();
  native->process = info->hProcess;
  native->main_thread = info->hThread;
  // Without a job (the system refused one) the child still runs, as it
  // would have before jobs were used.
  native->job = kill_on_close_job();
  if (native->job && !AssignProcessToJobObject(native->job, info->hProcess))
    close_handle(native->job);
  ResumeThread(info->hThread);
  return ChildProcess(std::move(native));
}

std::uint32_t ChildProcess::id() const {
  return native_ && native_->process ? GetProcessId(native_->process) : 0;
}

// The job lists every process in it, however deep; without a job there is
// only the child to name.
std::vector<std::uint32_t> ChildProcess::tree_ids() const {
  const std::uint32_t pid = id();
  if (pid == 0) return {};
  if (!native_->job) return {pid};
  for (DWORD room = 64;; room *= 2) {
    std::vector<std::byte> buffer(sizeof(JOBOBJECT_BASIC_PROCESS_ID_LIST) +
                                  room * sizeof(ULONG_PTR));
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    if (QueryInformationJobObject(native_->job, JobObjectBasicProcessIdList, list,
                                  static_cast<DWORD>(buffer.size()), nullptr) ||
        GetLastError() == ERROR_MORE_DATA) {
      if (list->NumberOfProcessIdsInList < list->NumberOfAssignedProcesses && room < 65536)
        continue;
      std::vector<std::uint32_t> ids{pid};
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i)
        if (list->ProcessIdList[i] != pid)
          ids.push_back(static_cast<std::uint32_t>(list->ProcessIdList[i]));
      return ids;
    }
    return {pid};
  }
}

TreeEnding ChildProcess::kill_tree() {
  DWORD pid = id();
  if (pid == 0) return {false, "it had been released already"};
  TreeEnding ending = run_taskkill(pid);
  // taskkill /T follows parent ids, so it misses a process whose parent has
  // ended already (and Wine's knows no /T at all); the job holds them all.
  if (!native_->job) {
    ending.how += "; it runs in no job";
    return ending;
  }
  const DWORD left = active_processes(native_->job);
  if (left == 0) {
    ending.how += "; nothing was left in its job";
    return ending;
  }
  if (!TerminateJobObject(native_->job, 1)) {
    ending.how += "; the " + std::to_string(left) +
                  " processes left in its job could not be ended: " +
                  os_error_text(static_cast<int>(GetLastError()));
    return ending;
  }
  ending.ended = true;
  ending.how += "; the " + std::to_string(left) + " processes left in its job were ended";
  return ending;
}

void ChildProcess::terminate() {
  if (native_ && native_->process) TerminateProcess(native_->process, 1);
}

bool ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  if (!native_ || !native_->process) return false;
  return WaitForSingleObject(native_->process, static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0;
}

Result<std::optional<ExitStatus>> ChildProcess::try_exit_status() {
  if (!native_ || !native_->process) return fail("no child process");
  // Ended first, then the code: a child may well exit with 259, which
  // GetExitCodeProcess also gives (as STILL_ACTIVE) while it runs.
  switch (WaitForSingleObject(native_->process, 0)) {
    case WAIT_TIMEOUT:
      return std::nullopt;
    case WAIT_OBJECT_0:
      break;
    default:
      return std::unexpected(last_os_error());
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(native_->process, &code)) return std::unexpected(last_os_error());
  return ExitStatus{ExitStatus::Kind::code, code};
}

Result<> ChildProcess::watch_end(std::function<void()> ended) {
  if (!native_ || !native_->process) return fail("no child process to watch");
  // A handle of the watch's own: the record may close its handle first.
  HANDLE self = GetCurrentProcess();
  HANDLE process = nullptr;
  if (!DuplicateHandle(self, native_->process, self, &process, SYNCHRONIZE, FALSE, 0))
    return std::unexpected(last_os_error());
  try {
    std::thread([process, ended = std::move(ended)] {
      WaitForSingleObject(process, INFINITE);
      CloseHandle(process);
      ended();
    }).detach();
  } catch (const std::system_error& error) {
    CloseHandle(process);
    return fail(error.what());
  }
  return {};
}

void ChildProcess::close() {
  if (!native_) return;
  // A child that still runs keeps its job (the handle stays open until we
  // end), so it still ends with us. Once it has ended, closing the job ends
  // whatever it left behind.
  if (native_->job && native_->process && WaitForSingleObject(native_->process, 0) == WAIT_OBJECT_0)
    close_handle(native_->job);
  close_pipe(native_->stdin_pipe);
  close_handle(native_->process);
  close_handle(native_->main_thread);
  close_pipe(native_->stdout_pipe);
  close_pipe(native_->stderr_pipe);
  native_.reset();
}

}  // namespace corvel::platform
