/*
 * Feeds exit statuses to exit_status_text and compares the whole text it returns. The table sits
 * around one boundary: the tested codes up to 0xBFFFFFFF are expected in decimal, those from
 * 0xC0000005 up as upper-case hexadecimal, and signals in decimal behind a word of their own.
 */
#include "backend/exit_status_text.h"

#include <gtest/gtest.h>

#include <string>

namespace corvel {
namespace {

using Kind = platform::ExitStatus::Kind;

struct TextCase {
  const char* name;
  platform::ExitStatus status;
  std::string text;
};
// GoogleTest finds this through the namespace of TextCase and prints the case's name in a failure
// instead of the object's bytes.
void PrintTo(const TextCase& c, std::ostream* os) {
  *os << c.name;
}

class ExitStatusText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ExitStatusText, DecimalCodesHexStatusesAndSignals) {
  EXPECT_EQ(exit_status_text(GetParam().status), GetParam().text);
}

// The lambda makes each case name part of a test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Statuses, ExitStatusText,
    ::testing::Values(
        TextCase{"code_0", {Kind::code, 0}, "結束代碼 0"},
        TextCase{"code_1", {Kind::code, 1}, "結束代碼 1"},
        TextCase{"code_255", {Kind::code, 255}, "結束代碼 255"},
        // Windows' STILL_ACTIVE is an exit code like any other once the
        // process has ended.
        TextCase{"code_259", {Kind::code, 259}, "結束代碼 259"},
        TextCase{"below_the_status_range", {Kind::code, 0xBFFFFFFF}, "結束代碼 3221225471"},
        TextCase{"access_violation", {Kind::code, 0xC0000005}, "結束代碼 0xC0000005"},
        TextCase{"stack_buffer_overrun", {Kind::code, 0xC0000409}, "結束代碼 0xC0000409"},
        TextCase{"dll_not_found", {Kind::code, 0xC0000135}, "結束代碼 0xC0000135"},
        TextCase{"all_bits", {Kind::code, 0xFFFFFFFF}, "結束代碼 0xFFFFFFFF"},
        TextCase{"signal_9", {Kind::signal, 9}, "信號 9"},
        TextCase{"signal_11", {Kind::signal, 11}, "信號 11"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace corvel
