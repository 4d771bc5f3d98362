#include "app_windows/window_state_file.h"

#include <array>
#include <charconv>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include <nlohmann/json.hpp>

#include "diagnostics.h"
#include "platform/file_read.h"
#include "platform/file_replace.h"

namespace corvel {
namespace {

using Member =
    std::variant<std::uint32_t WindowRecord::*, std::int32_t WindowRecord::*, bool WindowRecord::*>;

// The members of a record, in the order they are written.
const std::array<std::pair<std::string_view, Member>, 10> fields{{
    {"width", &WindowRecord::width},
    {"height", &WindowRecord::height},
    {"x", &WindowRecord::x},
    {"y", &WindowRecord::y},
    {"prev_x", &WindowRecord::prev_x},
    {"prev_y", &WindowRecord::prev_y},
    {"maximized", &WindowRecord::maximized},
    {"visible", &WindowRecord::visible},
    {"decorated", &WindowRecord::decorated},
    {"fullscreen", &WindowRecord::fullscreen},
}};
constexpr unsigned all_fields = (1u << fields.size()) - 1;

// A JSON value as far as a record member cares: a boolean, an integer, or
// anything else (null, a string, a number with a fraction or exponent).
using Scalar = std::variant<std::monostate, bool, std::int64_t, std::uint64_t>;

bool assign(WindowRecord& record, const Member& member, const Scalar& value) {
  return std::visit(
      [&record](auto field, const auto& v) {
        using Target = std::remove_reference_t<decltype(record.*field)>;
        using Value = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<Target, bool> && std::is_same_v<Value, bool>) {
          record.*field = v;
          return true;
        } else if constexpr (!std::is_same_v<Target, bool> &&
                             (std::is_same_v<Value, std::int64_t> ||
                              std::is_same_v<Value, std::uint64_t>)) {
          if (!std::in_range<Target>(v)) return false;
          record.*field = static_cast<Target>(v);
          return true;
        } else {
          return false;
        }
      },
      member, value);
}

int field_index(std::string_view name) {
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].first == name) return static_cast<int>(i);
  return -1;
}

// Reads the file as a stream of parse events, so that a member given twice
// is seen (a parsed object would keep only one of them) and no value the
// table has no place for is ever built. Returning false stops the parse.
class TableReader {
 public:
  using json = nlohmann::json;

  WindowStateTable table;

  bool null() { return scalar(std::monostate{}); }
  bool boolean(bool value) { return scalar(value); }
  bool number_integer(json::number_integer_t value) { return scalar(std::int64_t{value}); }
  bool number_unsigned(json::number_unsigned_t value) { return scalar(std::uint64_t{value}); }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar({}); }
  bool string(json::string_t&) { return scalar({}); }
  bool binary(json::binary_t&) { return scalar({}); }

  bool start_object(std::size_t) {
    if (skipping_ > 0 || unknown_member()) return skip_into();
    if (depth_ == in_table) {
      record_ = {};
      seen_ = 0;
    }
    ++depth_;
    return depth_ <= in_record;
  }

  bool end_object() {
    if (skipping_ > 0) return skip_out();
    if (depth_ == in_record) {
      if (seen_ != all_fields) return false;
      table.emplace(std::move(label_), record_);
    }
    --depth_;
    return true;
  }

  bool start_array(std::size_t) {
    if (skipping_ > 0 || unknown_member()) return skip_into();
    return false;
  }

  bool end_array() { return skipping_ > 0 && skip_out(); }

  bool key(json::string_t& name) {
    if (skipping_ > 0) return true;
    if (depth_ == in_table) {
      // Two records for one window: no telling which one is meant.
      if (table.contains(name)) return false;
      label_ = std::move(name);
      return true;
    }
    field_ = field_index(name);
    if (field_ < 0) return true;  // members of other names are ignored
    unsigned bit = 1u << field_;
    if (seen_ & bit) return false;
    seen_ |= bit;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  static constexpr int in_table = 1;
  static constexpr int in_record = 2;

  bool unknown_member() const { return depth_ == in_record && field_ < 0; }

  bool scalar(const Scalar& value) {
    if (skipping_ > 0 || unknown_member()) return true;
    // Anything but an object for the table or for a record is not valid.
    if (depth_ != in_record) return false;
    return assign(record_, fields[static_cast<std::size_t>(field_)].second, value);
  }

  bool skip_into() {
    ++skipping_;
    return true;
  }
  bool skip_out() {
    --skipping_;
    return true;
  }

  int depth_ = 0;             // objects open: the table, then a record
  std::size_t skipping_ = 0;  // nesting inside the value of an ignored member
  std::string label_;
  WindowRecord record_;
  int field_ = -1;
  unsigned seen_ = 0;
};

// One record in the written layout: its label's line, its members, and its
// closing brace, at the indentation of a member of the outer object.
void append_record(std::string& text, const std::string& quoted_label, const WindowRecord& record) {
  text += "  ";
  text += quoted_label;
  text += ": {\n";
  for (std::size_t i = 0; i < fields.size(); ++i) {
    text += "    \"";
    text += fields[i].first;
    text += "\": ";
    std::visit(
        [&](auto field) {
          const auto value = record.*field;
          if constexpr (std::is_same_v<decltype(value), const bool>) {
            text += value ? "true" : "false";
          } else {
            char digits[16];
            auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
            text.append(digits, end);
          }
        },
        fields[i].second);
    text += i + 1 < fields.size() ? ",\n" : "\n";
  }
  text += "  }";
}

}  // namespace

std::optional<WindowStateTable> parse_window_state(std::string_view text) {
  // The JSON reader would pass over a byte-order mark; the file allows
  // nothing but white space before its object.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  TableReader reader;
  if (!nlohmann::json::sax_parse(text, &reader)) return std::nullopt;
  return std::move(reader.table);
}

Result<std::string> serialise_window_state(const WindowStateTable& table) {
  if (table.empty()) return std::string("{}");
  // Written out directly: the JSON library's order-keeping object finds each
  // new member by searching those before it, so building one would take time
  // with the square of the table's size.
  constexpr std::size_t record_bytes = 240;  // about, with a short label
  std::string text = "{\n";
  text.reserve(table.size() * record_bytes);
  bool first = true;
  for (const auto& [label, record] : table) {
    if (!first) text += ",\n";
    first = false;
    std::string quoted;
    try {
      quoted = nlohmann::json(label).dump();  // escaped as the library writes it
    } catch (const nlohmann::json::exception& error) {
      return fail(error.what());
    }
    append_record(text, quoted, record);
  }
  text += "\n}";
  return text;
}

WindowStateTable load_window_state(const std::filesystem::path& file) {
  // A missing file is the first run's; whatever else keeps the file from
  // being read is told once.
  auto exists = platform::path_exists(file);
  if (exists && !*exists) return {};
  auto text = exists ? platform::read_regular_file(file, max_window_state_bytes)
                     : Result<std::string>(std::unexpected(exists.error()));
  if (!text) {
    diagnostic("the window geometry in " + file.string() + " is not read: " + text.error().message);
    return {};
  }
  return parse_window_state(*text).value_or(WindowStateTable{});
}

Result<> save_window_state(const std::filesystem::path& file, const WindowStateTable& table) {
  auto text = serialise_window_state(table);
  if (!text) return std::unexpected(text.error());
  if (auto made = platform::create_folders(file.parent_path()); !made) return made;
  auto temp = file;
  temp += ".tmp";
  auto saved = platform::write_new_file(temp, *text);
  if (saved) saved = platform::replace_file(temp, file);
  if (!saved) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
  }
  return saved;
}

}  // namespace corvel
