#include "backend/stop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "backend/backend_state.h"
#include "fake_shell.h"
#include "run_together.h"
#include "support/backend_tree.h"
#include "support/temp_folder.h"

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
  // The record's lock is free again.
  EXPECT_TRUE(state->lock.try_lock());
  state->lock.unlock();
  EXPECT_TRUE(app->log.entries().empty());
}

// The stop's contract with a real backend of this system (see
// tests/support/backend_tree.h): the backend and what it started end, once,
// however many stop at once, and the record is released even when the
// backend had already ended by itself.
class StopContract : public ::testing::Test {
 protected:
  // Launches the tree, registers it as the backend and watches its processes.
  void start_tree() {
    auto tree = test::launch_backend_tree(folder_.path());
    ASSERT_TRUE(tree) << tree.error().message;
    backend_ = std::make_unique<test::ProcessWatch>(tree->backend.id());
    EXPECT_EQ(tree->reported_id, tree->backend.id());
    for (auto pid : tree->descendants)
      descendants_.push_back(std::make_unique<test::ProcessWatch>(pid));
    state_->slot.emplace(std::move(tree->backend));
    ASSERT_TRUE(app_->state().manage(state_));
    EXPECT_FALSE(backend_->ended());
    for (const auto& d : descendants_) EXPECT_FALSE(d->ended()) << d->pid();
  }

  // Killed processes end a moment after the kill: waits (boundedly) for each.
  void expect_descendants_ended() {
    for (const auto& d : descendants_) EXPECT_TRUE(d->ended(std::chrono::seconds(10))) << d->pid();
  }

  // Whatever a failed test left running must not outlive it.
  void TearDown() override {
    for (const auto& d : descendants_) d->end();
    if (backend_) backend_->end();
  }

  test::TempFolder folder_{"corvel stop "};
  std::shared_ptr<testing::FakeApp> app_ = std::make_shared<testing::FakeApp>();
  std::shared_ptr<BackendState> state_ = std::make_shared<BackendState>();
  std::unique_ptr<test::ProcessWatch> backend_;
  std::vector<std::unique_ptr<test::ProcessWatch>> descendants_;
};

TEST_F(StopContract, EndsTheBackendAndAllItsDescendants) {
  ASSERT_NO_FATAL_FAILURE(start_tree());

  stop_backend(app_);

  EXPECT_FALSE(state_->slot.has_value());
  // The backend itself has been reaped, not left as a zombie.
  EXPECT_TRUE(backend_->released());
  expect_descendants_ended();
  EXPECT_TRUE(app_->log.entries().empty());
}

TEST_F(StopContract, KillsOnceAcrossCallsAndThreads) {
  ASSERT_NO_FATAL_FAILURE(start_tree());
  std::atomic<int> kills = 0;
  std::atomic<int> returned_while_running = 0;
  TreeKill counting = [&](platform::ChildProcess& child) {
    ++kills;
    return child.kill_tree().ended;
  };

  auto caller = [&] {
    stop_backend_using(app_, counting);
    // Whichever call returns, the tree has been ended by then.
    if (!backend_->released()) ++returned_while_running;
  };
  testing::run_together(2, caller, std::chrono::seconds(60), "two concurrent stops");
  stop_backend_using(app_, counting);

  EXPECT_EQ(kills, 1);
  EXPECT_EQ(returned_while_running, 0);
  EXPECT_FALSE(state_->slot.has_value());
  expect_descendants_ended();
}

TEST_F(StopContract, BackendThatAlreadyEndedIsStillReleased) {
  auto child = test::launch_ended_backend(folder_.path());
  ASSERT_TRUE(child) << child.error().message;
  backend_ = std::make_unique<test::ProcessWatch>(child->id());
  state_->slot.emplace(std::move(*child));
  ASSERT_TRUE(app_->state().manage(state_));

  int kills = 0;
  stop_backend_using(app_, [&](platform::ChildProcess& c) {
    ++kills;
    return c.kill_tree().ended;
  });

  EXPECT_EQ(kills, 1);
  EXPECT_FALSE(state_->slot.has_value());
  EXPECT_TRUE(backend_->released());
}

}  // namespace
}  // namespace corvel
