#include "platform/text_scale.h"

#include <windows.h>

#include <vector>

namespace corvel::platform {
namespace {

constexpr const wchar_t* kKeyPath = L"Software\\Microsoft\\Accessibility";
constexpr const wchar_t* kValueName = L"TextScaleFactor";
constexpr DWORD kInitialCapacity = 2048;
constexpr DWORD kLargestKnownType = REG_QWORD;  // 11

struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Grows the buffer for as long as the value does not fit: another program may
// have stored anything under this name.
std::optional<RegistryValue> query_value(HKEY key) {
  RegistryValue value;
  value.data.resize(kInitialCapacity);
  for (;;) {
    DWORD size = static_cast<DWORD>(value.data.size());
    LONG status = RegQueryValueExW(key, kValueName, nullptr, &value.type, value.data.data(), &size);
    if (status == ERROR_MORE_DATA) {
      value.data.resize(size);
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.data.resize(size);
    return value;
  }
}

std::optional<std::uint32_t> decode(const RegistryValue& value) {
  if (value.type > kLargestKnownType || value.data.size() != 4) return std::nullopt;
  std::uint32_t b0 = value.data[0], b1 = value.data[1], b2 = value.data[2], b3 = value.data[3];
  if (value.type == REG_DWORD) return b0 | b1 << 8 | b2 << 16 | b3 << 24;
  if (value.type == REG_DWORD_BIG_ENDIAN) return b3 | b2 << 8 | b1 << 16 | b0 << 24;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> read_text_scale_percent() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return std::nullopt;
  auto value = query_value(key);
  RegCloseKey(key);
  if (!value) return std::nullopt;
  return decode(*value);
}

}  // namespace corvel::platform
