#include "launch_message.h"

#include <algorithm>

#include "backend/utf8.h"

namespace corvel {

std::string encode_launch_payload(std::string_view cwd, std::span<const std::string> args) {
  std::string payload(cwd);
  for (const auto& arg : args) {
    payload += '|';
    payload += arg;
  }
  payload += '\0';
  return payload;
}

std::optional<LaunchRequest> decode_launch_message(std::uint64_t tag,
                                                   std::span<const std::byte> data) {
  if (tag != launch_message_tag) return std::nullopt;
  auto end = std::find(data.begin(), data.end(), std::byte{0});
  std::string_view raw(reinterpret_cast<const char*>(data.data()),
                       static_cast<std::size_t>(end - data.begin()));
  std::string text = replace_invalid_utf8(raw);

  LaunchRequest request;
  std::size_t bar = text.find('|');
  request.cwd = text.substr(0, bar);
  while (bar != std::string::npos) {
    std::size_t next = text.find('|', bar + 1);
    request.args.push_back(text.substr(bar + 1, next == std::string::npos ? next : next - bar - 1));
    bar = next;
  }
  return request;
}

}  // namespace corvel
