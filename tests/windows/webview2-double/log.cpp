#include "log.h"

#include <mutex>

#include "config.h"
#include "webview2.h"

namespace corvel::webview2_double {
namespace {

struct LogFile {
  std::mutex lock;
  HANDLE file = INVALID_HANDLE_VALUE;
  long long sequence = 0;
  bool opened = false;
};

// Never freed: the exit line is written while the DLL is being unloaded.
LogFile& log_file() {
  static LogFile* file = new LogFile;
  return *file;
}

// Appending, and shared, so that tests read it and may truncate it meanwhile.
HANDLE open_for_append(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_APPEND_DATA,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

Json about(Subject who, const char* kind_of_line, const std::string& name, const Json& details) {
  Json line;
  line[who.kind] = who.id;
  line[kind_of_line] = name;
  for (const auto& [key, value] : details.items()) line[key] = value;
  return line;
}

}  // namespace

void log_line(const Json& fields) {
  LogFile& log = log_file();
  std::lock_guard hold(log.lock);
  if (!log.opened) {
    log.opened = true;
    if (!config().log_path.empty()) log.file = open_for_append(config().log_path);
  }
  if (log.file == INVALID_HANDLE_VALUE) return;
  Json line;
  line["seq"] = ++log.sequence;
  for (const auto& [key, value] : fields.items()) line[key] = value;
  std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  DWORD written = 0;
  WriteFile(log.file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void log_call(Subject who, const std::string& call, const Json& details) {
  log_line(about(who, "call", call, details));
}

void log_event(Subject who, const std::string& event, const Json& details) {
  log_line(about(who, "event", event, details));
}

void log_violation(Subject who, const std::string& rule, const Json& details) {
  Json fields = Json::object();
  fields["rule"] = rule;
  for (const auto& [key, value] : details.items()) fields[key] = value;
  log_event(who, "violation", fields);
}

void close_log() {
  LogFile& log = log_file();
  std::lock_guard hold(log.lock);
  if (log.file != INVALID_HANDLE_VALUE) CloseHandle(log.file);
  log.file = INVALID_HANDLE_VALUE;
}

}  // namespace corvel::webview2_double
