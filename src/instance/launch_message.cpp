#include "instance/launch_message.h"

#include <algorithm>

#include "text/utf8.h"

namespace corvel {

bool is_fit_activation_token(std::string_view token) {
  if (token.empty() || token.size() > max_activation_token || !is_valid_utf8(token)) return false;
  return std::ranges::none_of(token, [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

std::string encode_launch_payload(std::string_view cwd, std::span<const std::string> args,
                                  std::string_view activation_token) {
  std::string payload(cwd);
  for (const auto& arg : args) {
    payload += '|';
    payload += arg;
  }
  payload += '\0';
  if (is_fit_activation_token(activation_token)) {
    payload += activation_token;
    payload += '\0';
  }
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
  if (end != data.end()) {
    auto rest = data.subspan(static_cast<std::size_t>(end - data.begin()) + 1);
    std::string_view token(
        reinterpret_cast<const char*>(rest.data()),
        static_cast<std::size_t>(std::find(rest.begin(), rest.end(), std::byte{0}) - rest.begin()));
    if (is_fit_activation_token(token)) request.activation_token = std::string(token);
  }
  return request;
}

}  // namespace corvel
