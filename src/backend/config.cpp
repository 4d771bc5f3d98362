#include "backend/config.h"

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "diagnostics.h"
#include "messages.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"
#include "text/utf8.h"

namespace corvel {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* port_member = "desktop_port";
constexpr std::uint64_t lowest_preferred_port = 1024;
constexpr std::uint64_t highest_preferred_port = 65535;

// Far above any real configuration, and low enough that reading, copying and
// writing it back stay quick on the start-up worker.
constexpr std::size_t max_file_bytes = 4u << 20;
// The writer is recursive: a depth bound keeps it within the worker's stack.
constexpr std::size_t max_depth = 512;
// The writer indents each line by two blanks per level, so deep nesting
// makes text that grows with the square of the depth.
constexpr std::size_t max_indentation_bytes = 16u << 20;

// A JSON integer without sign; 8710.0 and "8710" are not integers.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer() && value.get<std::int64_t>() >= 0)
    return static_cast<std::uint64_t>(value.get<std::int64_t>());
  return std::nullopt;
}

std::optional<std::uint64_t> stored_port(const Json& object) {
  auto member = object.find(port_member);
  if (member == object.end()) return std::nullopt;
  return non_negative_integer(*member);
}

std::optional<std::uint16_t> preferred_port_of(const Json& object) {
  auto port = stored_port(object);
  if (!port || *port < lowest_preferred_port || *port > highest_preferred_port) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

// Builds the value of a configuration file while making sure that writing
// it back keeps every other member as it was. The parser walks the text
// without recursion and calls these as it goes (nlohmann's SAX interface).
class ExactReader {
 public:
  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string& text) {
    // Integer text beyond 64 bits arrives as a rounded float: written back,
    // it would be another number.
    if (text.find_first_of(".eE") == std::string::npos)
      return refuse("holds an integer beyond 64 bits, which would be written back rounded");
    return add(Json(value));
  }
  bool string(std::string& value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t&) { return refuse("holds binary data"); }  // not in JSON text
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(std::string& name) {
    if (building() && !open_.back().names.insert(name).second)
      return refuse("holds a member name twice, which would be written back once");
    key_ = std::move(name);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const Json::exception&) {
    malformed_ = true;
    return false;
  }

  bool malformed() const { return malformed_; }
  bool root_is_object() const { return root_is_object_; }
  const std::string& refusal() const { return refusal_; }
  Json& value() { return root_; }

 private:
  struct Open {
    Json* container;
    std::unordered_set<std::string> names;  // of an object's members so far
  };

  bool building() const { return refusal_.empty(); }

  // After a refusal the rest is still parsed, without building, so that a
  // file that is not JSON at all stays silent like any other.
  bool refuse(std::string what) {
    if (building()) {
      refusal_ = std::move(what);
      open_.clear();
      root_ = Json();
    }
    return true;
  }

  bool count_line() {
    indentation_ += 2 * depth_;
    if (indentation_ > max_indentation_bytes)
      return refuse("nests values too deeply to be written back");
    return true;
  }

  // Places a value in the open container (after its key), or makes it the root.
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *open_.back().container;
    if (parent.is_array()) {
      parent.get_ref<Json::array_t&>().push_back(std::move(value));
      return &parent.get_ref<Json::array_t&>().back();
    }
    // Appended without the map's own look-up, which is linear: names are
    // known to be new, and a wide object must not cost quadratic time.
    auto& members = static_cast<Json::object_t::Container&>(parent.get_ref<Json::object_t&>());
    members.emplace_back(std::move(key_), std::move(value));
    return &members.back().second;
  }

  bool add(Json value) {
    if (!count_line() || !building()) return true;
    place(std::move(value));
    return true;
  }

  bool open(Json empty) {
    if (depth_ == 0) root_is_object_ = empty.is_object();
    if (!count_line()) return true;
    if (++depth_ > max_depth) return refuse("nests values deeper than 512 levels");
    if (building()) open_.push_back({place(std::move(empty)), {}});
    return true;
  }

  bool close() {
    --depth_;
    if (!count_line()) return true;
    if (building()) open_.pop_back();
    return true;
  }

  Json root_;
  std::vector<Open> open_;
  std::string key_;
  std::size_t depth_ = 0;
  std::size_t indentation_ = 0;
  std::string refusal_;
  bool root_is_object_ = false;
  bool malformed_ = false;
};

