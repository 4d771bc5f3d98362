#include "redirect.h"

#include <algorithm>
#include <cctype>

#include "text.h"

namespace corvel::webview2_double {
namespace {

bool is_redirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool same_name(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::string trimmed(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r");
  return std::string(text.substr(first, last - first + 1));
}

// The Location header's value as the server wrote it; empty when absent.
std::string location_of(std::string_view headers) {
  while (!headers.empty()) {
    auto end = headers.find('\n');
    std::string_view line = headers.substr(0, end);
    headers = end == std::string_view::npos ? std::string_view{} : headers.substr(end + 1);
    auto colon = line.find(':');
    if (colon != std::string_view::npos && same_name(trimmed(line.substr(0, colon)), "location"))
      return trimmed(line.substr(colon + 1));
  }
  return {};
}

// `location` read against `asked`: absolute, scheme-relative, path-absolute
// or relative to the asked document's folder.
std::wstring resolved(const std::wstring& asked, const std::wstring& location) {
  auto scheme_end = asked.find(L"://");
  if (location.find(L"://") != std::wstring::npos || scheme_end == std::wstring::npos)
    return location;
  if (location.starts_with(L"//")) return asked.substr(0, scheme_end + 1) + location;
  auto path_start = asked.find(L'/', scheme_end + 3);
  std::wstring origin = asked.substr(0, path_start);
  if (location.starts_with(L'/')) return origin + location;
  std::wstring path = path_start == std::wstring::npos ? L"/" : asked.substr(path_start);
  path = path.substr(0, path.find_first_of(L"?#"));
  return origin + path.substr(0, path.rfind(L'/') + 1) + location;
}

}  // namespace

std::optional<std::wstring> redirect_target(const std::wstring& asked, int status,
                                            std::string_view headers) {
  if (!is_redirect(status)) return std::nullopt;
  std::string location = location_of(headers);
  if (location.empty()) return std::nullopt;
  return resolved(asked, wide(location));
}

}  // namespace corvel::webview2_double
