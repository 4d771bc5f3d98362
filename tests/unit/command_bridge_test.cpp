// The grant table as built, the rules that match a caller against it, and the
// bridge that runs or refuses a call.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <tuple>

#include "app_windows/page_recovery_commands.h"
#include "app_windows/window_state.h"
#include "backend/recovery_commands.h"
#include "fake_shell.h"
#include "permissions.h"
#include "shell/builtin_commands.h"
#include "shell/command_bridge.h"

namespace corvel {
namespace {

using nlohmann::json;
using shell::Caller;
using shell::ContentKind;
using testing::FakeApp;

TEST(GrantTable, HoldsTheNineSetsWithTheirCommandCounts) {
  const std::map<std::string, std::size_t> expected = {
      {"application", 8}, {"events", 4},      {"images", 5},    {"menus", 22},   {"paths", 8},
      {"resources", 1},   {"tray icons", 12}, {"web views", 4}, {"windows", 28},
  };
  std::map<std::string, std::size_t> counted;
  std::set<std::string> all;
  for (const auto& set : default_permission_sets()) {
    counted[std::string(set.name)] = set.commands.size();
    for (auto command : set.commands)
      EXPECT_TRUE(all.insert(std::string(command)).second) << "listed twice: " << command;
  }
  EXPECT_EQ(counted, expected);
  EXPECT_EQ(all.size(), 92u);

  // Each command has one grant: the default sets for local content in both
  // windows, the stopped-backend page's commands for local content in the
  // main window alone.
  std::set<std::string> recovery(recovery_command_names.begin(), recovery_command_names.end());
  EXPECT_EQ(recovery, (std::set<std::string>{"backend.state", "backend.restart",
                                             "backend.open_log_folder", "backend.quit"}));
  // The stopped page's buttons likewise, in the main window alone.
  recovery.insert(page_recovery_command_names.begin(), page_recovery_command_names.end());
  const auto& table = shell_grants();
  EXPECT_EQ(table.size(), 99u);
  for (const auto& [command, list] : table) {
    const bool default_set = all.contains(command);
    EXPECT_TRUE(default_set != recovery.contains(command)) << command;
    ASSERT_EQ(list.size(), 1u) << command;
    const auto& g = list.front();
    EXPECT_EQ(g.content, ContentKind::local) << command;
    const std::vector<std::string> windows =
        default_set ? std::vector<std::string>{"main", "splash"} : std::vector<std::string>{"main"};
    EXPECT_EQ(g.window_labels, windows) << command;
    EXPECT_TRUE(g.webview_labels.empty()) << command;
    EXPECT_TRUE(g.remote_url_pattern.empty()) << command;
  }
}

TEST(GrantTable, GrantsNoWindowChangeAndNoneOfTheWindowStateCommands) {
  const auto& table = shell_grants();
  for (auto command :
       {save_window_state_command, restore_window_state_command, window_state_file_command})
    EXPECT_FALSE(table.contains(command)) << command;
  for (const char* command :
       {"windows.set_position", "windows.set_size", "windows.close", "windows.destroy",
        "windows.hide", "windows.show", "windows.minimize", "windows.maximize", "windows.set_title",
        "windows.set_focus", "windows.set_always_on_top", "webviews.navigate"})
    EXPECT_FALSE(table.contains(command)) << command;
}

TEST(OriginKind, OnlyTheAssetOriginItselfIsLocal) {
  // Both platforms' asset origins, each judged against itself.
  const std::tuple<const char*, const char*, ContentKind> cases[] = {
      {"corvel://localhost", "corvel://localhost", ContentKind::local},
      {"http://127.0.0.1:8710", "corvel://localhost", ContentKind::remote},
      {"null", "corvel://localhost", ContentKind::remote},
      {"", "corvel://localhost", ContentKind::remote},
      {"corvel://localhost.evil", "corvel://localhost", ContentKind::remote},
      {"corvel://localhost:80", "corvel://localhost", ContentKind::remote},
      {"CORVEL://LOCALHOST", "corvel://localhost", ContentKind::remote},
      {"corvel://localhost/", "corvel://localhost", ContentKind::remote},
      {"https://localhost", "corvel://localhost", ContentKind::remote},
      {"https://corvel.localhost", "https://corvel.localhost", ContentKind::local},
      {"http://corvel.localhost", "https://corvel.localhost", ContentKind::remote},
      {"https://corvel.localhost:8443", "https://corvel.localhost", ContentKind::remote},
      {"https://evil.corvel.localhost", "https://corvel.localhost", ContentKind::remote},
      {"corvel://localhost", "https://corvel.localhost", ContentKind::remote},
  };
  for (auto [origin, asset, kind] : cases)
    EXPECT_EQ(shell::classify_origin(origin, asset), kind) << origin << " against " << asset;
}

TEST(LabelPattern, MatchesWholeLabelsWithStarAndQuestionMark) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"main", "", false},
      {"", "", true},
      {"*", "", true},
      {"*", "anything", true},
      {"ma*", "main", true},
      {"*in", "main", true},
      {"m*n", "mn", true},
      {"m*n", "main", true},
      {"m*n", "mainx", false},
      {"?ain", "main", true},
      {"?ain", "ain", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"**", "x", true},
  };
  for (auto [pattern, label, match] : cases)
    EXPECT_EQ(shell::label_matches(pattern, label), match) << pattern << " / " << label;
}

