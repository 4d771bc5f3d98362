// A stand-in for the real backend: a small HTTP server on 127.0.0.1 that
// meets the shell's expectations of a backend, with switches in the
// environment that let tests drive every path of the shell.
//
//   velkin-backend <port>
//
//   VELKIN_NEVER_READY=1        /health always answers 503
//   VELKIN_SLOW_START=<s>       /health answers 503 for the first <s> seconds
//   VELKIN_EXIT_AT_ONCE=1       exit 0 right after start, without listening
//   VELKIN_EXIT_CODE=<n>        with VELKIN_EXIT_AT_ONCE, exit <n> instead (a
//                               0x prefix for hex, as Windows codes are written)
//   VELKIN_EXIT_SIGNAL=<n>      end by signal <n> right after start, without
//                               listening (POSIX)
//   VELKIN_SPAWN_GRANDCHILD=1   start a long-lived child process (sleep)
//   VELKIN_RECORD=<file>        write argv, cwd, pid (and grandchild pid) and the
//                               proxy variables it was given, as JSON
//
// /health names the backend in X-Velkin-Backend: its pid and VELKIN_RECORD.
//   VELKIN_BIND_DELAY=<s>       wait <s> seconds before taking the port
//   VELKIN_PAGE_DELAY=<s>       hold back the answer to GET / for <s> seconds
//   VELKIN_LAUNCH_LOG=<file>    append one line with the pid at every start
//   VELKIN_PAGE_LOG=<file>      append one line when GET / arrives (before
//                               any VELKIN_PAGE_DELAY)
//   VELKIN_LINKS_PAGE=1         GET / leads to the page of links (see links.h)
//   VELKIN_COOKIE_LOG=<file>    append the Cookie header of every GET / (an
//                               empty line for none)
//   VELKIN_HEALTH_LOG=<file>    append the CLOCK_MONOTONIC time in ns of the
//                               first 200 answer to /health (for benchmarks)
//   VELKIN_BRIDGE_PROBE=<file>  serve the bridge probe (bridge_probe_page.h) as
//                               the start page and append its report to <file>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <httplib.h>

#include "bridge_probe_page.h"
#include "links.h"
#include "os.h"
#include "record.h"
#include "start_page.h"

namespace {

using Clock = std::chrono::steady_clock;

bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value && std::string_view(value) == "1";
}

std::chrono::duration<double> seconds_from(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::chrono::duration<double>(0);
  char* end = nullptr;
  double seconds = std::strtod(value, &end);
  if (end == value || !(seconds > 0)) return std::chrono::duration<double>(0);
  return std::chrono::duration<double>(seconds);
}

// A whole number, decimal or with 0x in hex; 0 when unset or not a number.
unsigned long number_from(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return 0;
  char* end = nullptr;
  unsigned long number = std::strtoul(value, &end, 0);
  return *end == '\0' ? number : 0;
}

// The port: decimal digits only, 1 to 65535.
std::optional<int> parse_port(std::string_view text) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  int port = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + (c - '0');
  }
  if (port < 1 || port > 65535) return std::nullopt;
  return port;
}

// One short append per start: concurrent starts each leave their own line.
void log_launch() {
  const char* file = std::getenv("VELKIN_LAUNCH_LOG");
  if (!file || !*file) return;
  if (std::FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%d\n", velkin::own_pid());
    std::fclose(out);
  }
}

void record_start(int argc, char** argv, std::optional<int> grandchild) {
  const char* file = std::getenv("VELKIN_RECORD");
  if (!file || !*file) return;
  velkin::StartRecord record{std::vector<std::string>(argv, argv + argc),
                             std::filesystem::current_path().string(),
                             velkin::own_pid(),
                             grandchild,
                             {}};
  for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"})
    if (const char* value = std::getenv(name)) record.proxy_variables[name] = value;
  if (!velkin::write_record(file, record))
    std::fprintf(stderr, "velkin-backend: cannot write the record %s\n", file);
}

// Benchmarks time the shell from the moment it could first see the backend
// ready; steady_clock is CLOCK_MONOTONIC here, which other processes share.
void log_first_ready(const std::string& file, std::atomic<bool>& logged) {
  if (file.empty() || logged.exchange(true)) return;
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch());
  if (std::FILE* out = std::fopen(file.c_str(), "a")) {
    std::fprintf(out, "%lld\n", static_cast<long long>(now.count()));
    std::fclose(out);
  }
}

