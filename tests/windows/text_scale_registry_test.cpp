// The text-size setting read from real registry values under Wine. Each case
// writes HKCU\Software\Microsoft\Accessibility\TextScaleFactor itself; the
// fixture puts back whatever the key held before.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app_windows/text_scale.h"
#include "platform/text_scale.h"

namespace corvel {
namespace {

// Runs the text-size reader against the current user's real registry, from the stored bytes
// through the percentage to the factor printed as text. The fixture saves the key's values,
// removes the one under test and keeps the key open in key_ for the cases to write through. An
// unreadable setting must come out as scale 1, just as 100 percent does. Since the key is the
// user's own, teardown has to work both when the key was missing at first and when a case deleted
// it.
constexpr const wchar_t* kKeyPath = L"Software\\Microsoft\\Accessibility";
constexpr const wchar_t* kValueName = L"TextScaleFactor";

struct StoredValue {
  std::wstring name;
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Every value of an open key, so that a deleted key can be made again.
std::vector<StoredValue> all_values(HKEY key) {
  std::vector<StoredValue> values;
  for (DWORD i = 0;; ++i) {
    StoredValue v;
    // Registry value names have at most 16383 characters, so this holds the longest with its
    // terminator. Both buffers are made anew on each round because the entry is moved into the
    // result.
    v.name.resize(16384);
    v.data.resize(65536);
    DWORD name_size = static_cast<DWORD>(v.name.size());
    DWORD data_size = static_cast<DWORD>(v.data.size());
    if (RegEnumValueW(key, i, v.name.data(), &name_size, nullptr, &v.type, v.data.data(),
                      &data_size) != ERROR_SUCCESS)
      return values;
    // On success name_size counts characters without the terminator and data_size counts bytes, so
    // both buffers shrink to exactly what was stored.
    v.name.resize(name_size);
    v.data.resize(data_size);
    values.push_back(std::move(v));
  }
}

std::string percent_text(std::optional<std::uint32_t> percent) {
  return percent ? std::to_string(*percent) : "unreadable";
}

std::string scale_text() {
  return text_scale_text(text_scale_factor(platform::read_text_scale_percent()));
}

class TextScaleRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    // Opens without creating, so that the result tells whether the key was there before. The
    // create call below would hide that.
    existed_ = RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) == ERROR_SUCCESS;
    if (existed_) {
      RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys_, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr);
      saved_ = all_values(key);
      RegCloseKey(key);
    }
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key_, nullptr),
              ERROR_SUCCESS);
    // Each case starts with no value. The result is not checked, as the value may not have
    // existed.
    RegDeleteValueW(key_, kValueName);
  }

  void TearDown() override {
    // key_ is null when a case has already closed and deleted the key.
    if (key_) RegCloseKey(key_);
    if (!existed_) {
      RegDeleteKeyW(HKEY_CURRENT_USER, kKeyPath);
      return;
    }
    HKEY key = nullptr;
    // Creates the key again if a case deleted it, and otherwise opens the existing one.
    RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                    nullptr);
    // Goes before the restore: a value that was absent at first is not in saved_, so nothing else
    // would remove the one a case wrote.
    RegDeleteValueW(key, kValueName);
    for (const auto& v : saved_)
      RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(),
                     static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
  }

  // Setting a value replaces its old type and data, so cases can store one after another without
  // deleting in between.
  void store(DWORD type, std::vector<BYTE> data) {
    ASSERT_EQ(
        RegSetValueExW(key_, kValueName, 0, type, data.data(), static_cast<DWORD>(data.size())),
        ERROR_SUCCESS);
  }

  void store_dword(std::uint32_t value) {
    // REG_DWORD keeps its lowest byte first: 150 is stored as 150, 0, 0, 0.
    store(REG_DWORD, {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)});
  }

  bool existed_ = false;
  DWORD subkeys_ = 0;
  std::vector<StoredValue> saved_;
  HKEY key_ = nullptr;
};

