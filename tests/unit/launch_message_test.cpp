// The launch message from both ends: what a second launch writes, and what
// the running instance reads back from bytes that may be anything.
#include <gtest/gtest.h>
#include <algorithm>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "instance/launch_message.h"
#include "instance/single_instance.h"
#include "text/utf8.h"

namespace corvel {
namespace {

std::span<const std::byte> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

using Args = std::vector<std::string>;

struct EncodeCase {
  const char* name;
  std::string cwd;
  Args args;
  std::string payload;
};

class Encode : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(Encode, WritesDirectoryThenEachArgumentAfterABarThenAZeroByte) {
  const auto& c = GetParam();
  EXPECT_EQ(encode_launch_payload(c.cwd, c.args), c.payload);
}

INSTANTIATE_TEST_SUITE_P(
    Payload, Encode,
    ::testing::Values(
        EncodeCase{
            "program_only", "/home/a", {"/opt/Corvel"}, std::string("/home/a|/opt/Corvel\0", 20)},
        EncodeCase{"blanks_kept",
                   "C:\\My Files",
                   {"C:\\Corvel.exe", "a b", ""},
                   std::string("C:\\My Files|C:\\Corvel.exe|a b|\0", 31)},
        EncodeCase{"bar_inside_argument_not_escaped", "", {"x", "a|b"}, std::string("|x|a|b\0", 7)},
        EncodeCase{"non_ascii", "/家", {"檀集", "ü"}, "/家|檀集|ü" + std::string(1, '\0')},
        EncodeCase{"unknown_directory_no_arguments", "", {}, std::string(1, '\0')}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
  const char* name;
  std::uint64_t tag;
  std::string data;  // exactly the received bytes (cbData of them)
  bool is_launch;
  std::string cwd;
  Args args;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, ReadsOnlyTheGivenBytesUpToTheFirstZero) {
  const auto& c = GetParam();
  // A copy of exactly cbData bytes on the heap: a read past its end is
  // caught by the sanitizers and the fuzzer.
  std::vector<std::byte> exact(c.data.size());
  std::transform(c.data.begin(), c.data.end(), exact.begin(),
                 [](char ch) { return static_cast<std::byte>(ch); });
  auto launch = decode_launch_message(c.tag, exact);
  ASSERT_EQ(launch.has_value(), c.is_launch);
  if (!launch) return;
  EXPECT_EQ(launch->cwd, c.cwd);
  EXPECT_EQ(launch->args, c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Message, Decode,
    ::testing::Values(
        DecodeCase{"usual",
                   1542,
                   std::string("/home/a|/opt/Corvel|--x\0", 24),
                   true,
                   "/home/a",
                   {"/opt/Corvel", "--x"}},
        DecodeCase{"blanks_and_empty_arguments",
                   1542,
                   std::string("C:\\My Files|a b||\0", 18),
                   true,
                   "C:\\My Files",
                   {"a b", "", ""}},
        DecodeCase{"bar_in_an_argument_splits_it",
                   1542,
                   std::string("/d|x|a|b\0", 9),
                   true,
                   "/d",
                   {"x", "a", "b"}},
        DecodeCase{
            "non_ascii", 1542, "/家|檀集|ü" + std::string(1, '\0'), true, "/家", {"檀集", "ü"}},
        DecodeCase{"invalid_utf8_replaced",
                   1542,
                   std::string("/d\xff|a\xe6\xaa|\xc3\0", 10),
                   true,
                   "/d\uFFFD",
                   {"a\uFFFD", "\uFFFD"}},
        DecodeCase{
            "stops_at_first_zero", 1542, std::string("/d|a\0|secret\0", 13), true, "/d", {"a"}},
        DecodeCase{"no_zero_byte_ends_at_size", 1542, "/d|abc", true, "/d", {"abc"}},
        DecodeCase{"no_zero_byte_broken_tail", 1542, "/d|ab\xe6\xaa", true, "/d", {"ab\uFFFD"}},
        DecodeCase{"empty_data", 1542, "", true, "", {}},
        DecodeCase{"only_a_zero", 1542, std::string(1, '\0'), true, "", {}},
        DecodeCase{"no_bar_is_a_directory_alone", 1542, std::string("/d\0", 3), true, "/d", {}},
        DecodeCase{"other_tag_ignored", 1541, std::string("/d|a\0", 5), false, "", {}},
        DecodeCase{"tag_beyond_32_bits_ignored",
                   (1ull << 32) | 1542,
                   std::string("/d|a\0", 5),
                   false,
                   "",
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TokenCase {
  const char* what;
  std::string data;   // exactly the received bytes
  std::string token;  // what the running instance takes
};

// The token is the sender's word and goes to the compositor as it is: what
// is not fit text of a bounded length is dropped, and the launch still counts.
TEST(DecodeLaunchMessage, TakesAnActivationTokenAfterThePayloadOnlyWhenItIsFit) {
  const std::string payload("/d|/opt/Corvel\0", 15);
  const std::string longest(max_activation_token, 'k');
  const std::vector<TokenCase> cases = {
      {"none", payload, ""},
      {"with its zero byte", payload + std::string("a1b2-c3\0", 8), "a1b2-c3"},
      {"ends at the data's end", payload + "a1b2-c3", "a1b2-c3"},
      {"startup id with its time", payload + "gnome-shell/檀集/2345-0-host_TIME88",
       "gnome-shell/檀集/2345-0-host_TIME88"},
      {"only up to the next zero", payload + std::string("tok\0more\0", 9), "tok"},
      {"longest", payload + longest, longest},
      {"one byte too long", payload + longest + "k", ""},
      {"empty", payload + std::string(1, '\0'), ""},
      {"line break", payload + "tok\nen", ""},
      {"escape", payload + "tok\x1b[0m", ""},
      {"delete", payload + "tok\x7f", ""},
      {"invalid UTF-8", payload + "tok\xff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto launch = decode_launch_message(launch_message_tag, bytes_of(c.data));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->cwd, "/d");
    EXPECT_EQ(launch->args, Args{"/opt/Corvel"});
    EXPECT_EQ(launch->activation_token, c.token);
  }
}

TEST(LaunchMessage, AFitTokenTravelsAfterThePayloadAndAnUnfitOneIsNotSent) {
  const Args args{"/opt/Corvel"};
  EXPECT_EQ(encode_launch_payload("/d", args, "a1b2_TIME9"),
            std::string("/d|/opt/Corvel\0a1b2_TIME9\0", 26));
  for (std::string unfit : {std::string("a\nb"), std::string(max_activation_token + 1, 'k')})
    EXPECT_EQ(encode_launch_payload("/d", args, unfit), std::string("/d|/opt/Corvel\0", 15));
  auto launch = decode_launch_message(launch_message_tag,
                                      bytes_of(encode_launch_payload("/d", args, "a1b2_TIME9")));
  ASSERT_TRUE(launch);
  EXPECT_EQ(*launch, (LaunchRequest{args, "/d", "a1b2_TIME9"}));
}

TEST(DecodeLaunchMessage, NullDataIsAnEmptyLaunch) {
  auto launch = decode_launch_message(1542, std::span<const std::byte>());
  ASSERT_TRUE(launch);
  EXPECT_EQ(*launch, (LaunchRequest{{}, "", ""}));
}

// What the encoder writes from text without bars or zero bytes reads back
// unchanged, and writes back to the same bytes.
TEST(LaunchMessage, EncoderPayloadsRoundTrip) {
  const std::vector<std::pair<std::string, Args>> launches = {
      {"/home/a", {"/opt/Corvel"}},
      {"", {"C:\\Program Files\\Corvel.exe", "a b", ""}},
      {"/家", {"檀集", "ü", "😀"}},
      {"/d", {}},
  };
  for (const auto& [cwd, args] : launches) {
    std::string payload = encode_launch_payload(cwd, args);
    auto launch = decode_launch_message(launch_message_tag, bytes_of(payload));
    ASSERT_TRUE(launch);
    EXPECT_EQ(launch->cwd, cwd);
    EXPECT_EQ(launch->args, args);
    EXPECT_EQ(encode_launch_payload(launch->cwd, launch->args), payload);
  }
}

struct RepairCase {
  const char* name;
  std::string in;
  std::string out;
};

class Repair : public ::testing::TestWithParam<RepairCase> {};

TEST_P(Repair, EachBrokenPrefixBecomesOneReplacementCharacter) {
  const auto& c = GetParam();
  std::string repaired = replace_invalid_utf8(c.in);
  EXPECT_EQ(repaired, c.out);
  EXPECT_TRUE(is_valid_utf8(repaired));
}

INSTANTIATE_TEST_SUITE_P(
    Utf8, Repair,
    ::testing::Values(RepairCase{"valid_kept", "a檀😀", "a檀😀"},
                      RepairCase{"stray_continuation", "a\x80z", "a\uFFFDz"},
                      RepairCase{"truncated_then_ascii", "\xe6\xaaz", "\uFFFDz"},
                      RepairCase{"overlong", "\xc0\xaf", "\uFFFD\uFFFD"},
                      RepairCase{"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
                      RepairCase{"beyond_max", "\xf4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                      RepairCase{"cut_at_end", "ok\xf0\x9f\x98", "ok\uFFFD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstanceNames, FollowFromTheIdentifier) {
  auto names = instance_names("org.quandor.corvel");
  EXPECT_EQ(names.identifier, "org.quandor.corvel");
  EXPECT_EQ(names.mark, "org.quandor.corvel-sim");
  EXPECT_EQ(names.endpoint_class, "org.quandor.corvel-sic");
  EXPECT_EQ(names.endpoint_title, "org.quandor.corvel-siw");
}

}  // namespace
}  // namespace corvel
