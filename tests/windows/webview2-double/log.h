#pragma once
// The JSON-lines log that tests read while the program runs: every call and
// event in the order they happened, one object a line, written through at
// once.

#include <nlohmann/json.hpp>

namespace corvel::webview2_double {

using Json = nlohmann::ordered_json;

// Which object a line is about: {"view": 1}, {"controller": 1}.
struct Subject {
  const char* kind;
  int id;
};

// {"seq":n, ...fields}; nothing when the config names no log.
void log_line(const Json& fields);

// {"seq":n,"<kind>":id,"call":call, ...details}
void log_call(Subject who, const std::string& call, const Json& details = Json::object());
// {"seq":n,"<kind>":id,"event":event, ...details}
void log_event(Subject who, const std::string& event, const Json& details = Json::object());
// {"seq":n,"<kind>":id,"event":"violation","rule":rule, ...details}: a
// WebView2 rule that the caller broke.
void log_violation(Subject who, const std::string& rule, const Json& details = Json::object());

void close_log();

}  // namespace corvel::webview2_double
