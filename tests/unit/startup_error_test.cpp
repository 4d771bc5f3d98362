#include "app_windows/startup_error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "app_windows/loading_window.h"
#include "fake_shell.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;
using testing::FakeApp;
using testing::ProcessExit;

constexpr std::string_view page_open =
    "document.body.innerHTML = '<div "
    "style=\"font-family:sans-serif;padding:2em;text-align:center\">";
constexpr std::string_view page_close = "</div>'";

std::string page_with(std::string_view inner) {
  return std::string(page_open) + std::string(inner) + std::string(page_close);
}

TEST(ErrorPageStatement, OpeningPieceIsNinetyThreeCharacters) {
  EXPECT_EQ(page_open.size(), 93u);
}

// The shell's own messages hold nothing that needs escaping, so each one
// stands in the statement exactly as written.
TEST(ErrorPageStatement, FixedMessagesStandUnchanged) {
  const std::vector<std::string> messages = {
      "安裝不完整：找不到後端程式（backend/velkin-backend）。請重新安裝。",
      "後端啟動失敗：Permission denied (os error 13)",
      "後端在 90 秒內沒有就緒。防毒軟體可能正在掃描，請再開一次；持續失敗請聯絡開發者。",
      "無法建立主視窗。",
  };
  for (const auto& message : messages)
    EXPECT_EQ(error_page_statement(message), page_with(message)) << message;
}

TEST(ErrorPageStatement, WholeStatementForAnApostrophe) {
  EXPECT_EQ(error_page_statement("it's"),
            "document.body.innerHTML = '<div "
            "style=\"font-family:sans-serif;padding:2em;text-align:center\">it\\'s</div>'");
}

struct EscapeCase {
  std::string name;
  std::string message;
  std::string inner;  // what stands between the two fixed pieces
};
void PrintTo(const EscapeCase& c, std::ostream* os) {
  *os << c.name;
}

class ErrorPageEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(ErrorPageEscaping, ShowsTheMessageAsPlainText) {
  EXPECT_EQ(error_page_statement(GetParam().message), page_with(GetParam().inner));
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorPageEscaping,
    ::testing::Values(EscapeCase{"apostrophe", "can't start", "can\\'t start"},
                      EscapeCase{"backslash", "C:\\Program Files\\x", "C:\\\\Program Files\\\\x"},
                      EscapeCase{"backslash_before_apostrophe", "a\\'b", "a\\\\\\'b"},
                      EscapeCase{"line_feed", "one\ntwo", "one\\ntwo"},
                      EscapeCase{"carriage_return", "one\r\ntwo", "one\\r\\ntwo"},
                      EscapeCase{"markup", "<b>x</b>", "&lt;b&gt;x&lt;/b&gt;"},
                      EscapeCase{"ampersand", "a & b", "a &amp; b"},
                      EscapeCase{"entity_text", "&lt;", "&amp;lt;"},
                      EscapeCase{"markup_with_apostrophes", "<a href='x'>",
                                 "&lt;a href=\\'x\\'&gt;"},
                      EscapeCase{"line_separator", "a\u2028b", "a\\u2028b"},
                      EscapeCase{"paragraph_separator", "a\u2029b", "a\\u2029b"},
                      EscapeCase{"other_e2_80_sequences_kept", "a\u2026b\u2027", "a\u2026b\u2027"},
                      // The web view takes the statement as a C string of
                      // UTF-8: a NUL would cut it, a stray byte void it.
                      EscapeCase{"nul", std::string("a\0b", 3), "a\\u0000b"},
                      EscapeCase{"invalid_byte",
                                 "a\xff"
                                 "b",
                                 "a\uFFFDb"},
                      EscapeCase{"truncated_sequence", "a\xe6\xaa", "a\uFFFD"},
                      EscapeCase{"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"}),
    [](const auto& info) { return info.param.name; });

class ShowStartupError : public ::testing::Test {
 protected:
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
};

TEST_F(ShowStartupError, LogsShowsWaitsThenExitsWithOne) {
  app->add_window(loading_window_settings());
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  show_startup_error(app, "無法建立主視窗。", 30ms);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[corvel] 無法建立主視窗。\n");
  EXPECT_EQ(app->log.entries(), (std::vector<std::string>{
                                    "splash.eval " + page_with("無法建立主視窗。"),
                                    "exit 1",
                                }));
  EXPECT_GE(waited, 30ms);
  EXPECT_EQ(app->exit_status, 1);
}

TEST_F(ShowStartupError, WithoutLoadingWindowStillExits) {
  ::testing::internal::CaptureStderr();
  show_startup_error(app, "無法建立主視窗。", 1ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[corvel] 無法建立主視窗。\n");
  EXPECT_EQ(app->log.entries(), std::vector<std::string>{"exit 1"});
}

// An exit request that cannot be delivered must still end the process.
class AppThatCannotExit : public FakeApp {
 public:
  Result<> exit(int status) override {
    log.add("exit " + std::to_string(status) + " refused");
    return fail("event loop gone");
  }
};

TEST(ShowStartupErrorFallback, EndsTheProcessWhenExitIsRefused) {
  auto app = std::make_shared<AppThatCannotExit>();
  app->add_window(loading_window_settings());
  ::testing::internal::CaptureStderr();
  try {
    show_startup_error(app, "無法建立主視窗。", 1ms);
    ADD_FAILURE() << "returned instead of ending the process";
  } catch (const ProcessExit& end) {
    EXPECT_EQ(end.status, 1);
  }
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(app->log.entries(), (std::vector<std::string>{
                                    "splash.eval " + page_with("無法建立主視窗。"),
                                    "exit 1 refused",
                                    "exit_process 1",
                                }));
}

}  // namespace
}  // namespace corvel
