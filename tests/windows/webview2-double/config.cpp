#include "config.h"

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>

#include "text.h"

namespace corvel::webview2_double {
namespace {

using nlohmann::json;

std::optional<std::string> read_file(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string content;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) content.append(chunk, got);
  CloseHandle(file);
  return content;
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[32768];
  DWORD size = GetEnvironmentVariableW(name, value, 32768);
  return size > 0 && size < 32768 ? std::wstring(value, size) : std::wstring();
}

// "0x80070005" or a number.
std::optional<HRESULT> hresult(const json& value) {
  if (value.is_number_integer()) return static_cast<HRESULT>(value.get<long long>());
  if (!value.is_string()) return std::nullopt;
  return static_cast<HRESULT>(std::stoul(value.get<std::string>(), nullptr, 16));
}

// "#rrggbb".
COLORREF colour(const std::string& text) {
  unsigned long rgb = std::stoul(text.substr(text.starts_with('#') ? 1 : 0), nullptr, 16);
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

void read_delays(const json& delays, Delays& into) {
  into.environment = delays.value("environment", into.environment);
  into.controller = delays.value("controller", into.controller);
  into.script = delays.value("script", into.script);
  into.navigation = delays.value("navigation", into.navigation);
  into.event = delays.value("event", into.event);
  into.render = delays.value("render", into.render);
}

void read_failures(const json& fail, Failures& into) {
  if (fail.contains("create_call")) into.create_call = hresult(fail["create_call"]);
  if (fail.contains("environment")) into.environment = hresult(fail["environment"]);
  if (fail.contains("controller")) into.controller = hresult(fail["controller"]);
  if (fail.contains("controller_call")) into.controller_call = hresult(fail["controller_call"]);
  into.controller_never = fail.value("controller_never", false);
  into.controller_from = fail.value("controller_from", into.controller_from);
  into.browser_exits_at_content_loaded = wide(fail.value("browser_exits_at_content_loaded", ""));
}

Config parse(const std::string& text) {
  json file = json::parse(text);
  Config read;
  read.log_path = wide(file.value("log", std::string()));
  read.commands_path = wide(file.value("commands", std::string()));
  for (const auto& entry : file.value("colours", json::array()))
    read.colours.push_back(
        {wide(entry.at("prefix").get<std::string>()), colour(entry.at("rgb").get<std::string>())});
  read_delays(file.value("delays_ms", json::object()), read.delays);
  read_failures(file.value("fail", json::object()), read.fail);
  read.unloadable = file.value("unloadable", false);
  return read;
}

Config load() {
  std::wstring path = variable(L"CORVEL_WV2_DOUBLE");
  if (path.empty()) return {};
  auto text = read_file(path);
  if (!text) {
    std::fprintf(stderr, "webview2 double: cannot read %s\n", utf8(path).c_str());
    return {};
  }
  try {
    return parse(*text);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "webview2 double: %s: %s\n", utf8(path).c_str(), error.what());
    return {};
  }
}

}  // namespace

const Config& config() {
  // Never freed: it is read until the DLL is unloaded, after its destructors
  // would have run.
  static const Config* loaded = new Config(load());
  return *loaded;
}

}  // namespace corvel::webview2_double
