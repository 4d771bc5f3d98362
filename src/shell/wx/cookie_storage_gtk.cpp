#include "shell/wx/cookie_storage_gtk.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>

#include "diagnostics.h"
#include "result.h"

namespace corvel::shell::wx {
namespace {

constexpr const char* cookie_file = "cookies.sqlite";

// The folder WebKit keeps the pages' data in: its own answer, else what it
// follows (the user's data folder, then the program name).
std::filesystem::path data_folder(WebKitWebsiteDataManager* manager) {
  if (const char* base = webkit_website_data_manager_get_base_data_directory(manager)) return base;
  return std::filesystem::path(g_get_user_data_dir()) / g_get_prgname();
}

// A file can be made in `folder` (and so the cookie file and its journal):
// made and removed again, as WebKit itself would only find out later and
// say nothing.
Result<> writable(const std::filesystem::path& folder) {
  if (!std::filesystem::is_directory(folder)) return fail("it is not a folder");
  std::string probe = (folder / ".corvel-write-check-XXXXXX").string();
  int fd = g_mkstemp(probe.data());
  if (fd < 0) return fail(std::string(g_strerror(errno)));
  ::close(fd);
  ::unlink(probe.c_str());
  return {};
}

}  // namespace

void keep_cookies_in_data_folder() {
  static bool kept = false;
  if (kept) return;
  kept = true;
  WebKitWebsiteDataManager* manager =
      webkit_web_context_get_website_data_manager(webkit_web_context_get_default());
  const auto folder = data_folder(manager);
  if (auto can = writable(folder); !can) {
    diagnostic("cookies are kept for this run only: the web data folder " + folder.string() +
               " cannot be written: " + can.error().message);
    return;
  }
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), (folder / cookie_file).c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace corvel::shell::wx
