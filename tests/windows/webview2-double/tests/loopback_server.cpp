#include <winsock2.h>
#include <ws2tcpip.h>

#include "loopback_server.h"

namespace corvel::webview2_double_test {
namespace {

SOCKET bound_listener(int& port) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  int size = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  port = ntohs(address.sin_port);
  return s;
}

const char* reason_of(int status) {
  return status == 200 ? "OK" : status == 404 ? "Not Found" : status == 302 ? "Found" : "Status";
}

}  // namespace

LoopbackServer::LoopbackServer(std::map<std::string, Answer> answers)
    : answers_(std::move(answers)) {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = bound_listener(port_);
  listen(s, 8);
  listener_ = s;
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  closesocket(static_cast<SOCKET>(listener_));
  thread_.join();
  WSACleanup();
}

std::string LoopbackServer::address(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackServer::requested() const {
  std::lock_guard hold(lock_);
  return requested_;
}

int LoopbackServer::refusing_port() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  int port = 0;
  closesocket(bound_listener(port));
  WSACleanup();
  return port;
}

void LoopbackServer::serve() {
  for (;;) {
    SOCKET connection = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
    if (connection == INVALID_SOCKET) return;
    answer(connection);
    closesocket(connection);
  }
}

void LoopbackServer::answer(unsigned long long connection) {
  auto s = static_cast<SOCKET>(connection);
  std::string request;
  char chunk[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    int n = recv(s, chunk, sizeof chunk, 0);
    if (n <= 0) return;
    request.append(chunk, static_cast<size_t>(n));
  }
  size_t start = request.find(' ') + 1;
  std::string path = request.substr(start, request.find(' ', start) - start);
  {
    std::lock_guard hold(lock_);
    requested_.push_back(path);
  }
  auto found = answers_.find(path);
  Answer reply =
      found != answers_.end() ? found->second : Answer{404, "<title>missing</title>", {}};
  std::string response = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                         reason_of(reply.status) + "\r\nContent-Type: text/html\r\n" +
                         (reply.location.empty() ? "" : "Location: " + reply.location + "\r\n") +
                         "Content-Length: " + std::to_string(reply.body.size()) +
                         "\r\nConnection: close\r\n\r\n" + reply.body;
  send(s, response.data(), static_cast<int>(response.size()), 0);
  shutdown(s, SD_SEND);
}

}  // namespace corvel::webview2_double_test
