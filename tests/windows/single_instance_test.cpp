// The Win32 single-instance guard between real processes: the names, styles
// and answers of the running instance's mutex and message window, a second
// launch that hands over and exits 0, and a launch that comes while the
// first instance holds the mutex but has no window yet.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/win32/launch_delivery.h"
#include "platform/win32/wide.h"
#include "support/temp_folder.h"
#include "support/win32/create_process.h"
#include "support/win32/helper_programs.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const wchar_t* const mutex_name = L"org.quandor.corvel-sim";
const wchar_t* const class_name = L"org.quandor.corvel-sic";
const wchar_t* const window_title = L"org.quandor.corvel-siw";

fs::path helper() {
  return test::helper_program("instance_guard");
}

// A started helper, ended by its handle if the test leaves it running.
class Helper {
 public:
  Helper(const std::vector<std::wstring>& args, const fs::path& cwd) {
    std::wstring line = L"\"" + helper().wstring() + L"\"";
    for (const auto& arg : args) line += L" \"" + arg + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = test::create_process(helper(), line, FALSE, 0, cwd, startup, info_);
    EXPECT_TRUE(started_) << GetLastError();
  }
  ~Helper() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
      TerminateProcess(info_.hProcess, 99);
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  HANDLE process() const { return info_.hProcess; }
  // The exit code, or -1 if it still runs after `limit`. Messages of this
  // thread's windows are handled meanwhile.
  int exit_code(std::chrono::milliseconds limit) {
    if (!started_) return -2;
    auto deadline = Clock::now() + limit;
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left < 0ms) return -1;
      DWORD woke = MsgWaitForMultipleObjects(1, &info_.hProcess, FALSE,
                                             static_cast<DWORD>(left.count()), QS_ALLINPUT);
      if (woke == WAIT_OBJECT_0) break;
      MSG message;
      while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    }
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
};

// The window is found by its names as soon as it exists, which is before
// CreateWindowExW has returned and shown it: the window is ours once the
// system has made it visible (or the time is up, and the style says why).
HWND wait_for_window(std::chrono::milliseconds limit) {
  auto deadline = Clock::now() + limit;
  HWND window = nullptr;
  while (Clock::now() < deadline) {
    window = FindWindowW(class_name, window_title);
    if (window && IsWindowVisible(window)) return window;
    Sleep(20);
  }
  return window;
}

LRESULT send_copy(HWND window, ULONG_PTR tag, const void* data, DWORD size) {
  COPYDATASTRUCT copy{tag, size, const_cast<void*>(data)};
  return SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy));
}

class Win32SingleInstance : public ::testing::Test {
 protected:
  fs::path record() const { return folder_ / "record.jsonl"; }
  std::vector<nlohmann::json> recorded() const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(record(), std::ios::binary);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }

  test::TempFolder temp_{L"corvel-si-目錄 "};
  fs::path folder_ = temp_.path();
};

TEST_F(Win32SingleInstance, RunningInstanceIsFoundByItsNamesAndTakesASecondLaunch) {
  Helper first({record().wstring()}, folder_);
  HWND window = wait_for_window(30s);
  ASSERT_TRUE(window) << "no message window of the first instance";

  HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, mutex_name);
  ASSERT_TRUE(mutex);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "not owned";
  CloseHandle(mutex);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), 0x080800A0u);
  // The system keeps WS_CLIPSIBLINGS on every top-level window, whatever is set.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~DWORD{WS_CLIPSIBLINGS},
            0x90000000u);
  RECT rect{1, 1, 1, 1};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, 0);
  EXPECT_EQ(rect.top, 0);
  EXPECT_EQ(rect.right, 0);
  EXPECT_EQ(rect.bottom, 0);
  EXPECT_EQ(GetParent(window), nullptr);
  EXPECT_EQ(GetMenu(window), nullptr);

  // Every WM_COPYDATA is answered with 1; only the tag 1542 is a launch.
  const char other[] = "/other|x";
  EXPECT_EQ(send_copy(window, 7, other, sizeof other), 1);
  // cbData bounds the read: no zero byte inside it, and more text after it.
  const char cut[] = "C:\\cut|a|never read";
  EXPECT_EQ(send_copy(window, 1542, cut, 8), 1);
  EXPECT_EQ(send_copy(window, 1542, nullptr, 0), 1);

  fs::path elsewhere = folder_ / L"別處 x";
  fs::create_directories(elsewhere);
  Helper second({record().wstring(), L"a b", L"x|y", L"檀集"}, elsewhere);
  EXPECT_EQ(second.exit_code(60s), 0);

  auto lines = recorded();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["cwd"], "C:\\cut");
  EXPECT_EQ(lines[0]["args"], nlohmann::json::array({"a"}));
  EXPECT_EQ(lines[1]["cwd"], "");
  EXPECT_EQ(lines[1]["args"], nlohmann::json::array());
  EXPECT_EQ(fs::path(platform::to_wide(lines[2]["cwd"].get<std::string>())), elsewhere);
  EXPECT_EQ(lines[2]["args"], nlohmann::json::array({platform::to_utf8(helper().wstring()),
                                                     platform::to_utf8(record().wstring()), "a b",
                                                     "x", "y", "檀集"}));

  // Ended through a launch message, the first instance releases its guard,
  // and the next launch is a first instance again.
  Helper quit({record().wstring(), L"--quit"}, folder_);
  EXPECT_EQ(quit.exit_code(60s), 0);
  EXPECT_EQ(first.exit_code(30s), 10);
  EXPECT_EQ(FindWindowW(class_name, window_title), nullptr);
  Helper next({record().wstring(), L"--check"}, folder_);
  EXPECT_EQ(next.exit_code(60s), 10);
}

