// Win32 sockets: kept out of child processes, and the receive wait.

#include <windows.h>
#include <winsock2.h>

#include <gtest/gtest.h>

#include "platform/socket.h"

namespace corvel::platform {
namespace {

using namespace std::chrono_literals;

// Checks the loopback socket wrappers over real connections, with both ends held by the test's own
// process. Each case listens on port 0, so the system picks a free port, and local_port reads it
// back for the client or the second listener. Inheritance is read from the handle's own flags in
// the system, not from anything the wrapper reports.
bool inheritable(const Socket& socket) {
  DWORD flags = 0;
  EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket.native()), &flags));
  return flags & HANDLE_FLAG_INHERIT;
}

TEST(Win32Socket, NoSocketIsInheritedByChildProcesses) {
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  auto port = local_port(*listener);
  ASSERT_TRUE(port);
  auto client = connect_loopback(*port);
  ASSERT_TRUE(client);
  auto server = accept_connection(*listener);
  ASSERT_TRUE(server);
  EXPECT_FALSE(inheritable(*listener));
  EXPECT_FALSE(inheritable(*client));
  EXPECT_FALSE(inheritable(*server));
}

TEST(Win32Socket, ReceiveWaitEndsWithTheTimeOutError) {
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  // The connection completes in the listener's backlog without an accept. Nothing ever sends to
  // this client, so the receive can only run out its 50 ms.
  auto client = connect_loopback(*local_port(*listener));
  ASSERT_TRUE(client);
  char buffer[16];
  auto received = receive_some(*client, buffer, 50ms);
  ASSERT_FALSE(received);
  EXPECT_NE(received.error().message.find(" (os error 10060)"), std::string::npos)
      << received.error().message;
}

TEST(Win32Socket, ClosedPeerReadsAsZeroAndDataArrives) {
  auto listener = listen_loopback(0);
  ASSERT_TRUE(listener);
  auto client = connect_loopback(*local_port(*listener));
  ASSERT_TRUE(client);
  auto server = accept_connection(*listener);
  ASSERT_TRUE(server);
  ASSERT_EQ(send_some(*server, "hi"), 2u);
  // Closing comes after the send, so the two bytes still arrive first; only the next receive
  // reports the end as 0.
  server->close();
  char buffer[16];
  EXPECT_EQ(receive_some(*client, buffer, 5s), 2u);
  EXPECT_EQ(receive_some(*client, buffer, 5s), 0u);
}

TEST(Win32Socket, ABoundPortIsBusyForASecondListener) {
  auto first = listen_loopback(0);
  ASSERT_TRUE(first);
  auto second = listen_loopback(*local_port(*first));
  EXPECT_FALSE(second);
}

}  // namespace
}  // namespace corvel::platform
