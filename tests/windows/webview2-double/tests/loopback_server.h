#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 for the double's GETs: one answer per
// path, 404 for the rest, one request per connection.

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace corvel::webview2_double_test {

class LoopbackServer {
 public:
  struct Answer {
    int status;
    std::string body;
    std::string location = {};  // sent as Location when not empty
  };

  explicit LoopbackServer(std::map<std::string, Answer> answers);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>" + path.
  std::string address(const std::string& path) const;
  std::vector<std::string> requested() const;

  // A loopback port that nothing listens on: bound, then let go.
  static int refusing_port();

 private:
  void serve();
  void answer(unsigned long long connection);

  std::map<std::string, Answer> answers_;
  unsigned long long listener_;
  int port_ = 0;
  mutable std::mutex lock_;
  std::vector<std::string> requested_;
  std::thread thread_;
};

}  // namespace corvel::webview2_double_test
