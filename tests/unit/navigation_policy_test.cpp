#include "shell/navigation_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace corvel::shell {

void PrintTo(const Origin& origin, std::ostream* out) {
  *out << origin.scheme << "://" << origin.host << ":" << origin.port;
}

namespace {

struct OriginCase {
  std::string url;
  std::optional<Origin> origin;
};

TEST(Origin, IsSchemeHostAndPortOfAnAddressWithAnAuthority) {
  const std::vector<OriginCase> cases = {
      {"http://127.0.0.1:8710/", Origin{"http", "127.0.0.1", 8710}},
      {"http://127.0.0.1:8710", Origin{"http", "127.0.0.1", 8710}},
      {"HTTP://127.0.0.1:8710/x?y#z", Origin{"http", "127.0.0.1", 8710}},
      {"http://127.0.0.1/", Origin{"http", "127.0.0.1", 80}},
      {"http://127.0.0.1:80/", Origin{"http", "127.0.0.1", 80}},
      {"https://Example.TEST/a", Origin{"https", "example.test", 443}},
      {"https://example.test:8443?q", Origin{"https", "example.test", 8443}},
      {"http://[::1]:8710/", Origin{"http", "[::1]", 8710}},
      {"http://[::1]/", Origin{"http", "[::1]", 80}},
      {"corvel://localhost/loading.html", Origin{"corvel", "localhost", 0}},
      {"https://corvel.localhost/backend_stopped.html", Origin{"https", "corvel.localhost", 443}},
      // The user part is not the host.
      {"http://127.0.0.1:8710@evil.test/", Origin{"http", "evil.test", 80}},
      {"http://a:b@127.0.0.1:8710/", Origin{"http", "127.0.0.1", 8710}},
      {"http://evil.test#@127.0.0.1:8710/", Origin{"http", "evil.test", 80}},
      {"blob:http://127.0.0.1:8710/0b7e-11", Origin{"http", "127.0.0.1", 8710}},
      {"mailto:help@example.test", std::nullopt},
      {"about:blank", std::nullopt},
      {"data:text/html,<b>x</b>", std::nullopt},
      {"file:///etc/hostname", std::nullopt},
      {"javascript:location='http://127.0.0.1:8710/'", std::nullopt},
      {"", std::nullopt},
      {"127.0.0.1:8710/", std::nullopt},
      {"//127.0.0.1:8710/", std::nullopt},
      {"http://", std::nullopt},
      {"http://:8710/", std::nullopt},
      // An empty port is the scheme's own, as browsers read it.
      {"http://127.0.0.1:/", Origin{"http", "127.0.0.1", 80}},
      {"http://127.0.0.1:87a0/", std::nullopt},
      {"http://127.0.0.1:65536/", std::nullopt},
      {"http://[::1/", std::nullopt},
      {"http://[::1]x/", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.url), c.origin) << c.url;
}

struct KeepCase {
  std::string url;
  bool kept;
};

// The main window on the backend of port 8710, on Linux's asset origin.
TEST(NavigationPolicy, KeepsOnlyTheWindowsOwnOriginAndTheAssetOrigin) {
  NavigationPolicy policy("corvel://localhost", "http://127.0.0.1:8710/");
  const std::vector<KeepCase> cases = {
      {"http://127.0.0.1:8710/", true},
      {"http://127.0.0.1:8710/orders?id=7#line", true},
      {"HTTP://127.0.0.1:8710/upper", true},
      {"blob:http://127.0.0.1:8710/0b7e-11", true},
      {"corvel://localhost/backend_stopped.html", true},
      // Another port, host or scheme is another origin.
      {"http://127.0.0.1:8711/", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.2:8710/", false},
      {"http://localhost:8710/", false},
      {"https://127.0.0.1:8710/", false},
      {"http://127.0.0.1:8710@evil.test/", false},
      {"https://example.test/", false},
      {"corvel://elsewhere/loading.html", false},
      {"blob:https://example.test/0b7e-11", false},
      {"mailto:help@example.test", false},
      {"file:///home/user/report.pdf", false},
      {"about:blank", false},
      {"data:text/html,<b>x</b>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(policy.keeps(c.url), c.kept) << c.url;
}

// A restart may put the backend on another port: the window's own origin is
// where the program sends it, never where a page or the asset origin does.
TEST(NavigationPolicy, TheProgramsNavigationMovesTheWindowsOrigin) {
  NavigationPolicy policy("https://corvel.localhost", "http://127.0.0.1:8710/");
  policy.follow("https://corvel.localhost/backend_stopped.html");
  EXPECT_TRUE(policy.keeps("http://127.0.0.1:8710/"));
  policy.follow("about:blank");
  EXPECT_TRUE(policy.keeps("http://127.0.0.1:8710/"));
  policy.follow("http://127.0.0.1:8712/orders");
  EXPECT_TRUE(policy.keeps("http://127.0.0.1:8712/"));
  EXPECT_FALSE(policy.keeps("http://127.0.0.1:8710/"));
  EXPECT_TRUE(policy.keeps("https://corvel.localhost/loading.html"));
}

// A window that opens on the asset origin keeps to it.
TEST(NavigationPolicy, AWindowOnTheAssetOriginHasNoOtherOrigin) {
  NavigationPolicy policy("corvel://localhost", "corvel://localhost/loading.html");
  EXPECT_TRUE(policy.keeps("corvel://localhost/loading.html"));
  EXPECT_FALSE(policy.keeps("http://127.0.0.1:8710/"));
}

TEST(NavigationPolicy, FrameLocalAndWebAddressesAreToldApart) {
  for (const char* url : {"about:blank", "about:srcdoc", "data:text/html,x", "BLOB:http://a/b"})
    EXPECT_TRUE(is_frame_local_address(url)) << url;
  for (const char* url : {"http://a/", "mailto:a@b", "file:///x", "corvel://localhost/", ""})
    EXPECT_FALSE(is_frame_local_address(url)) << url;
  for (const char* url : {"http://a/", "HTTPS://a/"}) EXPECT_TRUE(is_web_address(url)) << url;
  for (const char* url : {"mailto:a@b", "file:///x", "about:blank", "httpx://a/", "ftp://a/"})
    EXPECT_FALSE(is_web_address(url)) << url;
}

}  // namespace
}  // namespace corvel::shell
