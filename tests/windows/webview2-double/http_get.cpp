#include <winsock2.h>
#include <ws2tcpip.h>

#include "http_get.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace corvel::webview2_double {
namespace {

constexpr DWORD answer_time_limit_ms = 10'000;

struct Address {
  std::string host;  // without the brackets of an IPv6 literal
  std::string port = "80";
  std::string target = "/";
  std::string authority;  // host[:port] as written, for the Host header
};

std::optional<Address> parse(std::string_view address) {
  constexpr std::string_view scheme = "http://";
  if (address.size() < scheme.size()) return std::nullopt;
  std::string lowered(address.substr(0, scheme.size()));
  std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
  if (lowered != scheme) return std::nullopt;
  address.remove_prefix(scheme.size());
  Address parsed;
  size_t end = address.find_first_of("/?#");
  parsed.authority = std::string(address.substr(0, end));
  if (end != std::string_view::npos)
    parsed.target = std::string(address.substr(end, address.find('#') - end));
  if (parsed.target.starts_with('?')) parsed.target.insert(0, "/");
  std::string_view authority = parsed.authority;
  size_t colon = authority.rfind(':');
  size_t bracket = authority.rfind(']');
  if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
    parsed.port = std::string(authority.substr(colon + 1));
    authority = authority.substr(0, colon);
  }
  if (authority.starts_with('[') && authority.ends_with(']'))
    authority = authority.substr(1, authority.size() - 2);
  parsed.host = std::string(authority);
  return parsed;
}

bool is_loopback_host(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

class Socket {
 public:
  Socket() {
    WSADATA data;
    started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Socket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    if (started_) WSACleanup();
  }
  bool connect_to(const Address& address);
  bool send_all(const std::string& bytes);
  // Everything until the server closes, or nothing on a time-out or reset.
  std::expected<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> receive_all();

 private:
  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
};

bool Socket::connect_to(const Address& address) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0) return false;
  for (addrinfo* at = found; at; at = at->ai_next) {
    socket_ = socket(at->ai_family, at->ai_socktype, at->ai_protocol);
    if (socket_ == INVALID_SOCKET) continue;
    if (connect(socket_, at->ai_addr, static_cast<int>(at->ai_addrlen)) == 0) break;
    closesocket(socket_);
    socket_ = INVALID_SOCKET;
  }
  freeaddrinfo(found);
  if (socket_ == INVALID_SOCKET) return false;
  DWORD limit = answer_time_limit_ms;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
  return true;
}

bool Socket::send_all(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    int n = send(socket_, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::expected<std::string, COREWEBVIEW2_WEB_ERROR_STATUS> Socket::receive_all() {
  std::string received;
  char chunk[16384];
  for (;;) {
    int n = recv(socket_, chunk, sizeof chunk, 0);
    if (n == 0) return received;
    if (n > 0) {
      received.append(chunk, static_cast<size_t>(n));
      continue;
    }
    int error = WSAGetLastError();
    if (error == WSAETIMEDOUT) return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT);
    // A server that closes without reading all of the request resets; what
    // it sent before still counts.
    if (!received.empty()) return received;
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET);
  }
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::optional<std::string> dechunk(std::string_view body) {
  std::string out;
  for (;;) {
    size_t line_end = body.find("\r\n");
    if (line_end == std::string_view::npos) return std::nullopt;
    size_t size = std::stoul(std::string(body.substr(0, line_end)), nullptr, 16);
    body.remove_prefix(line_end + 2);
    if (size == 0) return out;
    if (body.size() < size + 2) return std::nullopt;
    out.append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

// The header's value, "" when absent.
std::string header_value(std::string_view headers, std::string_view name) {
  std::string all = lowered(headers);
  std::string key = "\r\n" + lowered(name) + ":";
  size_t at = ("\r\n" + all).find(key);
  if (at == std::string::npos) return {};
  size_t start = at + key.size() - 2;
  size_t end = all.find("\r\n", start);
  std::string value = all.substr(start, end == std::string::npos ? end : end - start);
  value.erase(0, value.find_first_not_of(' '));
  return value;
}

HttpResult parse_answer(const std::string& raw) {
  auto invalid = std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE);
  size_t head_end = raw.find("\r\n\r\n");
  size_t line_end = raw.find("\r\n");
  if (head_end == std::string::npos || !raw.starts_with("HTTP/1.")) return invalid;
  HttpAnswer answer;
  size_t space = raw.find(' ');
  if (space == std::string::npos || space > line_end) return invalid;
  answer.status = std::atoi(raw.c_str() + space + 1);
  size_t reason_at = raw.find(' ', space + 1);
  if (reason_at < line_end) answer.reason = raw.substr(reason_at + 1, line_end - reason_at - 1);
  answer.headers = raw.substr(line_end + 2, head_end - line_end - 2);
  std::string body = raw.substr(head_end + 4);
  if (header_value(answer.headers, "transfer-encoding").find("chunked") != std::string::npos) {
    auto whole = dechunk(body);
    if (!whole) return invalid;
    body = *whole;
  } else if (auto length = header_value(answer.headers, "content-length"); !length.empty()) {
    body.resize(std::min(body.size(), static_cast<size_t>(std::stoull(length))));
  }
  answer.body = std::move(body);
  if (answer.status < 100) return invalid;
  return answer;
}

}  // namespace

bool is_loopback_http(std::string_view address) {
  auto parsed = parse(address);
  return parsed && is_loopback_host(lowered(parsed->host));
}

HttpResult http_get(std::string_view address) {
  auto parsed = parse(address);
  if (!parsed || !is_loopback_host(lowered(parsed->host)))
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  Socket socket;
  if (!socket.connect_to(*parsed))
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
  std::string request = "GET " + parsed->target + " HTTP/1.1\r\nHost: " + parsed->authority +
                        "\r\nUser-Agent: CorvelWebView2Double/1\r\nAccept: */*\r\n"
                        "Connection: close\r\n\r\n";
  if (!socket.send_all(request))
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET);
  auto raw = socket.receive_all();
  if (!raw) return std::unexpected(raw.error());
  if (raw->empty()) return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
  try {
    return parse_answer(*raw);
  } catch (const std::exception&) {
    return std::unexpected(COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE);
  }
}

}  // namespace corvel::webview2_double
