#include "links.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velkin {
namespace {

// Sixteen cells of 340 x 220 CSS pixels in four rows, numbered row by row
// from the top left, each a solid colour, so a test can click cell n at
// (n % 4 * 340 + 170, n / 4 * 220 + 110).
constexpr const char* links_page = R"html(<!DOCTYPE html>
<html lang="zh-Hant">
<head>
<meta charset="utf-8">
<title>links</title>
<style>
  html, body { margin: 0; height: 100%; overflow: hidden; background: #202020; font: 20px sans-serif; }
  .cell { position: absolute; width: 330px; height: 210px; display: flex; align-items: center;
          justify-content: center; color: #fff; text-decoration: none; border: 0; padding: 0;
          font: 20px sans-serif; cursor: pointer; }
  form { margin: 0; }
</style>
</head>
<body>
<a class="cell" id="c0" target="_blank" href="https://example.test/help?topic=%E6%9C%88%E5%A0%B1#part">target _blank</a>
<div class="cell" id="c1" onclick="window.open('https://example.test/opened?x=1', '_blank', 'width=400,height=300')">window.open features</div>
<div class="cell" id="c2" onclick="window.open()">window.open()</div>
<div class="cell" id="c3" onclick="try { window.open('') } catch (e) {} try { window.open('http://[') } catch (e) {} window.open(undefined, '', 'popup')">window.open odd</div>
<a class="cell" id="c4" target="_blank" href="javascript:document.title='ran'">javascript:</a>
<a class="cell" id="c5" target="_blank" href="file:///etc/hostname">file:</a>
<form target="_blank" action="https://example.test/search" method="get">
  <input type="hidden" name="q" value="月報"><button class="cell" id="c6" type="submit">form target</button>
</form>
<a class="cell" id="c7" href="/download?name=report.csv&amp;body=first">report.csv first</a>
<a class="cell" id="c8" href="/download?name=report.csv&amp;body=second">report.csv second</a>
<a class="cell" id="c9" href="/download?name=..%2F..%2Fevil&amp;body=evil">../../evil</a>
<a class="cell" id="c10" href="/download?name=..%2F%E6%9C%88%E5%A0%B1.csv&amp;body=monthly">../月報.csv</a>
<a class="cell" id="c11" href="/download?name=dir%2Fsub.txt&amp;body=sub">dir/sub.txt</a>
<a class="cell" id="c12" href="/download?name=partial.bin&amp;body=x&amp;fail=1">broken off</a>
<a class="cell" id="c13" target="_blank" href="mailto:help@example.test?subject=hi">mailto</a>
<a class="cell" id="c14" href="/download?name=server.txt&amp;body=page" download="../page made.txt">download attribute</a>
<div class="cell" id="c15" onclick="setTimeout(function () { window.open('https://example.test/later') }, 50)">window.open later</div>
<script>
  var colours = ['#c0392b', '#2980b9', '#27ae60', '#8e44ad', '#d35400', '#16a085', '#7f8c8d', '#2c3e50',
                 '#b03a2e', '#1f618d', '#1e8449', '#6c3483', '#a04000', '#117864', '#5d6d7e', '#873600'];
  for (var n = 0; n < 16; ++n) {
    var cell = document.getElementById('c' + n);
    cell.style.left = (n % 4 * 340 + 5) + 'px';
    cell.style.top = (Math.floor(n / 4) * 220 + 5) + 'px';
    cell.style.background = colours[n];
  }
</script>
</body>
</html>
)html";

std::string percent_encoded(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// The name as most servers send it (its bytes as they are, in filename),
// or encoded in filename*, optionally after a decoy filename that loses.
std::string disposition(const httplib::Request& request) {
  const std::string name = request.get_param_value("name");
  if (request.get_param_value("raw") == "1") return "attachment; filename=\"" + name + "\"";
  std::string value = "attachment; ";
  if (request.has_param("decoy"))
    value += "filename=\"" + request.get_param_value("decoy") + "\"; ";
  return value + "filename*=UTF-8''" + percent_encoded(name);
}

}  // namespace

// A service worker that answers every navigation of its scope with a page of
// its own (magenta), as an injected script could make one do.
constexpr const char* service_worker_script = R"js(
self.addEventListener('install', event => self.skipWaiting());
self.addEventListener('activate', event => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', event => {
  if (event.request.mode !== 'navigate') return;
  event.respondWith(new Response(
      '<!doctype html><title>worker</title><body style="margin:0;background:#ff00ff">kept',
      {headers: {'Content-Type': 'text/html'}}));
});
)js";

// Whether a request with exactly this query came before.
bool asked_before(const httplib::Request& request) {
  static std::mutex lock;
  static std::map<std::string, int> seen;
  std::string key;
  for (const auto& [name, value] : request.params) key += name + "=" + value + "&";
  std::lock_guard hold(lock);
  return seen[key]++ > 0;
}

void add_link_routes(httplib::Server& server) {
  server.Get("/set-cookie", [](const httplib::Request& request, httplib::Response& response) {
    std::string cookie = request.get_param_value("name") + "=" + request.get_param_value("value") +
                         "; HttpOnly; Path=/";
    // A kept cookie, as a sign-in sets one; without it the cookie ends with the session.
    if (request.has_param("max_age")) cookie += "; Max-Age=" + request.get_param_value("max_age");
    response.set_header("Set-Cookie", cookie);
    response.status = 204;
  });
  server.Get("/redirect", [](const httplib::Request& request, httplib::Response& response) {
    response.set_redirect(request.get_param_value("to"));
  });
  server.Get("/service-worker.js", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(service_worker_script, "text/javascript");
  });
  server.Get("/links", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(links_page, "text/html; charset=utf-8");
  });
  server.Get("/download", [](const httplib::Request& request, httplib::Response& response) {
    if (request.has_param("later_to") && asked_before(request))
      return response.set_redirect(request.get_param_value("later_to"));
    response.set_header("Content-Disposition", disposition(request));
    auto body = std::make_shared<std::string>(request.get_param_value("body"));
    if (request.get_param_value("fail") != "1") {
      response.set_content(*body, "application/octet-stream");
      return;
    }
    // Promises far more than it sends, then breaks the connection.
    response.set_content_provider(1'000'000, "application/octet-stream",
                                  [sent = false](size_t, size_t, httplib::DataSink& sink) mutable {
                                    if (sent) return false;
                                    sent = true;
                                    std::string part(4096, 'x');
                                    return sink.write(part.data(), part.size());
                                  });
  });
}

}  // namespace velkin
