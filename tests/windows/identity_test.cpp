// Reads the product's identity back from a built executable: what Explorer's
// properties page, the taskbar and the loader will see.
#include <windows.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "identity.h"
#include "platform/win32/wide.h"

namespace {

using corvel::platform::to_wide;
namespace identity = corvel::identity;

constexpr WORD kIconGroup = 32512;

// CORVEL_WIN_IDENTITY_EXE names the executable, the staged Corvel.exe; without
// it, the Corvel.exe in stage/ beside this test.
std::filesystem::path identity_exe() {
  if (const char* exe = std::getenv("CORVEL_WIN_IDENTITY_EXE"); exe && *exe) return exe;
  std::wstring self(MAX_PATH, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  return std::filesystem::path(self).parent_path() / "stage" / "Corvel.exe";
}

std::string_view resource(HMODULE module, LPCWSTR name, LPCWSTR type) {
  HRSRC found = FindResourceW(module, name, type);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return {};
  return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module, found)};
}

class Identity : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    module_ = LoadLibraryExW(identity_exe().c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  static void TearDownTestSuite() {
    if (module_) FreeLibrary(module_);
    module_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(module_, nullptr) << "cannot open " << identity_exe().string();
  }
  static HMODULE module_;
};
HMODULE Identity::module_ = nullptr;

// ---- version resource ------------------------------------------------------

class VersionResource : public ::testing::Test {
 protected:
  void SetUp() override {
    std::wstring path = identity_exe().wstring();
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u) << "no version resource in " << identity_exe().string();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block_.data()));
  }
  template <class T>
  std::basic_string_view<T> query(const std::wstring& key) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), key.c_str(), &value, &length)) return {};
    return {static_cast<const T*>(value), length};
  }
  std::wstring string_value(const std::wstring& name) {
    auto text = query<wchar_t>(L"\\StringFileInfo\\000004b0\\" + name);
    while (!text.empty() && text.back() == L'\0') text.remove_suffix(1);
    return std::wstring(text);
  }
  std::vector<char> block_;
};

