// The choices of a restart: the port, the address the main window goes back
// to, and the words of the report and the page.

#include "backend/recovery_choices.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace corvel {
namespace {

using platform::ExitStatus;

struct PortCase {
  std::string name;
  std::uint16_t previous;
  std::vector<std::uint16_t> free;
  std::uint16_t usual;
  std::uint16_t expected;
  bool usual_asked;
};

TEST(RestartPort, KeepsTheOldPortWhileItIsFreeElseTheUsualChoice) {
  const std::vector<PortCase> cases = {
      {"old_port_free", 8710, {8710, 8711}, 8711, 8710, false},
      {"old_port_taken", 8710, {8711}, 8711, 8711, true},
      {"taken_and_usual_far_off", 9000, {}, 41234, 41234, true},
      {"highest_port_free", 65535, {65535}, 8710, 65535, false},
  };
  for (const auto& c : cases) {
    std::vector<std::uint16_t> asked;
    bool usual_asked = false;
    const auto port = restart_port(
        c.previous,
        [&](std::uint16_t p) {
          asked.push_back(p);
          return std::find(c.free.begin(), c.free.end(), p) != c.free.end();
        },
        [&] {
          usual_asked = true;
          return c.usual;
        });
    EXPECT_EQ(port, c.expected) << c.name;
    EXPECT_EQ(asked, std::vector<std::uint16_t>{c.previous}) << c.name;
    // The usual choice also records its port in the configuration: only
    // when the old port is not kept.
    EXPECT_EQ(usual_asked, c.usual_asked) << c.name;
  }
}

struct AddressCase {
  std::string shown;
  std::uint16_t previous;
  std::uint16_t port;
  std::string expected;
};

TEST(ReturnAddress, TheBackendsOwnAddressOnTheNewPortElseTheRoot) {
  const std::vector<AddressCase> cases = {
      // The backend's pages: path, query and fragment kept.
      {"http://127.0.0.1:8710/notes/3?tab=a#part", 8710, 8710,
       "http://127.0.0.1:8710/notes/3?tab=a#part"},
      {"http://127.0.0.1:8710/", 8710, 8710, "http://127.0.0.1:8710/"},
      {"http://127.0.0.1:8710/%E6%9C%88?q=%20", 8710, 8710,
       "http://127.0.0.1:8710/%E6%9C%88?q=%20"},
      // Another port now: the same page there.
      {"http://127.0.0.1:8710/notes/3?tab=a#part", 8710, 8712,
       "http://127.0.0.1:8712/notes/3?tab=a#part"},
      // Anything else is not the backend's: its root.
      {"http://127.0.0.1:87100/notes", 8710, 8710, "http://127.0.0.1:8710/"},
      {"http://127.0.0.1:871/notes", 8710, 8712, "http://127.0.0.1:8712/"},
      {"http://127.0.0.1:9000/notes", 8710, 8710, "http://127.0.0.1:8710/"},
      {"http://localhost:8710/notes", 8710, 8710, "http://127.0.0.1:8710/"},
      {"https://127.0.0.1:8710/notes", 8710, 8710, "http://127.0.0.1:8710/"},
      {"http://user@127.0.0.1:8710/notes", 8710, 8710, "http://127.0.0.1:8710/"},
      {"https://example.test/help", 8710, 8711, "http://127.0.0.1:8711/"},
      {"corvel://localhost/backend_stopped.html", 8710, 8710, "http://127.0.0.1:8710/"},
      {"about:blank", 8710, 8710, "http://127.0.0.1:8710/"},
      {"", 8710, 8710, "http://127.0.0.1:8710/"},
      {"http://127.0.0.1:8710", 8710, 8710, "http://127.0.0.1:8710/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(return_address(c.shown, c.previous, c.port), c.expected)
        << c.shown << " " << c.previous << " -> " << c.port;
}

TEST(EndingWords, AsTheEarlyExitReportWritesThem) {
  struct Case {
    std::optional<ExitStatus> status;
    std::string line;
    std::string page;
  };
  const std::vector<Case> cases = {
      {ExitStatus{ExitStatus::Kind::code, 3}, "後端意外結束（結束代碼 3）",
       "後端程式意外停止了（結束代碼 3）。"},
      {ExitStatus{ExitStatus::Kind::code, 0}, "後端意外結束（結束代碼 0）",
       "後端程式意外停止了（結束代碼 0）。"},
      {ExitStatus{ExitStatus::Kind::code, 0xC0000005}, "後端意外結束（結束代碼 0xC0000005）",
       "後端程式意外停止了（結束代碼 0xC0000005）。"},
      {ExitStatus{ExitStatus::Kind::signal, 9}, "後端意外結束（信號 9）",
       "後端程式意外停止了（信號 9）。"},
      {std::nullopt, "後端意外結束（狀態不明）", "後端程式意外停止了（狀態不明）。"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unexpected_end_line(c.status), c.line);
    EXPECT_EQ(stopped_message(c.status), c.page);
  }
}

}  // namespace
}  // namespace corvel
