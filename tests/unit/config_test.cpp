#include "backend/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "backend/port.h"
#include "loopback.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

const std::string diagnostic_prefix = "[corvel] desktop_port 寫回 config.json 失敗：";

// A fresh profile folder per test, removed afterwards.
class ConfigFile : public ::testing::Test {
 protected:
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(folder(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  fs::path folder() const { return profile_ / ".velkin"; }
  fs::path file() const { return folder() / "config.json"; }
  fs::path temp() const { return folder() / "config.json.tmp"; }

  void store(const std::string& bytes) {
    fs::create_directories(folder());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string stored() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  // Reads the file and writes `port` back the way the start-up does, and
  // returns what went to standard error.
  std::string read_and_write_back(std::uint16_t port) {
    BackendConfig config = read_backend_config(profile_);
    EXPECT_TRUE(config.object.has_value());
    if (!config.object) return {};
    ::testing::internal::CaptureStderr();
    write_back_port(config.path, *config.object, port);
    return ::testing::internal::GetCapturedStderr();
  }

  test::TempFolder temp_{"corvel-config-"};
  fs::path profile_ = temp_.path();
};

struct ReadCase {
  const char* name;
  std::string text;
  bool usable;
  std::optional<std::uint16_t> preferred;
};

class ConfigRead : public ConfigFile, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ConfigRead, PreferredPortOnlyFromAnIntegerInRangeOfAnObject) {
  const ReadCase& c = GetParam();
  store(c.text);
  BackendConfig config = read_backend_config(profile_);
  EXPECT_EQ(config.path, file());
  EXPECT_EQ(config.object.has_value(), c.usable);
  EXPECT_EQ(config.preferred_port, c.preferred);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRead,
    ::testing::Values(
        ReadCase{"stored_8710", R"({"desktop_port": 8710})", true, 8710},
        ReadCase{"lowest_1024", R"({"a": 1, "desktop_port": 1024})", true, 1024},
        ReadCase{"highest_65535", R"({"desktop_port": 65535})", true, 65535},
        ReadCase{"below_1024", R"({"desktop_port": 1023})", true, std::nullopt},
        ReadCase{"port_80", R"({"desktop_port": 80})", true, std::nullopt},
        ReadCase{"zero", R"({"desktop_port": 0})", true, std::nullopt},
        ReadCase{"above_65535", R"({"desktop_port": 65536})", true, std::nullopt},
        ReadCase{"negative", R"({"desktop_port": -8710})", true, std::nullopt},
        ReadCase{"fraction", R"({"desktop_port": 8710.0})", true, std::nullopt},
        ReadCase{"exponent", R"({"desktop_port": 8.71e3})", true, std::nullopt},
        ReadCase{"string", R"({"desktop_port": "8710"})", true, std::nullopt},
        ReadCase{"null", R"({"desktop_port": null})", true, std::nullopt},
        // Written back, such a number would come back rounded: the file is left alone.
        ReadCase{"beyond_64_bits", R"({"desktop_port": 18446744073709560326})", false,
                 std::nullopt},
        // The reader refuses a number no double can hold: the file is left alone.
        ReadCase{"beyond_double", R"({"desktop_port": 1e400})", false, std::nullopt},
        ReadCase{"missing", R"({"theme": "dark"})", true, std::nullopt},
        ReadCase{"empty_object", "{}", true, std::nullopt},
        ReadCase{"utf8_members", "{\"名稱\": \"檀集\", \"desktop_port\": 9000}", true, 9000},
        ReadCase{"array", "[8710]", false, std::nullopt},
        ReadCase{"number", "8710", false, std::nullopt},
        ReadCase{"invalid_json", R"({"desktop_port": 8710)", false, std::nullopt},
        ReadCase{"trailing_text", R"({"desktop_port": 8710} x)", false, std::nullopt},
        ReadCase{"empty_file", "", false, std::nullopt},
        ReadCase{"invalid_utf8", "{\"name\": \"\xff\", \"desktop_port\": 8710}", false,
                 std::nullopt},
        ReadCase{"overlong_utf8", "{\"name\": \"\xc0\xaf\", \"desktop_port\": 8710}", false,
                 std::nullopt},
        ReadCase{"lone_surrogate_escape", R"({"name": "\ud800", "desktop_port": 8710})", false,
                 std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFile, NoProfileMeansNoConfiguration) {
  BackendConfig config = read_backend_config(std::nullopt);
  EXPECT_FALSE(config.object);
  EXPECT_FALSE(config.preferred_port);
}

TEST_F(ConfigFile, AbsentFileIsAnEmptyObjectAndNothingIsCreatedByReading) {
  BackendConfig config = read_backend_config(profile_);
  EXPECT_EQ(config.path, file());
  ASSERT_TRUE(config.object);
  EXPECT_EQ(*config.object, nlohmann::ordered_json::object());
  EXPECT_FALSE(config.preferred_port);
  EXPECT_FALSE(fs::exists(folder()));
}

TEST_F(ConfigFile, UnreadableFileIsUnusable) {
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_FALSE(read_backend_config(profile_).object);
}

struct WriteCase {
  const char* name;
  std::string before;
  std::uint16_t port;
  std::string after;
};

class ConfigWriteBack : public ConfigFile, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(ConfigWriteBack, RewritesPrettyPrintedKeepingOtherMembers) {
  const WriteCase& c = GetParam();
  store(c.before);
  EXPECT_EQ(read_and_write_back(c.port), "");
  EXPECT_EQ(stored(), c.after);
  EXPECT_FALSE(fs::exists(temp()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigWriteBack,
    ::testing::Values(
        WriteCase{"same_port_keeps_bytes", "{ \"desktop_port\" :8710 ,\"x\":[ ] }\n", 8710,
                  "{ \"desktop_port\" :8710 ,\"x\":[ ] }\n"},
        WriteCase{"new_port_in_place", R"({"a":1,"desktop_port":9000,"b":[1,{}],"c":{},"d":[]})",
                  9003,
                  "{\n  \"a\": 1,\n  \"desktop_port\": 9003,\n  \"b\": [\n    1,\n    {}\n  ],\n"
                  "  \"c\": {},\n  \"d\": []\n}"},
        WriteCase{"missing_member_appended", R"({"z":true,"a":null,"n":{"k":"v"}})", 8711,
                  "{\n  \"z\": true,\n  \"a\": null,\n  \"n\": {\n    \"k\": \"v\"\n  },\n"
                  "  \"desktop_port\": 8711\n}"},
        WriteCase{"below_range_replaced", "{\"desktop_port\":80,\"名\":\"檀集\"}", 8710,
                  "{\n  \"desktop_port\": 8710,\n  \"名\": \"檀集\"\n}"},
        WriteCase{"fraction_replaced", R"({"desktop_port":8710.0})", 8710,
                  "{\n  \"desktop_port\": 8710\n}"},
        WriteCase{"string_replaced", R"({"desktop_port":"8710"})", 8710,
                  "{\n  \"desktop_port\": 8710\n}"},
        WriteCase{"negative_replaced", R"({"desktop_port":-1})", 8710,
                  "{\n  \"desktop_port\": 8710\n}"},
        WriteCase{"escapes_kept", R"({"s":"a\"b\\c\nd\u0001","desktop_port":1})", 8710,
                  "{\n  \"s\": \"a\\\"b\\\\c\\nd\\u0001\",\n  \"desktop_port\": 8710\n}"},
        WriteCase{
            "numbers_at_the_64_bit_limits_kept",
            R"({"u":18446744073709551615,"i":-9223372036854775808,"f":1.5e3,"desktop_port":1})",
            8710,
            "{\n  \"u\": 18446744073709551615,\n  \"i\": -9223372036854775808,\n"
            "  \"f\": 1500.0,\n  \"desktop_port\": 8710\n}"},
        WriteCase{"same_name_in_different_objects", R"({"a":{"x":1},"b":{"x":[{"x":2}]}})", 8710,
                  "{\n  \"a\": {\n    \"x\": 1\n  },\n  \"b\": {\n    \"x\": [\n      {\n"
                  "        \"x\": 2\n      }\n    ]\n  },\n  \"desktop_port\": 8710\n}"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFile, MissingFolderIsCreatedWithOnlyThePort) {
  profile_ /= "not/yet/there";
  EXPECT_EQ(read_and_write_back(8712), "");
  EXPECT_EQ(stored(), "{\n  \"desktop_port\": 8712\n}");
}

TEST_F(ConfigFile, StoredPortStillFreeLeavesTheFileAlone) {
  auto base = test::free_port_block(1);
  ASSERT_TRUE(base);
  const std::string before = "{\"desktop_port\":" + std::to_string(*base) + "}";
  store(before);
  BackendConfig config = read_backend_config(profile_);
  std::uint16_t port = choose_port(config.preferred_port);
  ASSERT_EQ(port, *base);
  write_back_port(config.path, *config.object, port);
  EXPECT_EQ(stored(), before);
}

TEST_F(ConfigFile, BusyStoredPortMovesOnAndIsWrittenBack) {
  auto base = test::free_port_block(4);
  ASSERT_TRUE(base);
  test::BusyPorts busy(*base, 3);
  store("{\"theme\":\"dark\",\"desktop_port\":" + std::to_string(*base) + ",\"recent\":[\"a\"]}");
  BackendConfig config = read_backend_config(profile_);
  std::uint16_t port = choose_port(config.preferred_port);
  ASSERT_EQ(port, *base + 3);
  write_back_port(config.path, *config.object, port);
  EXPECT_EQ(stored(), "{\n  \"theme\": \"dark\",\n  \"desktop_port\": " + std::to_string(port) +
                          ",\n  \"recent\": [\n    \"a\"\n  ]\n}");
}

// Every failure is one diagnostic line; the real file keeps its bytes.
void expect_one_diagnostic(const std::string& err) {
  ASSERT_EQ(err.rfind(diagnostic_prefix, 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_NE(err.find(" (os error "), std::string::npos) << err;
  EXPECT_GT(err.size(), diagnostic_prefix.size() + 2) << "no description: " << err;
}

TEST_F(ConfigFile, TempFileThatCannotBeWrittenGivesOneLineAndKeepsTheFile) {
  store(R"({"desktop_port":80})");
  fs::create_directories(temp());  // a folder in the temp file's place
  expect_one_diagnostic(read_and_write_back(8710));
  EXPECT_EQ(stored(), R"({"desktop_port":80})");
  EXPECT_TRUE(fs::is_directory(temp()));
}

TEST_F(ConfigFile, FolderThatCannotBeCreatedGivesOneLine) {
  std::ofstream(folder()) << "a file where the folder should be";
  expect_one_diagnostic(read_and_write_back(8710));
  EXPECT_TRUE(fs::is_regular_file(folder()));
}

// Files the writer could not reproduce exactly, or not within bounds: they
// keep their bytes, give no preferred port, and cost one diagnostic line
// that says why.
struct RefusedCase {
  const char* name;
  std::string text;
  std::string reason;
};

class ConfigRefused : public ConfigFile, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ConfigRefused, FileKeepsItsBytesAndOneLineSaysWhy) {
  const RefusedCase& c = GetParam();
  store(c.text);
  ::testing::internal::CaptureStderr();
  BackendConfig config = read_backend_config(profile_);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(config.object);
  EXPECT_FALSE(config.preferred_port);
  EXPECT_EQ(err, diagnostic_prefix + c.reason + "\n");
  EXPECT_EQ(stored(), c.text);
  EXPECT_EQ(config_text_with_port(c.text, 8710), std::nullopt);
}

std::string nested_arrays(std::size_t depth) {
  return "{\"desktop_port\":9000,\"deep\":" + std::string(depth, '[') + std::string(depth, ']') +
         "}";
}

std::string repeated(const std::string& piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

const std::string rounded = "holds an integer beyond 64 bits, which would be written back rounded";
const std::string twice = "holds a member name twice, which would be written back once";
const std::string too_deep = "nests values deeper than 512 levels";

INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigRefused,
    ::testing::Values(
        RefusedCase{"integer_beyond_64_bits", R"({"big":18446744073709551616,"desktop_port":1})",
                    rounded},
        RefusedCase{"negative_beyond_64_bits", R"({"n":[-9223372036854775809]})", rounded},
        RefusedCase{"duplicate_names", R"({"theme":"dark","theme":"light","desktop_port":1})",
                    twice},
        RefusedCase{"duplicate_port_member", R"({"desktop_port":9000,"desktop_port":9001})", twice},
        RefusedCase{"duplicate_names_nested", R"({"a":[{"k":1,"k":1}]})", twice},
        RefusedCase{"nested_513_levels", nested_arrays(512), too_deep},
        RefusedCase{"nested_100000_levels", nested_arrays(100000), too_deep},
        // Each of the 300000 values sits 300 levels down: written back with
        // its indentation it would take about 180 MB.
        RefusedCase{"wide_and_deep",
                    "{\"x\":" + std::string(299, '[') + repeated("0,", 300000) + "0" +
                        std::string(299, ']') + "}",
                    "nests values too deeply to be written back"},
        RefusedCase{"larger_than_4_mib",
                    "{\"s\":\"" + std::string(4u << 20, 'a') + "\",\"desktop_port\":1}",
                    "larger than 4194304 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConfigFile, NestingUpTo512LevelsIsWrittenBack) {
  const std::string text = nested_arrays(511);  // the object itself is the 512th level
  store(text);
  EXPECT_EQ(read_and_write_back(8710), "");
  auto back = nlohmann::ordered_json::parse(stored());
  EXPECT_EQ(back["desktop_port"], 8710);
  EXPECT_EQ(back["deep"], nlohmann::ordered_json::parse(text)["deep"]);
}

TEST_F(ConfigFile, WideObjectKeepsItsOrder) {
  std::string text = "{";
  for (int i = 0; i < 20000; ++i)
    text += "\"m" + std::to_string(19999 - i) + "\":" + std::to_string(i) + ",";
  text += "\"desktop_port\":1,\"last\":true}";
  auto written = config_text_with_port(text, 8710);
  ASSERT_TRUE(written);
  auto before = nlohmann::ordered_json::parse(text);
  before["desktop_port"] = 8710;
  EXPECT_EQ(nlohmann::ordered_json::parse(*written), before);
  EXPECT_EQ(*written, before.dump(2));
}

TEST(ConfigText, SamePortLeavesTheTextAlone) {
  EXPECT_EQ(config_text_with_port(R"({"desktop_port":8710})", 8710), std::nullopt);
  EXPECT_EQ(config_text_with_port(R"({"desktop_port":8710.0})", 8710),
            "{\n  \"desktop_port\": 8710\n}");
  EXPECT_EQ(config_text_with_port("[]", 8710), std::nullopt);
  EXPECT_EQ(config_text_with_port("{", 8710), std::nullopt);
}

}  // namespace
}  // namespace corvel
