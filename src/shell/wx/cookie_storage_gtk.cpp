#include "shell/wx/cookie_storage_gtk.h"

#include <errno.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sqlite3.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "result.h"
#include "shell/wx/diagnostics.h"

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

// What SQLite finds wrong with the cookie file at `file`, or nothing: no
// file, or one it reads (a file it cannot lock now is not damaged).
std::optional<std::string> damage_of(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::exists(file, error)) return std::nullopt;
  sqlite3* db = nullptr;
  int opened = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::optional<std::string> damage;
  if (opened != SQLITE_OK) {
    if (opened == SQLITE_CORRUPT || opened == SQLITE_NOTADB) damage = sqlite3_errstr(opened);
  } else {
    sqlite3_stmt* check = nullptr;
    int prepared = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    int stepped = prepared == SQLITE_OK ? sqlite3_step(check) : prepared;
    if (stepped == SQLITE_ROW) {
      auto* answer = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
      if (!answer || std::string_view(answer) != "ok") damage = answer ? answer : "no answer";
    } else if (stepped == SQLITE_CORRUPT || stepped == SQLITE_NOTADB) {
      damage = sqlite3_errstr(stepped);
    }
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return damage;
}

// WebKit keeps no cookie at all in a file SQLite cannot read, at this start
// and every later one: the damaged file (with its journal) goes aside, to
// cookies.sqlite.damaged, and the engine makes a new one.
void set_aside_if_damaged(const std::filesystem::path& file) {
  auto damage = damage_of(file);
  if (!damage) return;
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    const std::filesystem::path part = file.string() + suffix;
    std::error_code error;
    if (std::filesystem::exists(part, error))
      std::filesystem::rename(part, file.string() + ".damaged" + suffix, error);
  }
  diagnostic("the cookie file " + file.string() + " is damaged (" + *damage + "): set aside as " +
             file.filename().string() + ".damaged; the pages' sign-ins start afresh");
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
  set_aside_if_damaged(folder / cookie_file);
  webkit_cookie_manager_set_persistent_storage(
      webkit_website_data_manager_get_cookie_manager(manager), (folder / cookie_file).c_str(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace corvel::shell::wx
