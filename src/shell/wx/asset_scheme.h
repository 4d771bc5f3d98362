#pragma once
// The shell's own asset origin: pages compiled into the program, served to
// the web view under a private URL scheme.

#include <string>
#include <string_view>

#include "result.h"
#include "shell/embedded_table.h"

namespace corvel::shell::wx {

// Makes the table reachable from every web view of the process; once, before
// the first web view is created.
void register_asset_scheme(const EmbeddedTable& assets);

// The asset origin ("scheme://host", no final slash) and the address of
// `path` ("loading.html") on it.
std::string asset_origin();
std::string asset_url(std::string_view path);

// The decompressed bytes stored under `key` ("/loading.html").
Result<std::string> load_asset(const EmbeddedTable& assets, std::string_view key);

}  // namespace corvel::shell::wx
