// The health reply scan against a model written apart from it: a reply counts
// as ready exactly when it is well-formed UTF-8 and holds " 200 " somewhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "backend/probe.h"
#include "utf8_model.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const bool expected = fuzz::decode_strict(reply).has_value() && reply.contains(" 200 ");
  if (corvel::health_reply_ready(reply) != expected) std::abort();
  return 0;
}
