#include "logs/rotation.h"

#include <system_error>

namespace corvel::logs {

std::filesystem::path run_file(const std::filesystem::path& folder, std::string_view stem,
                               int age) {
  std::string name(stem);
  if (age > 0) name += "." + std::to_string(age);
  return folder / (name + ".log");
}

Result<> rotate(const std::filesystem::path& folder, std::string_view stem, int kept) {
  std::error_code error;
  std::filesystem::remove(run_file(folder, stem, kept - 1), error);
  if (error) return fail(error.message());
  // Oldest first, so every move goes to a name just made free: no file is
  // ever replaced, which Windows would refuse for one still open.
  for (int age = kept - 2; age >= 0; --age) {
    const auto from = run_file(folder, stem, age);
    if (!std::filesystem::exists(from, error)) continue;
    std::filesystem::rename(from, run_file(folder, stem, age + 1), error);
    if (error) return fail(error.message());
  }
  return {};
}

}  // namespace corvel::logs