TEST_F(TextScaleRegistry, DwordPercentagesGiveClampedFactors) {
  struct Case {
    std::uint32_t percent;
    std::string text;
  };
  // Factors stay within 1 and 2.25, so 50 gives 1 and 300 gives 2.25. The largest value shows that
  // the percentage is unsigned: as a signed number it would be -1 and clamp to 1.
  const std::vector<Case> cases = {
      {0, "1"},      {50, "1"},  {100, "1"},    {110, "1.1"},  {125, "1.25"},         {150, "1.5"},
      {175, "1.75"}, {200, "2"}, {225, "2.25"}, {300, "2.25"}, {4294967295u, "2.25"},
  };
  for (const auto& c : cases) {
    store_dword(c.percent);
    EXPECT_EQ(platform::read_text_scale_percent(), c.percent) << c.percent;
    EXPECT_EQ(scale_text(), c.text) << c.percent;
  }
}

TEST_F(TextScaleRegistry, BigEndianDwordIsReadBigEndian) {
  // Read lowest byte first, these bytes would be 125 << 24, which clamps to 2.25 instead of 1.25.
  store(REG_DWORD_BIG_ENDIAN, {0, 0, 0, 125});
  EXPECT_EQ(platform::read_text_scale_percent(), 125u);
  EXPECT_EQ(scale_text(), "1.25");
}

TEST_F(TextScaleRegistry, OtherTypesAndLengthsAreUnreadable) {
  struct Case {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The four-byte binary holds the same bytes as a valid DWORD of 125, so the type must be checked
  // as well as the length.
  const std::vector<Case> cases = {
      {"string", REG_SZ, {'1', 0, '2', 0, '5', 0, 0, 0}},
      {"qword", REG_QWORD, {125, 0, 0, 0, 0, 0, 0, 0}},
      {"binary of 4 bytes", REG_BINARY, {125, 0, 0, 0}},
      {"dword of 2 bytes", REG_DWORD, {125, 0}},
      {"dword of 8 bytes", REG_DWORD, {125, 0, 0, 0, 0, 0, 0, 0}},
      {"big-endian of 3 bytes", REG_DWORD_BIG_ENDIAN, {0, 0, 125}},
      {"unknown type 12 of 4 bytes", 12, {125, 0, 0, 0}},
      {"binary larger than the first buffer", REG_BINARY, std::vector<BYTE>(5000, 0x7d)},
  };
  for (const auto& c : cases) {
    store(c.type, c.data);
    EXPECT_EQ(percent_text(platform::read_text_scale_percent()), "unreadable") << c.name;
    EXPECT_EQ(scale_text(), "1") << c.name;
  }
}

// A DWORD read after a value that did not fit the first buffer: the reader
// starts afresh on each call.
TEST_F(TextScaleRegistry, EachCallReadsAfresh) {
  store(REG_BINARY, std::vector<BYTE>(5000, 1));
  EXPECT_EQ(percent_text(platform::read_text_scale_percent()), "unreadable");
  store_dword(150);
  EXPECT_EQ(scale_text(), "1.5");
}

TEST_F(TextScaleRegistry, MissingValueIsUnreadable) {
  EXPECT_EQ(percent_text(platform::read_text_scale_percent()), "unreadable");
  EXPECT_EQ(scale_text(), "1");
}

TEST_F(TextScaleRegistry, MissingKeyIsUnreadable) {
  // RegDeleteKeyW fails on a key that has subkeys, and teardown could not bring them back, as only
  // values are saved.
  if (subkeys_ != 0) GTEST_SKIP() << "the Accessibility key has subkeys here; not deleting it";
  RegCloseKey(key_);
  // Keeps TearDown from closing the handle a second time.
  key_ = nullptr;
  ASSERT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, kKeyPath), ERROR_SUCCESS);
  EXPECT_EQ(percent_text(platform::read_text_scale_percent()), "unreadable");
  EXPECT_EQ(scale_text(), "1");
}

}  // namespace
}  // namespace corvel
