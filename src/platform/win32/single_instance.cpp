// The Win32 guard: a named mutex created owned, and a message window that
// takes launch messages as WM_COPYDATA on the thread that armed the guard.

#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <optional>
#include <thread>

#include "platform/os_error.h"
#include "platform/single_instance.h"
#include "platform/win32/launch_delivery.h"
#include "platform/win32/wide.h"

namespace corvel::platform {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr DWORD message_window_ex_style =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;
constexpr LONG_PTR message_window_style = WS_POPUP | WS_VISIBLE;
constexpr LRESULT handled = 1;
// A running instance whose event loop is busy (stopping its backend, say)
// answers late; one that has not answered after this long has the message
// all the same, and the launch need not hang on it.
constexpr UINT answer_wait_ms = 10'000;
constexpr auto poll_pause = 50ms;

// What the message window carries: the receiver of its messages.
struct Carried {
  MessageReceiver receiver;
};

LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCREATE: {
      auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      break;
    }
    case WM_COPYDATA: {
      auto* carried = reinterpret_cast<Carried*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (!carried || !copy) return handled;
      // cbData bounds what is read; a null lpData is an empty message.
      std::span<const std::byte> data;
      if (copy->lpData && copy->cbData)
        data = {static_cast<const std::byte*>(copy->lpData), copy->cbData};
      try {
        carried->receiver(static_cast<std::uint64_t>(copy->dwData), data);
      } catch (...) {
        // Nothing may unwind through the system's dispatch.
      }
      return handled;
    }
    case WM_NCDESTROY:
      // The guard owns the record and frees it after the window is gone,
      // however the window came to its end.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

class Win32Guard : public InstanceGuard {
 public:
  explicit Win32Guard(HANDLE mutex) : mutex_(mutex) {}
  ~Win32Guard() override {
    // The window goes first, so that a launch that still finds the mutex
    // waits for it to be released rather than sending into a closing window.
    if (window_) DestroyWindow(window_);
    carried_.reset();
    if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }

  std::string open_endpoint(const InstanceNames& names, MessageReceiver receiver) {
    HINSTANCE module = GetModuleHandleW(nullptr);
    std::wstring class_name = to_wide(names.endpoint_class);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = message_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = class_name.c_str();
    if (!RegisterClassExW(&window_class))
      return "cannot register the message window's class: " + os_error_text(GetLastError());
    class_name_ = class_name;
    carried_ = std::make_unique<Carried>(std::move(receiver));
    window_ = CreateWindowExW(message_window_ex_style, class_name.c_str(),
                              to_wide(names.endpoint_title).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, module, carried_.get());
    if (!window_) return "cannot create the message window: " + os_error_text(GetLastError());
    SetWindowLongPtrW(window_, GWL_STYLE, message_window_style);
    return {};
  }

 private:
  HANDLE mutex_;
  HWND window_ = nullptr;
  std::unique_ptr<Carried> carried_;
  std::wstring class_name_;
};

// The user started this launch, so it may bring a window to the front; the
// running instance, a background process, may not, unless it is let.
void let_take_foreground(HWND window) {
  DWORD owner = 0;
  if (GetWindowThreadProcessId(window, &owner) && owner) AllowSetForegroundWindow(owner);
}

Delivery deliver(HWND window, OutgoingMessage message) {
  let_take_foreground(window);
  COPYDATASTRUCT copy{};
  copy.dwData = static_cast<ULONG_PTR>(message.tag);
  copy.cbData = static_cast<DWORD>(message.data.size());
  copy.lpData = const_cast<char*>(message.data.data());
  DWORD_PTR answer = 0;
  SetLastError(ERROR_SUCCESS);
  const bool sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy),
                                        SMTO_NORMAL | SMTO_ERRORONEXIT, answer_wait_ms, &answer);
  return delivery_of(sent, GetLastError());
}

FirstInstance arm(HANDLE mutex, const InstanceNames& names, MessageReceiver receiver) {
  auto guard = std::make_unique<Win32Guard>(mutex);
  std::string problem = guard->open_endpoint(names, std::move(receiver));
  return FirstInstance{std::move(guard), std::move(problem)};
}

constexpr const char* unreachable =
    "an instance runs that cannot be reached: it runs with more rights than this launch";

// What a message window found now makes of this launch; nothing when there
// is none, or it went away meanwhile.
std::optional<Claim> hand_over(const std::wstring& class_name, const std::wstring& title,
                               OutgoingMessage message) {
  HWND window = FindWindowW(class_name.c_str(), title.c_str());
  if (!window) return std::nullopt;
  switch (deliver(window, message)) {
    case Delivery::handed_over:
      return HandedOver{};
    case Delivery::refused:
      // Never a second instance beside one that runs, reachable or not.
      return Unserved{unreachable};
    case Delivery::no_endpoint:
      break;
  }
  return std::nullopt;
}

}  // namespace

Claim claim_instance(const InstanceNames& names, OutgoingMessage message, MessageReceiver receiver,
                     std::chrono::milliseconds endpoint_wait) {
  HANDLE mutex = CreateMutexW(nullptr, TRUE, to_wide(names.mark).c_str());
  DWORD created = GetLastError();
  std::wstring class_name = to_wide(names.endpoint_class);
  std::wstring title = to_wide(names.endpoint_title);
  auto give_up_at = Clock::now() + endpoint_wait;
  // The mutex of an instance with more rights (elevated) is there, but not
  // ours to open: that instance runs.
  if (!mutex && created == ERROR_ACCESS_DENIED) {
    for (;;) {
      if (auto claim = hand_over(class_name, title, message)) return std::move(*claim);
      if (Clock::now() >= give_up_at) return Unserved{unreachable};
      std::this_thread::sleep_for(poll_pause);
    }
  }
  if (!mutex) return OnItsOwn{"cannot create the single-instance mutex: " + os_error_text(created)};
  if (created != ERROR_ALREADY_EXISTS) return arm(mutex, names, std::move(receiver));

  for (;;) {
    if (auto claim = hand_over(class_name, title, message)) {
      CloseHandle(mutex);
      return std::move(*claim);
    }
    // The holder released the mutex (or ended without doing so): ours now.
    DWORD state = WaitForSingleObject(mutex, 0);
    if (state == WAIT_OBJECT_0 || state == WAIT_ABANDONED)
      return arm(mutex, names, std::move(receiver));
    if (Clock::now() >= give_up_at) {
      CloseHandle(mutex);
      return OnItsOwn{"a running instance holds the mutex but has no message window"};
    }
    std::this_thread::sleep_for(poll_pause);
  }
}

std::vector<std::string> launch_arguments() {
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(to_utf8(wide[i]));
  LocalFree(wide);
  return args;
}

std::optional<std::string> current_directory() {
  DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring wide(size, L'\0');
  DWORD length = GetCurrentDirectoryW(size, wide.data());
  if (length == 0 || length >= size) return std::nullopt;
  wide.resize(length);
  // An unpaired surrogate has no UTF-8 form: such a directory is unknown.
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                              static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (n <= 0) return std::nullopt;
  return to_utf8(wide);
}

}  // namespace corvel::platform
