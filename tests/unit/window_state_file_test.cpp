#include "app_windows/window_state_file.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace corvel {

void PrintTo(const WindowRecord& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y << " prev " << r.prev_x << ","
       << r.prev_y << (r.maximized ? " max" : "") << (r.visible ? " visible" : "")
       << (r.decorated ? " decorated" : "") << (r.fullscreen ? " fullscreen" : "");
}

namespace {

namespace fs = std::filesystem;

WindowRecord record(std::uint32_t w, std::uint32_t h, std::int32_t x, std::int32_t y,
                    std::int32_t px, std::int32_t py, bool max = false) {
  WindowRecord r;
  r.width = w;
  r.height = h;
  r.x = x;
  r.y = y;
  r.prev_x = px;
  r.prev_y = py;
  r.maximized = max;
  return r;
}

// Two records, one of them for a label this program never creates, with the
// untracked booleans off their defaults and numbers at the ends of their
// ranges.
const std::string two_records =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1360,\n"
    "    \"height\": 880,\n"
    "    \"x\": -1500,\n"
    "    \"y\": 40,\n"
    "    \"prev_x\": 0,\n"
    "    \"prev_y\": -7,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": true,\n"
    "    \"fullscreen\": false\n"
    "  },\n"
    "  \"\xE8\xA8\xAD\xE5\xAE\x9A \\\"x\\\"\": {\n"
    "    \"width\": 4294967295,\n"
    "    \"height\": 0,\n"
    "    \"x\": -2147483648,\n"
    "    \"y\": 2147483647,\n"
    "    \"prev_x\": 2147483647,\n"
    "    \"prev_y\": -2147483648,\n"
    "    \"maximized\": false,\n"
    "    \"visible\": false,\n"
    "    \"decorated\": false,\n"
    "    \"fullscreen\": true\n"
    "  }\n"
    "}";

WindowStateTable two_records_table() {
  WindowStateTable table;
  table["main"] = record(1360, 880, -1500, 40, 0, -7, true);
  auto other = record(4294967295u, 0, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MIN);
  other.visible = false;
  other.decorated = false;
  other.fullscreen = true;
  table["\xE8\xA8\xAD\xE5\xAE\x9A \"x\""] = other;
  return table;
}

std::string members(const std::vector<std::pair<std::string, std::string>>& list) {
  std::string text = "{";
  for (const auto& [name, value] : list) {
    if (text.size() > 1) text += ",";
    text += "\"" + name + "\":" + value;
  }
  return text + "}";
}

const std::vector<std::pair<std::string, std::string>> valid_members = {{"width", "800"},
                                                                        {"height", "600"},
                                                                        {"x", "10"},
                                                                        {"y", "20"},
                                                                        {"prev_x", "1"},
                                                                        {"prev_y", "2"},
                                                                        {"maximized", "false"},
                                                                        {"visible", "true"},
                                                                        {"decorated", "true"},
                                                                        {"fullscreen", "false"}};

std::string with_member(const std::string& name, const std::string& value) {
  auto list = valid_members;
  for (auto& member : list)
    if (member.first == name) member.second = value;
  return "{\"main\":" + members(list) + "}";
}

TEST(WindowStateFormat, WritesTheExactLayout) {
  auto text = serialise_window_state(two_records_table());
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, two_records);
}

TEST(WindowStateFormat, WritesAnEmptyTableAsTwoBraces) {
  EXPECT_EQ(serialise_window_state({}).value(), "{}");
}

TEST(WindowStateFormat, ReadsTheExactLayoutBack) {
  auto table = parse_window_state(two_records);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, two_records_table());
}

TEST(WindowStateFormat, RecordsOfOtherLabelsComeThroughUnchanged) {
  // Members in another order, extra members of any kind, other spacing: the
  // values survive, and the written text is the canonical layout.
  const std::string loose =
      " \r\n\t{\"\xE8\xA8\xAD\xE5\xAE\x9A \\\"x\\\"\":{\"fullscreen\":true,\"decorated\":false,"
      "\"note\":{\"a\":[1,{\"b\":null}]},\"visible\":false,\"maximized\":false,\"prev_y\":"
      "-2147483648,\"prev_x\":2147483647,\"y\":2147483647,\"x\":-2147483648,\"height\":0,"
      "\"width\":4294967295,\"extra\":[[]]},"
      "\"main\":{\"width\":1360,\"height\":880,\"x\":-1500,\"y\":40,\"prev_x\":0,\"prev_y\":-7,"
      "\"maximized\":true,\"visible\":true,\"decorated\":true,\"fullscreen\":false,\"z\":\"s\"}}\n";
  auto table = parse_window_state(loose);
  ASSERT_TRUE(table);
  EXPECT_EQ(*table, two_records_table());
  EXPECT_EQ(serialise_window_state(*table).value(), two_records);
}

TEST(WindowStateFormat, AcceptsEmptyTableAndSurroundingWhiteSpace) {
  for (std::string text : {"{}", " {}\n", "\n{\n}\n\t "}) {
    auto table = parse_window_state(text);
    ASSERT_TRUE(table) << text;
    EXPECT_TRUE(table->empty());
  }
}

