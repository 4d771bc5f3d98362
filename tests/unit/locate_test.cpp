#include "backend/locate.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "support/temp_folder.h"

namespace corvel {
namespace {

namespace fs = std::filesystem;

// "velkin-backend" as this system names executables.
std::string exe() {
  return "velkin-backend" + std::string(platform::executable_suffix());
}
std::string first_layout() {
  return "backend/" + exe();
}
std::string second_layout() {
  return "backend/velkin-backend/" + exe();
}

enum class Kind { file, directory, link_to_file, dangling_link, link_to_itself };

struct Entry {
  std::string path;  // relative to the resource folder
  Kind kind;
};

struct LocateCase {
  std::string name;
  std::vector<Entry> entries;
  std::optional<std::string> expected;  // relative path, or nothing
};

class TempFolder : public ::testing::Test {
 protected:
  // False when this system cannot make the entry: links may need privileges,
  // and where executables have no suffix the first layout's file and the
  // second layout's folder share one path.
  bool make(const Entry& entry) {
    const fs::path path = root_ / entry.path;
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    if (error) return false;
    switch (entry.kind) {
      case Kind::file:
        if (!(std::ofstream(path) << "#!/bin/sh\n")) return false;
        break;
      case Kind::directory:
        fs::create_directories(path, error);
        break;
      case Kind::link_to_file:
        std::ofstream(root_ / "target") << "program";
        fs::create_symlink(root_ / "target", path, error);
        break;
      case Kind::dangling_link:
        fs::create_symlink(root_ / "nowhere", path, error);
        break;
      case Kind::link_to_itself:
        fs::create_symlink(path, path, error);
        break;
    }
    return !error;
  }

  test::TempFolder temp_{"corvel-locate-"};
  fs::path root_ = temp_.path();
};

class LocateBackend : public TempFolder, public ::testing::WithParamInterface<LocateCase> {};

TEST_P(LocateBackend, FindsTheFirstLayoutThatIsARegularFile) {
  for (const auto& entry : GetParam().entries)
    if (!make(entry)) GTEST_SKIP() << "cannot create " << entry.path << " here";

  auto found = locate_backend(root_);

  if (GetParam().expected) {
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->lexically_normal(), (root_ / *GetParam().expected).lexically_normal());
  } else {
    EXPECT_FALSE(found.has_value()) << *found;
  }
}

std::vector<LocateCase> locate_cases() {
  return {
      {"OnlyFirstLayout", {{first_layout(), Kind::file}}, first_layout()},
      {"OnlySecondLayout", {{second_layout(), Kind::file}}, second_layout()},
      {"BothLayoutsTakeTheFirst",
       {{first_layout(), Kind::file}, {second_layout(), Kind::file}},
       first_layout()},
      {"DirectoryNamedLikeTheProgramIsSkipped",
       {{first_layout(), Kind::directory}, {second_layout(), Kind::file}},
       second_layout()},
      {"DirectoryInSecondLayoutDoesNotCount", {{second_layout(), Kind::directory}}, std::nullopt},
      {"LinkToFilePasses", {{first_layout(), Kind::link_to_file}}, first_layout()},
      {"DanglingLinkDoesNotPass", {{first_layout(), Kind::dangling_link}}, std::nullopt},
      {"DanglingLinkFallsBackToSecondLayout",
       {{first_layout(), Kind::dangling_link}, {second_layout(), Kind::file}},
       second_layout()},
      {"LinkLoopIsSkippedSilently", {{first_layout(), Kind::link_to_itself}}, std::nullopt},
      {"LinkLoopInSecondLayout", {{second_layout(), Kind::link_to_itself}}, std::nullopt},
      {"BackendIsAFileNotAFolder", {{"backend", Kind::file}}, std::nullopt},
      {"Neither",
       {{"backend/other" + std::string(platform::executable_suffix()), Kind::file}},
       std::nullopt},
      {"NoBackendFolder", {}, std::nullopt},
  };
}

INSTANTIATE_TEST_SUITE_P(Layouts, LocateBackend, ::testing::ValuesIn(locate_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(LocateBackendPaths, MissingResourceFolderFindsNothing) {
  EXPECT_FALSE(locate_backend(fs::temp_directory_path() / "corvel-no-such-folder-4711"));
}

}  // namespace
}  // namespace corvel
