// GNOME's text-size setting read through GSettings. GLib picks its settings
// backend and schema folders once per process, so each case runs in a fresh
// copy of this program (gtest's re-executing child) with its own environment.
#include "platform/text_scale.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corvel::platform {
namespace {

namespace fs = std::filesystem;

// Prints what the platform reads, for the parent to match, and ends.
[[noreturn]] void report_and_exit() {
  auto percent = read_text_scale_percent();
  // The prefix and the semicolon make the parent's pattern match the whole number: "percent=50;"
  // matches neither 150 nor 500.
  std::fprintf(stderr, "percent=%s;\n", percent ? std::to_string(*percent).c_str() : "none");
  std::exit(0);
}

// Schemas only from `data_dir`, values kept in memory.
void isolate(const fs::path& data_dir) {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  setenv("XDG_DATA_DIRS", data_dir.c_str(), 1);
  // GLib searches this folder besides the data folders, so an inherited value could supply another
  // schema.
  unsetenv("GSETTINGS_SCHEMA_DIR");
}

// Needs the schema installed on the machine: without it g_settings_new aborts the child and the
// case fails. The value outlives the released object because the memory backend is shared within
// the process.
[[noreturn]] void read_after_setting(double factor) {
  setenv("GSETTINGS_BACKEND", "memory", 1);
  GSettings* settings = g_settings_new("org.gnome.desktop.interface");
  g_settings_set_double(settings, "text-scaling-factor", factor);
  g_object_unref(settings);
  report_and_exit();
}

class TextScaleSetting : public ::testing::Test {
 protected:
  void SetUp() override {
    // In this style the child starts the program anew and repeats SetUp and the test body up to
    // its own EXPECT_EXIT. The folder is named after the test so that both processes rebuild the
    // same one; the child exits before TearDown, which leaves the removal to the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = fs::temp_directory_path() /
           ("corvel-gsettings-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "glib-2.0" / "schemas");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Compiles a stand-in for GNOME's interface schema holding `keys`.
  void install_schema(const std::string& keys) {
    auto schemas = dir_ / "glib-2.0" / "schemas";
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is compiled.
    std::ofstream(schemas / "org.gnome.desktop.interface.gschema.xml")
        << "<schemalist><schema id='org.gnome.desktop.interface' "
           "path='/org/gnome/desktop/interface/'>"
        << keys << "</schema></schemalist>";
    std::string command = "glib-compile-schemas '" + schemas.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  fs::path dir_;
};

TEST_F(TextScaleSetting, ReadsTheFactorAsAPercentage) {
  struct Case {
    double factor;
    std::string percent;
  };
  const std::vector<Case> cases = {
      {1.0, "100"},  {1.1, "110"}, {1.25, "125"}, {1.5, "150"},
      {2.25, "225"}, {0.5, "50"},  {3.0, "300"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(read_after_setting(c.factor), ::testing::ExitedWithCode(0),
                "percent=" + c.percent + ";")
        << c.factor;
}

TEST_F(TextScaleSetting, DefaultOfTheInstalledSchemaIsNormalSize) {
  // Without isolate the installed schema is found, while the empty memory backend keeps the user's
  // own setting out.
  EXPECT_EXIT((setenv("GSETTINGS_BACKEND", "memory", 1), report_and_exit()),
              ::testing::ExitedWithCode(0), "percent=100;");
}

TEST_F(TextScaleSetting, MissingSchemaIsUnreadable) {
  EXPECT_EXIT((isolate(dir_), report_and_exit()), ::testing::ExitedWithCode(0), "percent=none;");
}

// GSettings aborts when asked for a key its schema lacks, so exit code 0 matters here as much as
// the text.
TEST_F(TextScaleSetting, SchemaWithoutTheKeyIsUnreadable) {
  install_schema("<key name='font-name' type='s'><default>'Sans 11'</default></key>");
  EXPECT_EXIT((isolate(dir_), report_and_exit()), ::testing::ExitedWithCode(0), "percent=none;");
}

TEST_F(TextScaleSetting, KeyOfAnotherTypeIsUnreadable) {
  install_schema("<key name='text-scaling-factor' type='s'><default>'1.5'</default></key>");
  EXPECT_EXIT((isolate(dir_), report_and_exit()), ::testing::ExitedWithCode(0), "percent=none;");
}

TEST_F(TextScaleSetting, StandInSchemaWithTheKeyIsRead) {
  install_schema("<key name='text-scaling-factor' type='d'><default>1.75</default></key>");
  EXPECT_EXIT((isolate(dir_), report_and_exit()), ::testing::ExitedWithCode(0), "percent=175;");
}

}  // namespace
}  // namespace corvel::platform