TEST_F(VersionResource, FixedInfoHoldsVersionAndKind) {
  auto raw = query<char>(L"\\");
  ASSERT_EQ(raw.size(), sizeof(VS_FIXEDFILEINFO));
  VS_FIXEDFILEINFO info;
  std::memcpy(&info, raw.data(), sizeof info);
  const DWORD ms = MAKELONG(identity::version_minor, identity::version_major);
  const DWORD ls = MAKELONG(0, identity::version_patch);
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(info.dwFileVersionMS, ms);
  EXPECT_EQ(info.dwFileVersionLS, ls);
  EXPECT_EQ(info.dwProductVersionMS, ms);
  EXPECT_EQ(info.dwProductVersionLS, ls);
  EXPECT_EQ(info.dwFileFlags, 0u);
  EXPECT_EQ(info.dwFileOS, 0x40004u);
  EXPECT_EQ(info.dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST_F(VersionResource, StringTableNamesTheProduct) {
  // Wide comparison: a resource compiler that read the UTF-8 source in an ANSI
  // code page would store mojibake here, not the two ideographs.
  const std::wstring name = to_wide(identity::display_name);
  const std::wstring version = to_wide(identity::version);
  const std::array<std::pair<std::wstring, std::wstring>, 5> table{{
      {L"CompanyName", to_wide(identity::company)},
      {L"FileDescription", name},
      {L"FileVersion", version},
      {L"ProductName", name},
      {L"ProductVersion", version},
  }};
  for (const auto& [key, expected] : table) {
    EXPECT_EQ(string_value(key), expected) << corvel::platform::to_utf8(key);
  }
  EXPECT_EQ(string_value(L"ProductName"), L"\x6a80\x96c6");
}

TEST_F(VersionResource, TranslationIsNeutralUnicode) {
  auto words = query<WORD>(L"\\VarFileInfo\\Translation");
  ASSERT_EQ(words.size(), 2 * sizeof(WORD));
  EXPECT_EQ(words[0], 0);
  EXPECT_EQ(words[1], 1200);
}

// ---- icon group ------------------------------------------------------------

#pragma pack(push, 2)
struct GroupHeader {
  WORD reserved, type, count;
};
struct GroupEntry {
  BYTE width, height, colours, reserved;
  WORD planes, bit_count;
  DWORD bytes;
  WORD id;
};
#pragma pack(pop)

std::vector<GroupEntry> group_entries(std::string_view group) {
  GroupHeader header{};
  if (group.size() < sizeof header) return {};
  std::memcpy(&header, group.data(), sizeof header);
  if (header.type != 1 || group.size() < sizeof header + header.count * sizeof(GroupEntry))
    return {};
  std::vector<GroupEntry> entries(header.count);
  std::memcpy(entries.data(), group.data() + sizeof header, header.count * sizeof(GroupEntry));
  return entries;
}

// Width from a PNG's IHDR chunk, which follows the 8-byte signature.
int png_width(std::string_view png) {
  if (png.size() < 24) return -1;
  const auto* b = reinterpret_cast<const unsigned char*>(png.data()) + 16;
  return (b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
}

TEST_F(Identity, IconGroupHoldsSixPngImages) {
  auto entries = group_entries(resource(module_, MAKEINTRESOURCEW(kIconGroup), RT_GROUP_ICON));
  ASSERT_EQ(entries.size(), 6u);
  const std::array<int, 6> sizes{16, 24, 32, 48, 64, 256};
  for (size_t i = 0; i < entries.size(); ++i) {
    const GroupEntry& e = entries[i];
    const int side = sizes[i] == 256 ? 0 : sizes[i];  // 256 does not fit a byte
    SCOPED_TRACE(sizes[i]);
    EXPECT_EQ(e.width, side);
    EXPECT_EQ(e.height, side);
    EXPECT_EQ(e.bit_count, 32);
    auto image = resource(module_, MAKEINTRESOURCEW(e.id), RT_ICON);
    ASSERT_EQ(image.size(), e.bytes);
    EXPECT_TRUE(image.starts_with("\x89PNG\r\n\x1a\n"));
    EXPECT_EQ(png_width(image), sizes[i]);
  }
}

TEST_F(Identity, SystemPicksTheImageOfItsIconSize) {
  auto group = resource(module_, MAKEINTRESOURCEW(kIconGroup), RT_GROUP_ICON);
  auto entries = group_entries(group);
  ASSERT_EQ(entries.size(), 6u);
  auto* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(group.data()));
  for (const GroupEntry& e : entries) {
    const int side = e.width == 0 ? 256 : e.width;
    SCOPED_TRACE(side);
    EXPECT_EQ(LookupIconIdFromDirectoryEx(bytes, TRUE, side, side, LR_DEFAULTCOLOR), e.id);
  }
}

TEST_F(Identity, OnlyOneIconGroup) {
  std::vector<ULONG_PTR> names;
  EnumResourceNamesW(
      module_, RT_GROUP_ICON,
      [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR out) -> BOOL {
        reinterpret_cast<std::vector<ULONG_PTR>*>(out)->push_back(
            IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0});
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&names));
  EXPECT_THAT(names, ::testing::ElementsAre(kIconGroup));
}

// ---- manifest --------------------------------------------------------------

size_t count(std::string_view text, std::string_view word) {
  size_t n = 0;
  for (size_t at = text.find(word); at != text.npos; at = text.find(word, at + 1)) ++n;
  return n;
}

// Common controls 6, Windows 10 and 11, and each monitor's own DPI; nothing
// else (no elevation request: the program runs as the user).
TEST_F(Identity, ManifestAsksForCommonControlsSixWindowsTenAndMonitorDpi) {
  auto manifest = resource(module_, MAKEINTRESOURCEW(1), RT_MANIFEST);
  ASSERT_FALSE(manifest.empty());
  EXPECT_EQ(count(manifest, "<dependency>"), 1u);
  EXPECT_EQ(count(manifest, "<assemblyIdentity"), 1u);
  for (std::string_view part :
       {"name=\"Microsoft.Windows.Common-Controls\"", "version=\"6.0.0.0\"",
        "processorArchitecture=\"*\"", "publicKeyToken=\"6595b64144ccf1df\"", "language=\"*\"",
        "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>", ">true/pm</dpiAware>",
        ">PerMonitorV2, PerMonitor</dpiAwareness>"})
    EXPECT_EQ(count(manifest, part), 1u) << part;
  EXPECT_EQ(count(manifest, "trustInfo"), 0u);
}

// This program carries the same manifest: the system takes it at its word.
TEST(IdentityProcess, RunsAwareOfEachMonitorsDpi) {
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}

// ---- PE header -------------------------------------------------------------

TEST(IdentityImage, GuiProgramWithHardenedHeader) {
  std::ifstream file(identity_exe(), std::ios::binary);
  ASSERT_TRUE(file) << identity_exe().string();
  std::vector<char> bytes{std::istreambuf_iterator<char>(file), {}};
  IMAGE_DOS_HEADER dos;
  ASSERT_GE(bytes.size(), sizeof dos);
  std::memcpy(&dos, bytes.data(), sizeof dos);
  ASSERT_EQ(dos.e_magic, IMAGE_DOS_SIGNATURE);
  IMAGE_NT_HEADERS64 nt;
  ASSERT_GE(bytes.size(), static_cast<size_t>(dos.e_lfanew) + sizeof nt);
  std::memcpy(&nt, bytes.data() + dos.e_lfanew, sizeof nt);
  ASSERT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
  EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
  ASSERT_EQ(nt.OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);

  const IMAGE_OPTIONAL_HEADER64& opt = nt.OptionalHeader;
  EXPECT_EQ(opt.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
  for (WORD flag :
       {IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA, IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE,
        IMAGE_DLLCHARACTERISTICS_NX_COMPAT, IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE})
    EXPECT_EQ(opt.DllCharacteristics & flag, flag) << std::hex << flag;
  EXPECT_EQ(opt.MajorSubsystemVersion, 6);
  EXPECT_EQ(opt.MinorSubsystemVersion, 0);
  EXPECT_EQ(opt.MajorOperatingSystemVersion, 6);
  EXPECT_EQ(opt.MinorOperatingSystemVersion, 0);
}

}  // namespace
