#include "backend/config.h"

#include <fstream>
#include <string>
#include <system_error>

#include "backend/utf8.h"
#include "diagnostics.h"
#include "platform/file_replace.h"

namespace corvel {
namespace {

constexpr const char* port_member = "desktop_port";
constexpr std::uint64_t lowest_preferred_port = 1024;
constexpr std::uint64_t highest_port = 65535;

// A JSON integer without sign; 8710.0 and "8710" are not integers, and a
// number beyond the 64-bit range arrives as a float and is not one either.
std::optional<std::uint64_t> non_negative_integer(const nlohmann::ordered_json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> stored_port(const nlohmann::ordered_json& object) {
  auto member = object.find(port_member);
  if (member == object.end()) return std::nullopt;
  return non_negative_integer(*member);
}

std::optional<std::uint16_t> preferred_port_of(const nlohmann::ordered_json& object) {
  auto port = stored_port(object);
  if (!port || *port < lowest_preferred_port || *port > highest_port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

std::optional<std::string> read_whole(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // istream::read turns a failing read (a folder, an I/O error) into badbit.
  std::string text;
  char chunk[16384];
  while (in.read(chunk, sizeof chunk) || in.gcount() > 0)
    text.append(chunk, static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return text;
}

// The object in the file, or nothing when the file is not one we understand.
std::optional<nlohmann::ordered_json> parse_object(const std::filesystem::path& path) {
  auto text = read_whole(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto value = nlohmann::ordered_json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return std::nullopt;
  return value;
}

Result<std::string> serialise(const nlohmann::ordered_json& object) {
  try {
    return object.dump(2);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<> store(const std::filesystem::path& path, const nlohmann::ordered_json& object) {
  if (auto made = platform::create_folders(path.parent_path()); !made) return made;
  auto text = serialise(object);
  if (!text) return std::unexpected(text.error());
  auto temp = path;
  temp.replace_extension("json.tmp");
  // A temp file that was not written whole never replaces the real one.
  if (auto written = platform::write_file(temp, *text); !written) return written;
  return platform::replace_file(temp, path);
}

}  // namespace

BackendConfig read_backend_config(const std::optional<std::filesystem::path>& profile) {
  BackendConfig config;
  if (!profile) return config;
  config.path = *profile / ".velkin" / "config.json";
  std::error_code error;
  auto status = std::filesystem::status(config.path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    config.object = nlohmann::ordered_json::object();
    return config;
  }
  // Something is there that we cannot even look at: never overwrite it.
  if (error) return config;
  config.object = parse_object(config.path);
  if (config.object) config.preferred_port = preferred_port_of(*config.object);
  return config;
}

void write_back_port(const std::filesystem::path& config_path, nlohmann::ordered_json config,
                     std::uint16_t port) {
  if (!config.is_object() || stored_port(config) == port) return;
  config[port_member] = port;
  if (auto stored = store(config_path, config); !stored)
    diagnostic("desktop_port 寫回 config.json 失敗：" + stored.error().message);
}

}  // namespace corvel
