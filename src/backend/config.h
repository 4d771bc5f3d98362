#pragma once
// The backend's per-user configuration: ~/.velkin/config.json. The shell owns
// its member "desktop_port" and carries every other member through unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvel {

struct BackendConfig {
  std::filesystem::path path;  // <profile>/.velkin/config.json
  // The object to write the port back into; absent when the file must not be
  // touched (no profile folder, a file that is not a JSON object, or one that
  // the writer could not reproduce exactly).
  std::optional<nlohmann::ordered_json> object;
  std::optional<std::uint16_t> preferred_port;
};

// `profile` is the user's profile folder, or nothing when it is unknown. A
// file that is there but is left alone for a reason other than not being a
// JSON object (its type, size or content that could not be written back
// as it is) costs one diagnostic line.
BackendConfig read_backend_config(const std::optional<std::filesystem::path>& profile);

// Records `port` under "desktop_port" with a replacing rename; a failure is
// reported on standard error and otherwise ignored.
void write_back_port(const std::filesystem::path& config_path, nlohmann::ordered_json config,
                     std::uint16_t port);

// What a configuration file holding `text` becomes once `port` is recorded
// in it, or nothing when the file stays as it is (not an object the shell
// can write back exactly, or the port is recorded already).
std::optional<std::string> config_text_with_port(std::string_view text, std::uint16_t port);

}  // namespace corvel
