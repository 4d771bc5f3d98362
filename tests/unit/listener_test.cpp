// The system's word on who listens on a port, judged against a real
// backend's process tree.

#include "platform/listener.h"
#include "loopback.h"

#include <gtest/gtest.h>

#include <chrono>

#include "backend/listener_check.h"
#include "backend/probe.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "support/stand_ins.h"

namespace corvel {
namespace {

using namespace std::chrono_literals;

// Below the ephemeral range, where no outgoing connection takes it first.
Result<std::uint16_t> free_port() {
  auto port = test::free_port_block(1);
  return port ? Result<std::uint16_t>(*port) : fail("no free port");
}

class Listeners : public ::testing::Test {
 protected:
  void SetUp() override {
    auto port = free_port();
    ASSERT_TRUE(port) << port.error().message;
    port_ = *port;
    auto child = test::start_standin_backend(port_);
    ASSERT_TRUE(child) << child.error().message;
    backend_.emplace(std::move(*child));
    ASSERT_EQ(wait_until_ready(port_, {.limit = 20s, .pause = 20ms}), Readiness::ready);
  }
  void TearDown() override {
    if (backend_) {
      backend_->kill_tree();
      backend_->wait_for_exit(5s);
    }
  }

  std::uint16_t port_ = 0;
  std::optional<platform::ChildProcess> backend_;
};

TEST_F(Listeners, TheBackendsOwnSocketIsFoundAndJudgedOurs) {
  const auto tree = backend_->tree_ids();
  ASSERT_FALSE(tree.empty());
  auto listeners = platform::loopback_listeners(port_, tree);
  ASSERT_TRUE(listeners) << listeners.error().message;
  ASSERT_EQ(listeners->size(), 1u);
  if (!listeners->front().pid) {
    EXPECT_EQ(judge_listeners(*listeners, tree).kind, ListenerVerdict::unknown);
    GTEST_SKIP() << "this system names no holder of a listening socket (Wine)";
  }
  EXPECT_EQ(listeners->front().pid, backend_->id());
  EXPECT_NE(listeners->front().program.find("velkin-backend"), std::string::npos);
  EXPECT_EQ(judge_listeners(*listeners, tree).kind, ListenerVerdict::ours);
  // For anyone else's backend the same socket is a stranger's, named.
  const auto verdict = judge_listeners(*listeners, {backend_->id() + 1});
  EXPECT_EQ(verdict.kind, ListenerVerdict::foreign);
  EXPECT_NE(verdict.detail.find("velkin-backend"), std::string::npos) << verdict.detail;
}

// This test program is the stranger on a port of its own.
TEST_F(Listeners, AnotherProgramsSocketIsJudgedForeign) {
  auto own = platform::listen_loopback(0);
  ASSERT_TRUE(own);
  auto port = platform::local_port(*own);
  ASSERT_TRUE(port);
  auto listeners = platform::loopback_listeners(*port, backend_->tree_ids());
  ASSERT_TRUE(listeners) << listeners.error().message;
  ASSERT_EQ(listeners->size(), 1u);
  if (!listeners->front().pid)
    GTEST_SKIP() << "this system names no holder of a listening socket (Wine)";
  EXPECT_NE(*listeners->front().pid, backend_->id());
  EXPECT_EQ(judge_listeners(*listeners, backend_->tree_ids()).kind, ListenerVerdict::foreign);
}

TEST_F(Listeners, APortNobodyListensOnHasNoListeners) {
  auto port = free_port();
  ASSERT_TRUE(port);
  auto listeners = platform::loopback_listeners(*port, backend_->tree_ids());
  ASSERT_TRUE(listeners) << listeners.error().message;
  EXPECT_TRUE(listeners->empty());
}

}  // namespace
}  // namespace corvel
