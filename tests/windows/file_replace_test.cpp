// The Win32 replacing rename and file writing under a real (Wine) file system.

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "platform/file_replace.h"
#include "platform/win32/rename_by_handle.h"
#include "support/temp_folder.h"

namespace corvel::platform {
namespace {

namespace fs = std::filesystem;

class FileReplace : public ::testing::Test {
 protected:
  static void put(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string get(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }

  test::TempFolder temp_{"corvel-replace-"};
  fs::path dir_ = temp_.path();
};

TEST_F(FileReplace, ReplacesAnExistingFile) {
  put(dir_ / "config.json.tmp", "new");
  put(dir_ / "config.json", "old and longer");
  ASSERT_TRUE(replace_file(dir_ / "config.json.tmp", dir_ / "config.json"));
  EXPECT_EQ(get(dir_ / "config.json"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "config.json.tmp"));
}

TEST_F(FileReplace, CreatesAMissingTarget) {
  put(dir_ / "a.tmp", "new");
  ASSERT_TRUE(replace_file(dir_ / "a.tmp", dir_ / "a"));
  EXPECT_EQ(get(dir_ / "a"), "new");
}

// Whether this system has the rename with POSIX semantics (Windows 10 1607
// and later do; Wine 8 answers ERROR_INVALID_PARAMETER).
bool handle_rename_supported(const fs::path& dir) {
  std::ofstream(dir / "probe.tmp") << "x";
  DWORD result = win32::rename_by_handle(dir / "probe.tmp", dir / "probe");
  return result != ERROR_INVALID_PARAMETER && result != ERROR_NOT_SUPPORTED &&
         result != ERROR_INVALID_FUNCTION;
}

TEST_F(FileReplace, TargetThatAReaderHoldsOpenIsReplacedOrLeftWhole) {
  put(dir_ / "b.tmp", "new");
  put(dir_ / "b", "old");
  const bool supported = handle_rename_supported(dir_);
  std::wstring target = (dir_ / "b").wstring();
  HANDLE reader = CreateFileW(target.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  auto replaced = replace_file(dir_ / "b.tmp", dir_ / "b");
  CloseHandle(reader);
  if (supported) {
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(get(dir_ / "b"), "new");
    return;
  }
  // Without it: MoveFileExW's access denied is reported, both files stay.
  ASSERT_FALSE(replaced);
  EXPECT_NE(replaced.error().message.find(" (os error 5)"), std::string::npos)
      << replaced.error().message;
  EXPECT_EQ(get(dir_ / "b"), "old");
  EXPECT_EQ(get(dir_ / "b.tmp"), "new");
}

TEST_F(FileReplace, HandleRenameReplacesAnExistingFile) {
  if (!handle_rename_supported(dir_))
    GTEST_SKIP() << "no rename with POSIX semantics on this system (Wine 8)";
  put(dir_ / "c.tmp", "new");
  put(dir_ / "c", "old");
  EXPECT_EQ(win32::rename_by_handle(dir_ / "c.tmp", dir_ / "c"), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(get(dir_ / "c"), "new");
  EXPECT_FALSE(fs::exists(dir_ / "c.tmp"));
}

TEST_F(FileReplace, FailuresCarryTheSystemErrorNumber) {
  auto missing = replace_file(dir_ / "missing.tmp", dir_ / "d");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message.find(" (os error 2)"), std::string::npos)
      << missing.error().message;

  auto no_folder = write_new_file(dir_ / "no" / "such" / "file", "x");
  ASSERT_FALSE(no_folder);
  EXPECT_NE(no_folder.error().message.find(" (os error 3)"), std::string::npos)
      << no_folder.error().message;
}

TEST_F(FileReplace, WriteNewFileTakesThePlaceOfAnEarlierFile) {
  ASSERT_TRUE(write_new_file(dir_ / "e", "a longer first text"));
  ASSERT_TRUE(write_new_file(dir_ / "e", "short"));
  EXPECT_EQ(get(dir_ / "e"), "short");
}

// Where this system makes symbolic links (Windows with the privilege or
// developer mode; Wine), one planted at the name is removed, and the file
// it points at is never written.
TEST_F(FileReplace, WriteNewFileNeverWritesThroughALink) {
  put(dir_ / "victim", "another user's file");
  const fs::path link = dir_ / "config.json.tmp";
  constexpr DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  if (!CreateSymbolicLinkW(link.c_str(), (dir_ / "victim").c_str(), unprivileged) &&
      !CreateSymbolicLinkW(link.c_str(), (dir_ / "victim").c_str(), 0))
    GTEST_SKIP() << "no symbolic links here (error " << GetLastError() << ")";
  // Wine 8 answers success and makes nothing.
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system makes no symbolic links (Wine 8)";
  ASSERT_TRUE(write_new_file(link, "new"));
  EXPECT_EQ(get(dir_ / "victim"), "another user's file");
  EXPECT_EQ(get(link), "new");
  EXPECT_FALSE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::wstring access_list_of(const fs::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return L"(unreadable)";
  wchar_t* text = nullptr;
  std::wstring result = L"(no text)";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

std::wstring owner_of(const fs::path& file) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                            nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
    return {};
  wchar_t* text = nullptr;
  std::wstring result;
  if (ConvertSidToStringSidW(owner, &text)) {
    result = text;
    LocalFree(text);
  }
  LocalFree(descriptor);
  return result;
}

// The configuration may hold the backend's secrets: the file that replaces
// it is open to no one the old one was closed to.
TEST_F(FileReplace, WriteNewFileTakesTheAccessListOfTheFileItReplaces) {
  const fs::path original = dir_ / "config.json";
  put(original, "old");
  // The owner and SYSTEM alone, not inherited from the folder.
  const std::wstring owner = owner_of(original);
  ASSERT_FALSE(owner.empty());
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      (L"D:P(A;;FA;;;SY)(A;;FA;;;" + owner + L")").c_str(), SDDL_REVISION_1, &wanted, nullptr));
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  GetSecurityDescriptorDacl(wanted, &present, &dacl, &defaulted);
  DWORD set = SetNamedSecurityInfoW(const_cast<wchar_t*>(original.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, dacl, nullptr);
  LocalFree(wanted);
  ASSERT_EQ(set, static_cast<DWORD>(ERROR_SUCCESS));
  const std::wstring before = access_list_of(original);
  put(dir_ / "plain", "x");
  if (before == access_list_of(dir_ / "plain"))
    GTEST_SKIP() << "this system keeps no access list of a file's own (Wine 8 derives it from "
                    "the Unix mode)";

  ASSERT_TRUE(write_new_file(dir_ / "config.json.tmp", "new", original));
  EXPECT_EQ(access_list_of(dir_ / "config.json.tmp"), before);
  ASSERT_TRUE(replace_file(dir_ / "config.json.tmp", original));
  EXPECT_EQ(access_list_of(original), before);
  EXPECT_EQ(get(original), "new");
}

TEST_F(FileReplace, CreateFoldersMakesParentsAndAcceptsAnExistingFolder) {
  fs::path nested = dir_ / "one/two\\three";
  ASSERT_TRUE(create_folders(nested));
  EXPECT_TRUE(fs::is_directory(dir_ / "one" / "two" / "three"));
  EXPECT_TRUE(create_folders(nested));
  put(dir_ / "plain", "x");
  EXPECT_FALSE(create_folders(dir_ / "plain"));
}

}  // namespace
}  // namespace corvel::platform
