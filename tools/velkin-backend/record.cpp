/*
 * Turns a StartRecord into JSON with the keys in the order they are assigned here, leaving out
 * grandchild_pid when there is none.
 */
#include "record.h"

#include <fstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace velkin {

bool write_record(const std::filesystem::path& file, const StartRecord& record) {
  nlohmann::ordered_json json;
  json["argv"] = record.argv;
  json["cwd"] = record.cwd;
  json["pid"] = record.pid;
  if (record.grandchild_pid) json["grandchild_pid"] = *record.grandchild_pid;
  json["proxy_variables"] = record.proxy_variables;
  // Arguments need not be UTF-8; replace what is not rather than fail.
  std::string text = json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  auto temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes what is still buffered, so the check below also catches a failed last write
    // and leaves the old file in place.
    out.close();
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(temp, file, error);
  return !error;
}

}  // namespace velkin
