#include <wx/app.h>
#include <wx/debug.h>
#include <wx/init.h>

#include <set>
#include <string>

#include "shell/shell.h"
#include "shell/wx/diagnostics.h"
#include "shell/wx/proxy_settings.h"
#include "shell/wx/web_view_factory.h"
#include "shell/wx/wx_app.h"

namespace corvel::shell {
namespace {

// The wx application object; the loop is driven by WxApp, not by OnInit.
class LoopApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

class WxApplication : public Application {
 public:
  explicit WxApplication(std::shared_ptr<wx::WxApp> app) : app_(std::move(app)) {}

  Result<int> run(RunEventHook on_run_event) override {
    if (auto started = app_->start(); !started) return std::unexpected(started.error());
    return app_->run_loop(std::move(on_run_event));
  }

 private:
  std::shared_ptr<wx::WxApp> app_;
};

Result<> check(const Config& config) {
  std::set<std::string> labels;
  for (const auto& window : config.windows) {
    if (window.label.empty() || !labels.insert(window.label).second)
      return fail("window labels must be unique and not empty");
    if (std::holds_alternative<AppUrl>(window.url) && !config.assets)
      return fail("window " + window.label + " shows an asset but there is no asset table");
  }
  return {};
}

}  // namespace

Result<std::unique_ptr<Application>> build(Builder builder, Config config) {
  if (auto valid = check(config); !valid) return std::unexpected(valid.error());
  wx::use_diagnostic_sinks(config.diagnostics);
  if (!config.toolkit_assertions) wxSetAssertHandler(nullptr);
  std::string identifier = config.identifier;
  std::string product_name = config.product_name;
  std::string executable_name = config.executable_name;
  auto app = std::make_shared<wx::WxApp>(std::move(builder), std::move(config));
  // Plug-ins are set up before the toolkit: a launch that one of them ends
  // (a second launch, handed to the running instance) never opens a display.
  if (auto ready = app->setup_plugins(); !ready) return std::unexpected(ready.error());

  // Command-line arguments are not the toolkit's: only our program name goes in.
  static std::string name;
  static char* argv[] = {nullptr, nullptr};
  static int argc = 1;
  name = std::move(executable_name);
  argv[0] = name.data();
  wx::prepare_web_view_environment(identifier);
  wxApp::SetInstance(new LoopApp);
  if (!wxEntryStart(argc, argv)) return fail("the window system cannot be reached (no display?)");
  // Once the toolkit has made its changes to the environment (GDK takes
  // DESKTOP_STARTUP_ID out of it) and before the loop runs: GSettings reads
  // through a worker thread of its own, which reads the environment too,
  // and a setenv beside a getenv on another thread can crash (seen: the
  // dconf worker in getenv while gtk_init changed the environment).
  wx::read_proxy_settings();
  wxTheApp->SetAppName(wxString::FromUTF8(identifier));
  wxTheApp->SetAppDisplayName(wxString::FromUTF8(product_name));
  if (!wxTheApp->CallOnInit()) return fail("the window toolkit did not initialise");
  return std::make_unique<WxApplication>(std::move(app));
}

}  // namespace corvel::shell