void add_routes(httplib::Server& server, Clock::time_point started) {
  const bool never_ready = switched_on("VELKIN_NEVER_READY");
  const auto slow_start = seconds_from("VELKIN_SLOW_START");
  const auto page_delay = seconds_from("VELKIN_PAGE_DELAY");
  const char* health_log = std::getenv("VELKIN_HEALTH_LOG");
  auto logged = std::make_shared<std::atomic<bool>>(false);
  // Who answers: a test that finds something on a port can tell its own
  // backend from another test's.
  const char* record = std::getenv("VELKIN_RECORD");
  const std::string identity =
      std::to_string(velkin::own_pid()) + " " + (record ? record : "(no record)");
  server.Get("/health", [=, log = std::string(health_log ? health_log : "")](
                            const httplib::Request&, httplib::Response& response) {
    bool ready = !never_ready && Clock::now() - started >= slow_start;
    if (ready) log_first_ready(log, *logged);
    response.status = ready ? 200 : 503;
    response.set_header("X-Velkin-Backend", identity);
    response.set_content(ready ? "ok" : "starting", "text/plain; charset=utf-8");
  });
  // Tests read what the page reports of the text scale (see start_page.h).
  const char* page_report = std::getenv("VELKIN_PAGE_REPORT");
  server.Get("/report", [file = std::string(page_report ? page_report : "")](
                            const httplib::Request& request, httplib::Response& response) {
    if (!file.empty())
      if (std::FILE* out = std::fopen(file.c_str(), "a")) {
        std::fprintf(out, "scale=%s width=%s dpr=%s\n", request.get_param_value("scale").c_str(),
                     request.get_param_value("width").c_str(),
                     request.get_param_value("dpr").c_str());
        std::fclose(out);
      }
    response.status = 204;
  });
  velkin::add_link_routes(server);
  const bool links_page = switched_on("VELKIN_LINKS_PAGE");
  const char* probe = std::getenv("VELKIN_BRIDGE_PROBE");
  const std::string probe_report = probe ? probe : "";
  server.Get("/bridge-report",
             [probe_report](const httplib::Request& request, httplib::Response& response) {
               if (!probe_report.empty())
                 if (std::FILE* out = std::fopen(probe_report.c_str(), "a")) {
                   std::fprintf(out, "%s\n", request.get_param_value("r").c_str());
                   std::fclose(out);
                 }
               response.status = 204;
             });
  const char* page_log = std::getenv("VELKIN_PAGE_LOG");
  const char* cookie_log = std::getenv("VELKIN_COOKIE_LOG");
  server.Get("/", [=, log = std::string(page_log ? page_log : ""),
                   cookies = std::string(cookie_log ? cookie_log : "")](
                      const httplib::Request& request, httplib::Response& response) {
    if (!log.empty())
      if (std::FILE* out = std::fopen(log.c_str(), "a")) {
        std::fputs("GET /\n", out);
        std::fclose(out);
      }
    // The cookies the page's request came with, one line a request.
    if (!cookies.empty())
      if (std::FILE* out = std::fopen(cookies.c_str(), "a")) {
        std::fprintf(out, "%s\n", request.get_header_value("Cookie").c_str());
        std::fclose(out);
      }
    std::this_thread::sleep_for(page_delay);
    if (links_page) return response.set_redirect("/links");
    response.set_content(probe_report.empty() ? velkin::start_page : velkin::bridge_probe_page,
                         "text/html; charset=utf-8");
  });
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = Clock::now();
  std::optional<int> port = argc == 2 ? parse_port(argv[1]) : std::nullopt;
  if (!port) {
    std::fprintf(stderr, "usage: velkin-backend <port 1-65535>\n");
    return 2;
  }
  log_launch();
  std::optional<int> grandchild;
  if (switched_on("VELKIN_SPAWN_GRANDCHILD")) grandchild = velkin::spawn_grandchild();
  record_start(argc, argv, grandchild);
  if (switched_on("VELKIN_EXIT_AT_ONCE")) return static_cast<int>(number_from("VELKIN_EXIT_CODE"));
  if (int ending = static_cast<int>(number_from("VELKIN_EXIT_SIGNAL")))
    velkin::end_by_signal(ending);

  httplib::Server server;
  server.set_socket_options(velkin::set_listen_options);
  add_routes(server, started);
  std::this_thread::sleep_for(seconds_from("VELKIN_BIND_DELAY"));
  if (!server.bind_to_port("127.0.0.1", *port)) {
    std::fprintf(stderr, "velkin-backend: cannot listen on 127.0.0.1:%d\n", *port);
    return 1;
  }
  std::fprintf(stderr, "velkin-backend listening on 127.0.0.1:%d\n", *port);
  std::fflush(stderr);
  return server.listen_after_bind() ? 0 : 1;
}
