// Runs the single-instance guard as the shell does, with the real names and
// this process's own launch message, for tests that need two processes.
//
//   instance_guard <record file> [arguments...]
//
// First instance: serves launch messages on its message loop and appends each
// one it decodes to the record file as a JSON line {"cwd":..,"args":[..]}; a
// launch whose last argument is "--quit" ends it, and it exits with 10 after
// releasing the guard. With "--check" as its own last argument it releases
// and exits 10 at once. A launch that handed over exits 0, one that runs on
// its own 20, one that must not run but could not hand over 30 (the reason
// on its standard error).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "identity.h"
#include "instance/launch_message.h"
#include "instance/single_instance.h"
#include "platform/win32/wide.h"

namespace {

using namespace corvel;
using namespace std::chrono_literals;

constexpr int first_instance = 10;
constexpr int on_its_own = 20;
constexpr int unserved = 30;

// The product's wait, unless a test that must open the window within it on
// a loaded machine asks for a longer one.
std::chrono::milliseconds endpoint_wait() {
  wchar_t text[16] = {};
  DWORD length = GetEnvironmentVariableW(L"CORVEL_TEST_ENDPOINT_WAIT_MS", text, 16);
  if (length == 0 || length >= 16) return 2s;
  return std::chrono::milliseconds(std::wcstol(text, nullptr, 10));
}

}  // namespace

int main() {
  auto args = platform::launch_arguments();
  if (args.size() < 2) return 2;
  std::string record = args[1];
  bool check_only = args.back() == "--check";

  auto receiver = [record](std::uint64_t tag, std::span<const std::byte> data) {
    auto launch = decode_launch_message(tag, data);
    if (!launch) return;
    nlohmann::json line{{"cwd", launch->cwd}, {"args", launch->args}};
    std::ofstream(std::filesystem::path(platform::to_wide(record)),
                  std::ios::app | std::ios::binary)
        << line.dump() << "\n";
    if (!launch->args.empty() && launch->args.back() == "--quit") PostQuitMessage(0);
  };
  auto claim = platform::claim_instance(instance_names(identity::identifier),
                                        {launch_message_tag, this_launch_payload()}, receiver,
                                        endpoint_wait());
  if (std::holds_alternative<platform::HandedOver>(claim)) return 0;
  if (std::holds_alternative<platform::OnItsOwn>(claim)) return on_its_own;
  if (auto* refused = std::get_if<platform::Unserved>(&claim)) {
    std::fprintf(stderr, "%s\n", refused->reason.c_str());
    return unserved;
  }
  auto& first = std::get<platform::FirstInstance>(claim);
  if (!first.problem.empty()) return 3;
  if (!check_only) {
    // Bounded, so that a test that forgets to end it does not leave it behind.
    SetTimer(nullptr, 0, 120'000, nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0 && message.message != WM_TIMER)
      DispatchMessageW(&message);
  }
  first.guard.reset();
  return first_instance;
}
