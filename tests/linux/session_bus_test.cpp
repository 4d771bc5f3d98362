// Starts without a session bus: what the shell sets for itself, that nothing
// then launches a bus, and that the user's programs still get the
// environment we were started with. GLib reads these variables once per
// process, so each case runs in a fresh copy of this program (gtest's
// re-executing child) with its own environment.
#include "platform/session_bus.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/user_launch_context.h"
#include "platform/process.h"

namespace corvel::platform {
namespace {

namespace fs = std::filesystem;

void set_or_unset(const char* name, const std::optional<std::string>& value) {
  if (value)
    setenv(name, value->c_str(), 1);
  else
    unsetenv(name);
}

std::string shown(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "(unset)";
}

class SessionBus : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    dir_ = fs::temp_directory_path() /
           ("corvel-session-bus-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "runtime");
    fs::create_directories(dir_ / "bin");
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path dir_;
};

struct Case {
  std::string name;
  std::optional<std::string> address;  // DBUS_SESSION_BUS_ADDRESS
  bool runtime_dir = true;             // XDG_RUNTIME_DIR set
  bool bus_in_runtime_dir = false;     // and holding `bus`
  std::optional<std::string> settings_backend;
  std::string expected;  // what the child prints
};

TEST_F(SessionBus, SetsItselfOffOnlyWhereNoBusIsKnown) {
  const std::string off = "line=yes;address=disabled:;backend=memory;";
  const std::vector<Case> cases = {
      {"address named", "unix:path=/nowhere", true, false, std::nullopt,
       "line=no;address=unix:path=/nowhere;backend=\\(unset\\);"},
      {"bus in the runtime folder", std::nullopt, true, true, std::nullopt,
       "line=no;address=\\(unset\\);backend=\\(unset\\);"},
      {"nothing", std::nullopt, true, false, std::nullopt, off},
      {"empty address", "", true, false, std::nullopt, off},
      {"no runtime folder", std::nullopt, false, false, std::nullopt, off},
      {"the user's settings backend", std::nullopt, true, false, "keyfile",
       "line=yes;address=disabled:;backend=keyfile;"},
  };
  for (const auto& c : cases) {
    auto child = [&] {
      set_or_unset("DBUS_SESSION_BUS_ADDRESS", c.address);
      set_or_unset("XDG_RUNTIME_DIR",
                   c.runtime_dir ? std::optional((dir_ / "runtime").string()) : std::nullopt);
      if (c.bus_in_runtime_dir) std::ofstream(dir_ / "runtime" / "bus");
      set_or_unset("GSETTINGS_BACKEND", c.settings_backend);
      auto line = stay_off_missing_session_bus();
      std::fprintf(stderr, "line=%s;address=%s;backend=%s;\n", line ? "yes" : "no",
                   shown("DBUS_SESSION_BUS_ADDRESS").c_str(), shown("GSETTINGS_BACKEND").c_str());
      std::exit(0);
    };
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), c.expected) << c.name;
    fs::remove(dir_ / "runtime" / "bus");
  }
}

// GLib launches a bus with dbus-launch where it finds none; the one on PATH
// here only notes that it was asked, and fails.
TEST_F(SessionBus, NothingLaunchesABusOnceSetOff) {
  const fs::path launched = dir_ / "launched";
  {
    std::ofstream script(dir_ / "bin" / "dbus-launch");
    script << "#!/bin/sh\necho \"$@\" >> '" << launched.string() << "'\nexit 1\n";
  }
  fs::permissions(dir_ / "bin" / "dbus-launch", fs::perms::owner_all);
  for (bool set_off : {false, true}) {
    auto child = [&] {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
      setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
      setenv("DISPLAY", ":99", 1);  // GLib launches a bus only for an X display
      setenv("PATH", ((dir_ / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
      if (set_off) (void)stay_off_missing_session_bus();
      GError* error = nullptr;
      GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
      std::fprintf(stderr, "connected=%s;launched=%s;\n", bus ? "yes" : "no",
                   fs::exists(launched) ? "yes" : "no");
      if (bus) g_object_unref(bus);
      if (error) g_error_free(error);
      std::exit(0);
    };
    // Without the mend the stand-in is asked: the fixture sees a launch.
    EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
                set_off ? "connected=no;launched=no;" : "connected=no;launched=yes;")
        << (set_off ? "set off" : "as GLib is");
    fs::remove(launched);
  }
}

// The browser and the file manager are the user's: what we set for
// ourselves after the start stays ours.
TEST_F(SessionBus, UserProgramsGetTheEnvironmentWeWereStartedWith) {
  auto child = [&] {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("GSETTINGS_BACKEND");
    setenv("XDG_RUNTIME_DIR", (dir_ / "runtime").c_str(), 1);
    setenv("CORVEL_TEST_KEPT", "as started", 1);
    keep_launch_environment();
    (void)stay_off_missing_session_bus();
    setenv("CORVEL_TEST_KEPT", "changed since", 1);
    GAppLaunchContext* context = user_launch_context();
    char** environment = g_app_launch_context_get_environment(context);
    auto value = [&](const char* name) {
      const char* found = g_environ_getenv(environment, name);
      return std::string(found ? found : "(unset)");
    };
    std::fprintf(stderr, "address=%s;backend=%s;kept=%s;path=%s;\n",
                 value("DBUS_SESSION_BUS_ADDRESS").c_str(), value("GSETTINGS_BACKEND").c_str(),
                 value("CORVEL_TEST_KEPT").c_str(),
                 value("PATH") == shown("PATH") ? "same" : "other");
    g_strfreev(environment);
    g_object_unref(context);
    std::exit(0);
  };
  EXPECT_EXIT(child(), ::testing::ExitedWithCode(0),
              "address=\\(unset\\);backend=\\(unset\\);kept=as started;path=same;");
}

}  // namespace
}  // namespace corvel::platform
