// A backend of the last run leaves its closed connections in TIME_WAIT on its
// port. Servers set SO_REUSEADDR, so the next backend can listen there: the
// port test must count such a port as free, and still count a live
// listener's port as busy.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../unit/loopback.h"
#include "backend/port.h"

namespace corvel {
namespace {

// A listening socket as servers make them: with SO_REUSEADDR.
platform::Socket server_listener(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return {};
  }
  return platform::Socket(static_cast<std::uintptr_t>(fd));
}

// The server ends the connection first, as the backend does after each
// answer, then goes away: its side lingers in TIME_WAIT on the port.
void leave_closed_connection_on(std::uint16_t port) {
  auto listener = server_listener(port);
  ASSERT_TRUE(listener.is_open());
  auto client = platform::connect_loopback(port);
  ASSERT_TRUE(client) << client.error().message;
  auto served = platform::accept_connection(listener);
  ASSERT_TRUE(served) << served.error().message;
  served->close();
  EXPECT_EQ(test::read_all(*client), "");  // the server's close arrived
}

TEST(ChoosePortReuse, PortHeldOnlyByClosedConnectionsIsFree) {
  auto base = test::free_port_block(2);
  ASSERT_TRUE(base);
  leave_closed_connection_on(*base);
  // Without the address-reuse option the port would be busy: the leftovers are there.
  EXPECT_FALSE(platform::listen_loopback(*base)) << "no TIME_WAIT left behind";
  EXPECT_EQ(choose_port(*base), *base);
  EXPECT_TRUE(server_listener(*base).is_open()) << "a server cannot listen on the chosen port";
}

TEST(ChoosePortReuse, LiveListenerWithAddressReuseStaysBusy) {
  auto base = test::free_port_block(2);
  ASSERT_TRUE(base);
  auto listener = server_listener(*base);
  ASSERT_TRUE(listener.is_open());
  EXPECT_EQ(choose_port(*base), *base + 1);
}

}  // namespace
}  // namespace corvel