TEST(GrantMatch, LocalContentInItsWindowsOnly) {
  const auto& table = shell_grants();
  const std::tuple<const char*, ContentKind, const char*, bool> cases[] = {
      {"windows.title", ContentKind::local, "splash", true},
      {"windows.title", ContentKind::local, "main", true},
      {"windows.title", ContentKind::remote, "main", false},
      {"windows.title", ContentKind::remote, "splash", false},
      {"windows.title", ContentKind::local, "other", false},
      {"windows.title", ContentKind::local, "Main", false},
      {"windows.title", ContentKind::local, "", false},
      {"menus.create", ContentKind::local, "main", true},
      {"menus.create", ContentKind::remote, "main", false},
      {"windows.set_position", ContentKind::local, "main", false},
      {"windows.close", ContentKind::local, "splash", false},
      {"windows.set_size", ContentKind::local, "splash", false},
      {"window_state.save", ContentKind::local, "main", false},
      {"window_state.save", ContentKind::remote, "main", false},
      {"no.such.command", ContentKind::local, "main", false},
      // The stopped-backend page's buttons: the shell's own page in the main
      // window, and nothing else.
      {"backend.restart", ContentKind::local, "main", true},
      {"backend.quit", ContentKind::local, "main", true},
      {"backend.open_log_folder", ContentKind::local, "main", true},
      {"backend.state", ContentKind::local, "main", true},
      {"backend.restart", ContentKind::remote, "main", false},
      {"backend.quit", ContentKind::remote, "main", false},
      {"backend.open_log_folder", ContentKind::remote, "main", false},
      {"backend.state", ContentKind::remote, "main", false},
      {"backend.restart", ContentKind::local, "splash", false},
      {"backend.quit", ContentKind::local, "splash", false},
      {"backend.restart", ContentKind::local, "other", false},
      {"backend.restart", ContentKind::local, "Main", false},
  };
  for (auto [command, content, label, allowed] : cases) {
    Caller caller{content, "", label, label};
    EXPECT_EQ(shell::is_allowed(table, command, caller), allowed) << command << " from " << label;
  }
}

TEST(GrantMatch, RemoteGrantsNeedTheirAddressAndAWebViewLabelCanMatch) {
  shell::GrantTable table;
  table["probe"].push_back({ContentKind::remote, "http://127.0.0.1:*/*", {}, {"view*"}});
  EXPECT_TRUE(shell::is_allowed(table, "probe",
                                {ContentKind::remote, "http://127.0.0.1:9/x", "w", "view1"}));
  EXPECT_FALSE(shell::is_allowed(table, "probe",
                                 {ContentKind::remote, "http://example.com/", "w", "view1"}));
  EXPECT_FALSE(shell::is_allowed(table, "probe",
                                 {ContentKind::remote, "http://127.0.0.1:9/x", "w", "other"}));
  EXPECT_FALSE(shell::is_allowed(table, "probe",
                                 {ContentKind::local, "http://127.0.0.1:9/x", "w", "view1"}));
}