// What this test's own message window received.
std::vector<std::pair<ULONG_PTR, std::string>> received;

LRESULT CALLBACK recording_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    received.emplace_back(copy->dwData,
                          std::string(static_cast<const char*>(copy->lpData), copy->cbData));
    return 1;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// The first instance has taken the mutex and not yet made its window: this
// test plays that instance.
class MutexHeld : public Win32SingleInstance {
 protected:
  void SetUp() override {
    Win32SingleInstance::SetUp();
    mutex_ = CreateMutexW(nullptr, TRUE, mutex_name);
    ASSERT_TRUE(mutex_);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a guard is running";
  }
  void TearDown() override {
    if (window_) DestroyWindow(window_);
    UnregisterClassW(class_name, GetModuleHandleW(nullptr));
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
    Win32SingleInstance::TearDown();
  }
  void open_window() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = recording_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name;
    ASSERT_TRUE(RegisterClassExW(&window_class));
    window_ = CreateWindowExW(0, class_name, window_title, WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window_);
  }

  HANDLE mutex_ = nullptr;
  HWND window_ = nullptr;
};

TEST_F(MutexHeld, LaunchWaitsForTheWindowAndSendsItsPayload) {
  received.clear();
  // The window must open within the launch's wait, which on a loaded machine
  // two seconds may not cover: this launch waits longer.
  SetEnvironmentVariableW(L"CORVEL_TEST_ENDPOINT_WAIT_MS", L"30000");
  Helper launch({record().wstring(), L"檀 集"}, folder_);
  SetEnvironmentVariableW(L"CORVEL_TEST_ENDPOINT_WAIT_MS", nullptr);
  // Long enough for the launch to have found the mutex and no window.
  EXPECT_EQ(WaitForSingleObject(launch.process(), 500), static_cast<DWORD>(WAIT_TIMEOUT));
  open_window();
  EXPECT_EQ(launch.exit_code(30s), 0);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].first, 1542u);
  std::string payload = platform::to_utf8(folder_.wstring()) + "|" +
                        platform::to_utf8(helper().wstring()) + "|" +
                        platform::to_utf8(record().wstring()) + "|檀 集" + std::string(1, '\0');
  EXPECT_EQ(received[0].second, payload);
}

TEST_F(MutexHeld, WithoutAWindowTheLaunchRunsOnItsOwnAfterTheWait) {
  auto started = Clock::now();
  Helper launch({record().wstring(), L"--check"}, folder_);
  EXPECT_EQ(launch.exit_code(60s), 20);
  EXPECT_GE(Clock::now() - started, 1900ms);
}

TEST_F(MutexHeld, MutexReleasedDuringTheWaitIsTaken) {
  Helper launch({record().wstring(), L"--check"}, folder_);
  EXPECT_EQ(WaitForSingleObject(launch.process(), 500), static_cast<DWORD>(WAIT_TIMEOUT));
  ReleaseMutex(mutex_);
  CloseHandle(mutex_);
  mutex_ = nullptr;
  EXPECT_EQ(launch.exit_code(30s), 10);
}

// What a refused or failed send says about the running instance.
TEST(LaunchDelivery, ARefusedSendIsAnInstanceThatCannotBeReached) {
  using platform::Delivery;
  struct Case {
    bool sent;
    DWORD error;
    Delivery delivery;
  };
  const Case cases[] = {
      {true, ERROR_SUCCESS, Delivery::handed_over},
      // Busy: it has the message and handles it when it gets to it.
      {false, ERROR_TIMEOUT, Delivery::handed_over},
      // User Interface Privilege Isolation: an elevated instance.
      {false, ERROR_ACCESS_DENIED, Delivery::refused},
      {false, ERROR_INVALID_WINDOW_HANDLE, Delivery::no_endpoint},
      {false, ERROR_SUCCESS, Delivery::no_endpoint},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::delivery_of(c.sent, c.error), c.delivery) << c.sent << " " << c.error;
}

// An instance with more rights than this launch (elevated) made the mutex,
// which this launch may not open: the instance runs, so the launch never
// becomes a second one. An empty access list stands in for the rights.
class MutexNotOurs : public MutexHeld {
 protected:
  void SetUp() override {
    Win32SingleInstance::SetUp();
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ACL empty;
    ASSERT_TRUE(InitializeAcl(&empty, sizeof empty, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
    mutex_ = CreateMutexW(&attributes, TRUE, mutex_name);
    ASSERT_TRUE(mutex_);
    ASSERT_NE(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << "a guard is running";
    HANDLE again = CreateMutexW(nullptr, FALSE, mutex_name);
    if (again) CloseHandle(again);
    if (again) GTEST_SKIP() << "this system lets anyone open the mutex";
  }
};

TEST_F(MutexNotOurs, WithItsWindowTheLaunchHandsOver) {
  received.clear();
  open_window();
  Helper launch({record().wstring()}, folder_);
  EXPECT_EQ(launch.exit_code(60s), 0);
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(MutexNotOurs, WithoutAWindowTheLaunchEndsAndRunsNoSecondInstance) {
  Helper launch({record().wstring(), L"--check"}, folder_);
  EXPECT_EQ(launch.exit_code(60s), 30);
}

}  // namespace
}  // namespace corvel
