#pragma once
// What the stand-in tells tests about how it was started.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkin {

struct StartRecord {
  std::vector<std::string> argv;
  std::string cwd;
  int pid = 0;
  std::optional<int> grandchild_pid;
  std::map<std::string, std::string> proxy_variables;
};

// Writes the record as one JSON object, through a temp file and a rename so
// that a reader never sees half of it. Returns false on failure.
bool write_record(const std::filesystem::path& file, const StartRecord& record);

}  // namespace velkin