class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    for (auto& c : shell::builtin_commands({"檀集", "1.2.1", "org.quandor.corvel", "3.2.2"}))
      bridge.add(c.name, c.handler);
    for (auto& c : state.commands()) bridge.add(c.name, c.handler);
    for (auto& c : recovery->commands()) bridge.add(c.name, c.handler);
    for (auto& c : page_recovery->commands()) bridge.add(c.name, c.handler);
    shell::WindowSettings splash;
    splash.label = "splash";
    splash.title = "檀集";
    app->add_window(splash);
    shell::WindowSettings other = splash;
    other.label = "other";
    app->add_window(other);
  }

  Result<json> call(ContentKind content, const std::string& label, const std::string& command,
                    json args = json::object()) {
    Caller caller{content, "", label, label};
    return bridge.handle({caller, app}, {command, std::move(args)});
  }

  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  WindowStatePlugin state{fail("no folder in this test"), {}};
  std::unique_ptr<shell::Plugin> recovery = recovery_plugin();
  std::unique_ptr<shell::Plugin> page_recovery = page_recovery_plugin();
  shell::CommandBridge bridge{shell_grants()};
};

TEST_F(Bridge, RefusesWithTheAclTextBeforeLookingAtTheCommand) {
  const std::tuple<ContentKind, const char*, const char*> refused[] = {
      {ContentKind::remote, "main", "windows.title"},
      {ContentKind::remote, "splash", "windows.title"},
      {ContentKind::local, "other", "windows.title"},
      {ContentKind::local, "splash", "windows.set_position"},
      {ContentKind::local, "splash", "windows.close"},
      {ContentKind::remote, "main", "menus.create"},  // refused, not "not supported"
      {ContentKind::local, "other", "tray.create"},
      {ContentKind::local, "splash", "window_state.save"},
      {ContentKind::local, "main", "window_state.save"},
      {ContentKind::remote, "main", "window_state.save"},
      {ContentKind::local, "splash", "window_state.file_name"},
      {ContentKind::remote, "main", "backend.restart"},
      {ContentKind::remote, "main", "backend.quit"},
      {ContentKind::remote, "main", "backend.open_log_folder"},
      {ContentKind::remote, "main", "backend.state"},
      {ContentKind::local, "splash", "backend.quit"},
      {ContentKind::remote, "main", "page.reload"},
      {ContentKind::remote, "main", "page.quit"},
      {ContentKind::remote, "main", "page.open_log_folder"},
      {ContentKind::local, "splash", "page.reload"},
  };
  for (auto [content, label, command] : refused) {
    auto answer = call(content, label, command);
    ASSERT_FALSE(answer) << command << " from " << label;
    EXPECT_EQ(answer.error().message, "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_TRUE(app->log.entries().empty()) << "a refused call reached a window";
}

TEST_F(Bridge, EveryGrantedCommandHasAHandler) {
  for (const auto& [command, grants] : shell_grants()) {
    auto answer = call(ContentKind::local, grants.front().window_labels.back(), command);
    if (!answer) {
      EXPECT_FALSE(answer.error().message.ends_with("not allowed by ACL")) << command;
      EXPECT_FALSE(answer.error().message.ends_with("not found")) << command;
    }
  }
}

TEST_F(Bridge, GrantedWindowCommandsOnlyReadExceptTheDragRegionToggle) {
  for (const auto& [command, grants] : shell_grants()) {
    if (!command.starts_with("windows.") && !command.starts_with("webviews.")) continue;
    auto before = app->log.entries().size();
    (void)call(ContentKind::local, "splash", command, {{"x", 1}, {"y", 1}});
    auto log = app->log.entries();
    std::vector<std::string> requests(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    if (command == "windows.toggle_maximize")
      EXPECT_EQ(requests, std::vector<std::string>{"splash.toggle_maximize"});
    else
      EXPECT_TRUE(requests.empty()) << command << " changed a window: " << requests.front();
  }
}

TEST_F(Bridge, UnsupportedSetsSayWhyOnlyAfterTheGrant) {
  for (const char* command :
       {"menus.create", "tray.set_icon", "images.from_bytes", "resources.close"}) {
    auto answer = call(ContentKind::local, "splash", command);
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error().message,
              "Command " + std::string(command) + " is not supported on this platform");
  }
}

TEST_F(Bridge, AnswersQueriesAboutTheCallersWindowOrANamedOne) {
  app->window("splash")->facts.title = "檀集";
  auto title = call(ContentKind::local, "splash", "windows.title");
  ASSERT_TRUE(title) << title.error().message;
  EXPECT_EQ(*title, "檀集");
  app->window("other")->maximized = true;
  auto maximized = call(ContentKind::local, "splash", "windows.is_maximized", {{"label", "other"}});
  ASSERT_TRUE(maximized) << maximized.error().message;
  EXPECT_EQ(*maximized, true);
  auto missing = call(ContentKind::local, "splash", "windows.title", {{"label", "gone"}});
  EXPECT_FALSE(missing);
  auto size = call(ContentKind::local, "splash", "windows.inner_size");
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, json({{"width", 1360}, {"height", 880}}));
  auto labels = call(ContentKind::local, "splash", "windows.list");
  ASSERT_TRUE(labels);
  EXPECT_EQ(*labels, json({"other", "splash"}));
  ASSERT_TRUE(call(ContentKind::local, "splash", "windows.toggle_maximize"));
  EXPECT_TRUE(app->window("splash")->maximized);
  EXPECT_EQ(*call(ContentKind::local, "splash", "app.identifier"), "org.quandor.corvel");
}

TEST_F(Bridge, ArgumentsOfTheWrongShapeFailTheCallOnly) {
  const std::tuple<const char*, json> cases[] = {
      {"windows.title", json::array({1, 2})},
      {"windows.title", "splash"},
      {"events.emit_to", {{"event", "e"}, {"payload", 1}, {"target", 5}}},
      {"events.listen", {{"event", json::object()}}},
      {"windows.is_visible", {{"label", 7}}},
      {"paths.join", {{"paths", {1, 2}}}},
  };
  for (const auto& [command, args] : cases) {
    auto answer = call(ContentKind::local, "splash", command, args);
    EXPECT_FALSE(answer) << command << " " << args.dump();
  }
  // The grant still comes first.
  auto refused = call(ContentKind::remote, "splash", "windows.title", json::array());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Command windows.title not allowed by ACL");
}

TEST_F(Bridge, PathCommands) {
  const std::tuple<const char*, json, json> cases[] = {
      {"paths.join", {{"paths", {"/a/b", "../c", "d.txt"}}}, "/a/c/d.txt"},
      {"paths.normalize", {{"path", "/a/./b//../c"}}, "/a/c"},
      {"paths.dirname", {{"path", "/a/b/c.txt"}}, "/a/b"},
      {"paths.basename", {{"path", "/a/b/c.txt"}}, "c.txt"},
      {"paths.extname", {{"path", "/a/b/c.tar.gz"}}, ".gz"},
      {"paths.is_absolute", {{"path", "relative/x"}}, false},
  };
  for (const auto& [command, args, expected] : cases) {
    auto answer = call(ContentKind::local, "splash", command, args);
    ASSERT_TRUE(answer) << command << ": " << answer.error().message;
    EXPECT_EQ(*answer, expected) << command;
  }
  auto bad = call(ContentKind::local, "splash", "paths.join", {{"paths", "/a"}});
  EXPECT_FALSE(bad);
  EXPECT_FALSE(
      call(ContentKind::local, "splash", "paths.resolve_directory", {{"directory", "nowhere"}}));
}

TEST_F(Bridge, EmittedEventsReachTheListeningWindowsPage) {
  auto id = call(ContentKind::local, "splash", "events.listen", {{"event", "ping"}});
  ASSERT_TRUE(id);
  ASSERT_TRUE(call(ContentKind::local, "splash", "events.emit",
                   {{"event", "ping"}, {"payload", "a\u2028b"}}));
  auto log = app->log.entries();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("splash.eval ")) << log[0];
  EXPECT_TRUE(log[0].contains("\"id\":" + id->dump())) << log[0];
  EXPECT_FALSE(log[0].contains("\u2028")) << "a line separator ends a script line";
  ASSERT_TRUE(call(ContentKind::local, "splash", "events.unlisten", {{"id", *id}}));
  ASSERT_TRUE(call(ContentKind::local, "splash", "events.emit", {{"event", "ping"}}));
  EXPECT_EQ(app->log.entries().size(), 1u);
}

}  // namespace
}  // namespace corvel
