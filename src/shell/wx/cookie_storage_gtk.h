#pragma once
// Cookies kept across runs in the web view's data folder.

namespace corvel::shell::wx {

// WebKitGTK keeps cookies in memory unless told where to store them: a
// sign-in would end with every run. From now on the web views store their
// persistent cookies in an SQLite file of the data folder; session cookies
// still end with the run. A folder that cannot be written costs one line,
// and the run keeps its cookies in memory. Once, before the first page is
// asked for; loop thread only, after the toolkit has started.
void keep_cookies_in_data_folder();

}  // namespace corvel::shell::wx
