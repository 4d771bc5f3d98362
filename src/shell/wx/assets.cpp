#include <brotli/decode.h>

#include <memory>

#include "shell/wx/asset_scheme.h"

namespace corvel::shell::wx {

Result<std::string> load_asset(const EmbeddedTable& assets, std::string_view key) {
  auto entry = assets.find(key);
  if (entry == assets.end()) return fail("no such asset");
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return fail("out of memory");

  std::string out;
  const std::uint8_t* in = entry->second.data();
  size_t in_left = entry->second.size();
  BrotliDecoderResult state = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (state == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t chunk[4096];
    std::uint8_t* next = chunk;
    size_t out_left = sizeof chunk;
    state = BrotliDecoderDecompressStream(decoder.get(), &in_left, &in, &out_left, &next, nullptr);
    out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - out_left);
  }
  if (state != BROTLI_DECODER_RESULT_SUCCESS || in_left != 0) return fail("corrupt asset");
  return out;
}

}  // namespace corvel::shell::wx
