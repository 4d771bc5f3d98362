#include "app_windows/page_requests.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <system_error>

#include "diagnostics.h"
#include "logs/page_lines.h"
#include "platform/browser.h"
#include "platform/file_replace.h"
#include "platform/folders.h"
#include "platform/new_file.h"
#include "text/utf8.h"

namespace corvel {
namespace {

constexpr std::size_t max_name_bytes = 200;  // leaves room for " (n)" and temporary suffixes
constexpr std::string_view fallback_name = "download";
// A folder holding this many downloads of one name is not searched further.
constexpr int max_numbered_names = 10'000;

bool starts_with_no_case(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char seen) {
           return std::tolower(static_cast<unsigned char>(seen)) == wanted;
         });
}

std::filesystem::path utf8_path(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Length in bytes of the character that starts at `text[i]` when it is one
// a file name must not hold: C0 and C1 controls, DEL, and the bidirectional
// overrides and isolates that make "exe.txt" read as "txt.exe"; 0 otherwise.
std::size_t unwanted_character(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  unsigned c = byte(i);
  if (c < 0x20 || c == 0x7F) return 1;
  if (c == 0xC2 && byte(i + 1) >= 0x80 && byte(i + 1) <= 0x9F) return 2;
  if (c == 0xE2 && byte(i + 1) == 0x80 && byte(i + 2) >= 0xAA && byte(i + 2) <= 0xAE) return 3;
  if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) >= 0xA6 && byte(i + 2) <= 0xA9) return 3;
  return 0;
}

// Windows opens the device, not a file, for these names with any extension.
bool is_device_name(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  while (!stem.empty() && stem.back() == ' ') stem.pop_back();
  for (auto& ch : stem) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                            "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::find(plain, stem) != plain.end()) return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

// Cuts `text` to at most `limit` bytes without splitting a character.
std::string_view cut(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The extension starts at the last dot that is not the first character.
std::size_t extension_start(std::string_view name) {
  auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

std::string shortened(std::string name) {
  if (name.size() <= max_name_bytes) return name;
  std::string_view view = name;
  auto ext = view.substr(extension_start(view));
  if (ext.size() > 20) ext = {};
  auto stem = cut(view.substr(0, view.size() - ext.size()), max_name_bytes - ext.size());
  return std::string(stem) + std::string(ext);
}

}  // namespace

bool is_browser_address(std::string_view url) {
  if (std::ranges::any_of(
          url, [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
    return false;
  for (std::string_view prefix : {"http://", "https://"})
    if (starts_with_no_case(url, prefix)) return url.size() > prefix.size();
  return starts_with_no_case(url, "mailto:");
}

void open_new_window(std::string_view url) {
  // The page chose the address, and how often it asks: its lines are bounded.
  if (!is_browser_address(url)) {
    page_diagnostic("a page asked for a new window on an address that is not opened: " +
                    logs::bounded_address(url));
    return;
  }
  if (auto opened = platform::open_in_browser(url); !opened)
    page_diagnostic("could not open " + logs::bounded_address(url) +
                    " in the browser: " + opened.error().message);
}

std::string safe_file_name(std::string_view suggested) {
  if (!is_valid_utf8(suggested)) return std::string(fallback_name);
  auto separator = suggested.find_last_of("/\\");
  if (separator != std::string_view::npos) suggested.remove_prefix(separator + 1);
  std::string name;
  for (std::size_t i = 0; i < suggested.size();) {
    if (std::size_t n = unwanted_character(suggested, i)) {
      name += '_';
      i += n;
      continue;
    }
    char c = suggested[i++];
    name += std::string_view("<>:\"|?*").find(c) == std::string_view::npos ? c : '_';
  }
  auto first = name.find_first_not_of(". ");
  if (first == std::string::npos) return std::string(fallback_name);
  name.erase(0, first);
  name.erase(name.find_last_not_of(". ") + 1);
  if (is_device_name(name)) name.insert(0, "_");
  return shortened(std::move(name));
}

Result<std::filesystem::path> reserve_file_path(const std::filesystem::path& folder,
                                                std::string_view name) {
  auto candidate = folder / utf8_path(name);
  auto ext_at = extension_start(name);
  auto stem = name.substr(0, ext_at);
  auto ext = name.substr(ext_at);
  for (int n = 1; n <= max_numbered_names; ++n) {
    auto created = platform::create_new_file(candidate);
    if (!created) return std::unexpected(created.error());
    if (*created) return candidate;
    candidate =
        folder / utf8_path(std::string(stem) + " (" + std::to_string(n) + ")" + std::string(ext));
  }
  return fail("no free file name for " + std::string(name));
}

Result<std::filesystem::path> download_target(std::string_view suggested) {
  auto folder = platform::downloads_dir();
  if (!folder) return folder;
  if (auto made = platform::create_folders(*folder); !made) return fail(made.error().message);
  return reserve_file_path(*folder, safe_file_name(suggested));
}

}  // namespace corvel