TEST(WindowStateFormat, EveryMissingMemberRejectsTheWholeFile) {
  for (std::size_t left_out = 0; left_out < valid_members.size(); ++left_out) {
    auto list = valid_members;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(left_out));
    // A good record beside the bad one does not save the file.
    std::string text = "{\"other\":" + members(valid_members) + ",\"main\":" + members(list) + "}";
    EXPECT_FALSE(parse_window_state(text)) << "without " << valid_members[left_out].first;
  }
  ASSERT_TRUE(parse_window_state(with_member("x", "10")));  // the base case is valid
}

struct BadValue {
  std::string member;
  std::string value;
};

TEST(WindowStateFormat, AValueOfWrongKindOrRangeRejectsTheWholeFile) {
  const std::vector<BadValue> cases = {
      {"width", "-1"},
      {"width", "4294967296"},
      {"height", "18446744073709551616"},
      {"width", "800.0"},
      {"width", "8e2"},
      {"width", "\"800\""},
      {"width", "true"},
      {"height", "null"},
      {"x", "2147483648"},
      {"x", "-2147483649"},
      {"y", "1.5"},
      {"prev_x", "[]"},
      {"prev_y", "{}"},
      {"maximized", "0"},
      {"maximized", "\"true\""},
      {"visible", "null"},
      {"decorated", "1"},
      {"fullscreen", "{}"},
  };
  for (const auto& c : cases)
    EXPECT_FALSE(parse_window_state(with_member(c.member, c.value))) << c.member << ": " << c.value;
}

TEST(WindowStateFormat, RangeEndsAreAccepted) {
  const std::vector<BadValue> cases = {{"width", "4294967295"}, {"height", "0"},
                                       {"x", "-2147483648"},    {"y", "2147483647"},
                                       {"prev_x", "-0"},        {"maximized", "true"}};
  for (const auto& c : cases)
    EXPECT_TRUE(parse_window_state(with_member(c.member, c.value))) << c.member << ": " << c.value;
}

TEST(WindowStateFormat, TextsThatAreNotOneObjectOfRecordsAreRejected) {
  const std::string good = members(valid_members);
  const std::vector<std::string> cases = {
      "",
      "   ",
      "[]",
      "null",
      "\"main\"",
      "{} {}",
      "{}x",
      "{\"main\":" + good,                              // cut short
      "{\"main\":" + good + ",\"main\":" + good + "}",  // one label twice
      "{\"main\":[]}",
      "{\"main\":1}",
      "{\"main\":null}",
      "{\"main\":" + good.substr(0, good.size() - 1) + ",\"width\":800}}",  // a member twice
      "{\"main\":" + good + ",}",
      "{'main':" + good + "}",
      "{\"m\xFF\":" + good + "}",  // a label that is not UTF-8
      "{\"main\":" + good + "}\x01",
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_window_state(text)) << text;
}

// Nothing but white space may stand around the object: a byte-order mark
// (which the JSON reader would pass over) or a no-break space is not white space.
TEST(WindowStateFormat, AByteOrderMarkOrOtherSpaceAroundTheObjectRejectsTheFile) {
  const std::string record = "{\"main\":" + members(valid_members) + "}";
  ASSERT_TRUE(parse_window_state(" \r\n\t" + record + "\n"));
  for (const std::string& text :
       {"\xEF\xBB\xBF" + record, " \xEF\xBB\xBF" + record, record + "\xEF\xBB\xBF",
        std::string("\xEF\xBB\xBF{}"), "\xC2\xA0" + record})
    EXPECT_FALSE(parse_window_state(text)) << text;
}

class WindowStateFile : public ::testing::Test {
 protected:
  fs::path file() const { return root_ / "org.quandor.corvel" / ".window-state.json"; }
  void write(const std::string& bytes) {
    fs::create_directories(file().parent_path());
    std::ofstream(file(), std::ios::binary) << bytes;
  }
  std::string read() const {
    std::ifstream in(file(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  test::TempFolder temp_{"corvel-window-state-", false};
  fs::path root_ = temp_.path();
};

TEST_F(WindowStateFile, MissingOrInvalidFileGivesAnEmptyTable) {
  EXPECT_TRUE(load_window_state(file()).empty());
  write(with_member("width", "-1"));
  EXPECT_TRUE(load_window_state(file()).empty());
  fs::remove(file());
  fs::create_directories(file());  // a folder where the file should be
  EXPECT_TRUE(load_window_state(file()).empty());
}

TEST_F(WindowStateFile, SaveCreatesTheFolderAndLoadReadsItBack) {
  ASSERT_TRUE(save_window_state(file(), two_records_table()));
  EXPECT_EQ(read(), two_records);
  EXPECT_EQ(load_window_state(file()), two_records_table());
  EXPECT_EQ(std::vector<fs::path>(fs::directory_iterator(file().parent_path()), {}),
            std::vector<fs::path>{file()});  // no temporary file left behind
}

TEST_F(WindowStateFile, SaveReplacesALongerFileWhole) {
  write(two_records + std::string(4096, ' '));
  WindowStateTable table;
  table["main"] = record(800, 600, 1, 2, 3, 4);
  ASSERT_TRUE(save_window_state(file(), table));
  EXPECT_EQ(read(), serialise_window_state(table).value());
  EXPECT_EQ(load_window_state(file()), table);
}

TEST_F(WindowStateFile, SaveThatCannotWriteKeepsTheEarlierFile) {
  write(two_records);
  fs::create_directories(fs::path(file()) += ".tmp");  // the temporary file cannot be made
  EXPECT_FALSE(save_window_state(file(), {}));
  EXPECT_EQ(read(), two_records);
}

}  // namespace
}  // namespace corvel
