// Recording the port in a configuration file of any content: either the
// file stays as it is, or its new text reads back as the same object with
// only "desktop_port" changed, members in their order.
//
// Input: two bytes of port (big-endian), then the file's text.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "backend/config.h"

namespace {

using Json = nlohmann::ordered_json;

void require(bool condition) {
  if (!condition) std::abort();
}

void check_written(std::string_view before_text, std::uint16_t port, std::string_view after_text) {
  Json before = Json::parse(before_text, nullptr, /*allow_exceptions=*/false);
  Json after = Json::parse(after_text, nullptr, /*allow_exceptions=*/false);
  require(before.is_object() && after.is_object());

  auto old_port = before.find("desktop_port");
  const bool had_port = old_port != before.end();
  // A port already recorded as that very integer means no write at all.
  if (had_port && old_port->is_number_integer() && !old_port->is_number_float())
    require(old_port->get<std::int64_t>() != port);

  require(after.size() == before.size() + (had_port ? 0 : 1));
  auto a = after.begin();
  for (auto b = before.begin(); b != before.end(); ++b, ++a) {
    require(a.key() == b.key());
    if (b.key() == "desktop_port")
      require(a->is_number_unsigned() && a->get<std::uint64_t>() == port);
    else
      require(*a == *b);
  }
  if (!had_port) {
    require(a.key() == "desktop_port");
    require(a->is_number_unsigned() && a->get<std::uint64_t>() == port);
  }
  // The writer's own layout: writing the result again gives the same bytes.
  require(after.dump(2) == after_text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const auto port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  auto written = corvel::config_text_with_port(text, port);
  if (written) check_written(text, port, *written);
  return 0;
}
