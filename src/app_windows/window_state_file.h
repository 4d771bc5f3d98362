#pragma once
// The remembered geometry of windows, by label, and its file: text in, table
// out and table in, text out, so the format can be checked on its own.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "result.h"

namespace corvel {

struct WindowRecord {
  std::uint32_t width = 0;  // inner size, physical pixels
  std::uint32_t height = 0;
  std::int32_t x = 0;  // outer frame, screen coordinates in physical pixels
  std::int32_t y = 0;
  std::int32_t prev_x = 0;  // x and y before the latest recorded move
  std::int32_t prev_y = 0;
  bool maximized = false;
  // Not tracked: kept as the record got them when it was made or read.
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;

  friend bool operator==(const WindowRecord&, const WindowRecord&) = default;
};

// Labels compared byte for byte.
using WindowStateTable = std::map<std::string, WindowRecord, std::less<>>;

// The largest file that is read: far above any real file (a record or two),
// and enough for half a million records, which the start reads and the exit
// writes back in a few seconds at most; a larger one is never read whole.
inline constexpr std::size_t max_window_state_bytes = 128u << 20;

// The table the text holds, or nothing when any part of it is not a valid
// record: one bad record makes the whole file untrustworthy. The text is one
// object with nothing but white space around it (no byte-order mark).
std::optional<WindowStateTable> parse_window_state(std::string_view text);

// Two-space pretty-printed JSON, members of a record in a fixed order, no
// final line break; "{}" for an empty table. Fails only for a label that is
// not valid UTF-8. Takes time in proportion to the table's size.
Result<std::string> serialise_window_state(const WindowStateTable& table);

// The table in `file`, or an empty one when it is missing, not valid, or not
// read at all: only a regular file of at most max_window_state_bytes is
// read, and never waited on. A file that is there but is not read costs one
// diagnostic line.
WindowStateTable load_window_state(const std::filesystem::path& file);

// Creates the file's folder as needed and writes a temporary file beside it
// that then replaces `file`, so a save cut short leaves the earlier file whole.
Result<> save_window_state(const std::filesystem::path& file, const WindowStateTable& table);

}  // namespace corvel