// What a file's text holds for the shell.
struct ConfigContent {
  std::optional<Json> object;  // absent: leave the file alone
  std::string refusal;         // why a JSON object is left alone; empty when it is not one
};

Error too_large() {
  return Error{"larger than " + std::to_string(max_file_bytes) + " bytes"};
}

ConfigContent parse_config_text(std::string_view text) {
  if (text.size() > max_file_bytes) return {std::nullopt, too_large().message};
  if (!is_valid_utf8(text)) return {};
  ExactReader reader;
  bool parsed = false;
  try {
    parsed = Json::sax_parse(text, &reader);
  } catch (const std::exception&) {  // out of memory, or a parser fault
    return {};
  }
  if (!parsed || reader.malformed()) return {};
  // A file that holds no object is left alone without a word, whatever is in it.
  if (!reader.root_is_object()) return {};
  if (!reader.refusal().empty()) return {std::nullopt, reader.refusal()};
  return {std::move(reader.value()), {}};
}

Result<std::string> serialise(const Json& object) {
  try {
    return object.dump(2);
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}

Result<> store(const std::filesystem::path& path, const Json& object) {
  if (auto made = platform::create_own_folder(path.parent_path()); !made) return made;
  auto text = serialise(object);
  if (!text) return std::unexpected(text.error());
  auto temp = path;
  temp.replace_extension("json.tmp");
  // A temp file that was not written whole never replaces the real one. It
  // takes the real one's access: the file may hold the backend's secrets.
  if (auto written = platform::write_new_file(temp, *text, path); !written) return written;
  return platform::replace_file(temp, path);
}

// The object in the file, or nothing when the file is to be left alone.
std::optional<Json> read_object(const std::filesystem::path& path) {
  auto text = platform::read_regular_file(path, max_file_bytes);
  if (!text) {
    diagnostic(std::string(messages::port_write_back_failed) + text.error().message);
    return std::nullopt;
  }
  auto content = parse_config_text(*text);
  if (!content.refusal.empty())
    diagnostic(std::string(messages::port_write_back_failed) + content.refusal);
  return std::move(content.object);
}

}  // namespace

BackendConfig read_backend_config(const std::optional<std::filesystem::path>& profile) {
  BackendConfig config;
  if (!profile) return config;
  config.path = *profile / ".velkin" / "config.json";
  auto exists = platform::path_exists(config.path);
  if (!exists) {
    // Something may be there that we cannot even look at: never overwrite it.
    diagnostic(std::string(messages::port_write_back_failed) + exists.error().message);
    return config;
  }
  if (!*exists) {
    config.object = Json::object();
    return config;
  }
  config.object = read_object(config.path);
  if (config.object) config.preferred_port = preferred_port_of(*config.object);
  return config;
}

void write_back_port(const std::filesystem::path& config_path, Json config, std::uint16_t port) {
  if (!config.is_object() || stored_port(config) == port) return;
  config[port_member] = port;
  if (auto stored = store(config_path, config); !stored)
    diagnostic(std::string(messages::port_write_back_failed) + stored.error().message);
}

std::optional<std::string> config_text_with_port(std::string_view text, std::uint16_t port) {
  auto content = parse_config_text(text);
  if (!content.object || stored_port(*content.object) == port) return std::nullopt;
  (*content.object)[port_member] = port;
  auto written = serialise(*content.object);
  if (!written) return std::nullopt;
  return std::move(*written);
}

}  // namespace corvel
