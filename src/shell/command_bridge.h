#pragma once
// The command bridge: script in a page asks for a native command by name, and
// the shell runs it only when the grant table lets that page call it. Who the
// caller is (which content, in which window) is decided by the transport from
// the frame that sent the message; the bridge trusts nothing the page wrote
// about itself.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "result.h"

namespace corvel::shell {

enum class ContentKind { local, remote };

// Local content is what comes from the shell's own asset origin
// ("scheme://host", as a frame reports its origin; each web view has its own);
// every other origin is remote content, an opaque "null" origin included.
ContentKind classify_origin(std::string_view frame_origin, std::string_view asset_origin);

// `*` stands for any run of characters, `?` for one; everything else matches
// itself, byte for byte.
bool label_matches(std::string_view pattern, std::string_view label);

struct Grant {
  ContentKind content = ContentKind::local;
  // For remote grants: the address pattern the calling page must match.
  std::string remote_url_pattern;
  std::vector<std::string> window_labels;
  std::vector<std::string> webview_labels;
};

// Command name to the grants that let a page call it. A command that is not
// in the table can be called by no page.
using GrantTable = std::map<std::string, std::vector<Grant>, std::less<>>;

struct Caller {
  ContentKind content = ContentKind::remote;
  std::string url;  // the calling frame's address
  std::string window_label;
  std::string webview_label;
};

bool is_allowed(const GrantTable& grants, std::string_view command, const Caller& caller);

// What a refused call fails with.
std::string not_allowed(std::string_view command);

struct Call {
  std::string command;
  nlohmann::json args = nlohmann::json::object();
};

class App;

struct CallContext {
  const Caller& caller;
  std::shared_ptr<App> app;
};

using CommandHandler =
    std::function<Result<nlohmann::json>(const CallContext&, const nlohmann::json& args)>;
struct NamedCommand {
  std::string name;
  CommandHandler handler;
};

class CommandBridge {
 public:
  explicit CommandBridge(const GrantTable& grants) : grants_(grants) {}

  void add(std::string command, CommandHandler handler);

  // The grant check comes first: a refused call learns nothing about whether
  // the command exists or works here.
  Result<nlohmann::json> handle(const CallContext& context, const Call& call) const;

 private:
  const GrantTable& grants_;
  std::map<std::string, CommandHandler, std::less<>> handlers_;
};

}  // namespace corvel::shell
