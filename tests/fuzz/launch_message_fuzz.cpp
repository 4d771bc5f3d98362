// The launch message as the running instance receives it: any bytes, any
// size. The first byte picks the tag (odd: the launch tag, even: that byte),
// the rest is the data, copied to a buffer of exactly its size so that a
// read past the end is caught.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "instance/launch_message.h"
#include "text/utf8.h"

namespace {

void require(bool holds) {
  if (!holds) std::abort();
}

std::span<const std::byte> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::byte*>(text.data()), text.size()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
  if (size == 0) return 0;
  std::uint64_t tag = (input[0] & 1) ? corvel::launch_message_tag : input[0];
  std::size_t length = size - 1;
  std::unique_ptr<std::byte[]> exact(length ? new std::byte[length] : nullptr);
  if (length) std::memcpy(exact.get(), input + 1, length);
  std::span<const std::byte> data(exact.get(), length);

  auto launch = corvel::decode_launch_message(tag, data);
  require(launch.has_value() == (tag == corvel::launch_message_tag));
  if (!launch) return 0;

  // What comes out is text: valid UTF-8, no zero byte, no separator left.
  auto is_text = [](const std::string& part) {
    return corvel::is_valid_utf8(part) && part.find('\0') == std::string::npos &&
           part.find('|') == std::string::npos;
  };
  require(is_text(launch->cwd));
  for (const auto& arg : launch->args) require(is_text(arg));

  // Written again and read again, it is the same launch.
  require(launch->activation_token.empty() ||
          corvel::is_fit_activation_token(launch->activation_token));
  std::string payload =
      corvel::encode_launch_payload(launch->cwd, launch->args, launch->activation_token);
  auto again = corvel::decode_launch_message(corvel::launch_message_tag, bytes_of(payload));
  require(again && *again == *launch);

  // Data that is valid UTF-8 up to its first zero byte is what an encoder
  // writes: it round-trips to the same bytes.
  std::string_view raw(reinterpret_cast<const char*>(input + 1), length);
  raw = raw.substr(0, raw.find('\0'));
  if (corvel::is_valid_utf8(raw)) require(payload.starts_with(std::string(raw) + '\0'));
  return 0;
}
