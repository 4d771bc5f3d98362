#include "backend/stop.h"

#include <gtest/gtest.h>

#include <memory>

#include "backend/backend_state.h"
#include "fake_shell.h"

namespace corvel {
namespace {

// Stops that find no backend: nothing is killed, nothing is registered, no
// window is touched.
class StopWithoutBackend : public ::testing::Test {
 protected:
  std::shared_ptr<testing::FakeApp> app = std::make_shared<testing::FakeApp>();
  int kills = 0;
  TreeKill counting = [this](platform::ChildProcess&) {
    ++kills;
    return true;
  };
};

TEST_F(StopWithoutBackend, NothingRegisteredReturnsAndRegistersNothing) {
  stop_backend_using(app, counting);
  stop_backend(app);

  EXPECT_EQ(kills, 0);
  EXPECT_EQ(app->state().try_get<BackendState>(), nullptr);
  EXPECT_TRUE(app->log.entries().empty());
}

TEST_F(StopWithoutBackend, EmptySlotReturnsWithoutKilling) {
  auto state = std::make_shared<BackendState>();
  ASSERT_TRUE(app->state().manage(state));

  stop_backend_using(app, counting);
  stop_backend(app);

  EXPECT_EQ(kills, 0);
  EXPECT_EQ(app->state().try_get<BackendState>(), state);
  EXPECT_FALSE(state->slot.has_value());
  // The slot's lock is free again.
  EXPECT_TRUE(state->lock.try_lock());
  state->lock.unlock();
  EXPECT_TRUE(app->log.entries().empty());
}

}  // namespace
}  // namespace corvel
