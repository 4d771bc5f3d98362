#include "platform/browser.h"

#include <gio/gio.h>

#include <string>

#include "platform/linux/inherited_file_mask.h"
#include "platform/linux/user_launch_context.h"

namespace corvel::platform {

// GIO looks the handler up in the desktop's MIME associations
// (x-scheme-handler/<scheme>) and starts it directly with the address as its
// argument, the same choice xdg-open makes on a freedesktop desktop. The
// handler is the user's program: it gets the user's environment.
Result<> open_in_browser(std::string_view url) {
  GError* error = nullptr;
  GAppLaunchContext* context = user_launch_context();
  bool launched = false;
  {
    InheritedFileMask inherited;  // the browser's files are not ours to narrow
    launched = g_app_info_launch_default_for_uri(std::string(url).c_str(), context, &error);
  }
  g_object_unref(context);
  if (launched) return {};
  std::string text = error ? error->message : "no application handles this address";
  if (error) g_error_free(error);
  return fail(text);
}

// GIO makes the file: address (escaping what a path may hold), and its
// default handler for a folder is the desktop's inode/directory application.
Result<> open_folder(const std::filesystem::path& folder) {
  GFile* file = g_file_new_for_path(folder.c_str());
  char* uri = g_file_get_uri(file);
  g_object_unref(file);
  auto opened = open_in_browser(uri);
  g_free(uri);
  return opened;
}

}  // namespace corvel::platform
