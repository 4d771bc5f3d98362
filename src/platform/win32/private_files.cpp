#include "platform/private_files.h"

namespace corvel::platform {

// A new file takes its folder's access; the program's folders are under
// LocalAppData, which is the user's alone.
void make_new_files_private() {}

Result<> close_folder_to_others(const std::filesystem::path&) {
  return {};
}

}  // namespace corvel::platform
