// Any text either is refused as a geometry file or, once read, writes out a
// text that reads back to the very same table.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app_windows/window_state_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto table = corvel::parse_window_state(text);
  if (!table) return 0;
  auto written = corvel::serialise_window_state(*table);
  if (!written) std::abort();  // every label that was read can be written
  auto again = corvel::parse_window_state(*written);
  if (!again || *again != *table) std::abort();
  // The written form is the canonical one: writing it again changes nothing.
  auto rewritten = corvel::serialise_window_state(*again);
  if (!rewritten || *rewritten != *written) std::abort();
  return 0;
}
