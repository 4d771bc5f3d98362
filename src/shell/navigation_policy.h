#pragma once
// Which top-level pages a window keeps: those of its own origin, the one the
// program sent it to, and the shell's asset origin. Anything else the page
// (or a server's redirect) tries to show in the window is not shown there.
// Portable: the toolkits' files ask it and carry out its answer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvel::shell {

// A web origin: scheme and host in lower case, the port given or the
// scheme's own (80 for http, 443 for https).
struct Origin {
  std::string scheme;
  std::string host;
  std::uint32_t port = 0;
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of an absolute address with an authority ("scheme://host..."),
// else nothing: mailto:, about:, data:, file: and malformed addresses have
// no origin that anything shares. A blob: address has the origin of the
// address inside it.
std::optional<Origin> origin_of(std::string_view url);

// Addresses that a subframe loads without any origin of its own (about:blank,
// srcdoc, data: and blob: documents): the toolkit cannot always tell a
// subframe's navigation from the window's, and these are left to pass.
bool is_frame_local_address(std::string_view url);

// True for http and https addresses, which a subframe may load as well.
bool is_web_address(std::string_view url);

class NavigationPolicy {
 public:
  // `asset_origin` as "scheme://host"; `home` the address the window opens.
  NavigationPolicy(std::string_view asset_origin, std::string_view home);

  // The program sends the window to `url`: its origin becomes the window's
  // own. An address on the asset origin, or without an origin, keeps the
  // one before.
  void follow(std::string_view url);

  // Whether the window may show `url` as its page.
  bool keeps(std::string_view url) const;

 private:
  std::optional<Origin> asset_;
  std::optional<Origin> home_;
};

}  // namespace corvel::shell
