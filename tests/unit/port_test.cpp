#include "backend/port.h"

#include <gtest/gtest.h>

#include "loopback.h"

namespace corvel {
namespace {

using test::BusyPorts;
using test::port_is_free;

// A port the system assigned: free, and outside the searched range.
void expect_system_assigned(std::uint16_t port, unsigned first, unsigned last) {
  EXPECT_TRUE(port < first || port > last) << port;
  EXPECT_GE(port, 1024) << "a wrapped-around search would land here";
  EXPECT_TRUE(port_is_free(port)) << "the test socket must not stay open";
}

TEST(ChoosePort, FreePreferredPortIsUsedAndNotHeld) {
  auto base = test::free_port_block(4);
  ASSERT_TRUE(base);
  EXPECT_EQ(choose_port(*base), *base);
  EXPECT_TRUE(port_is_free(*base));
}

TEST(ChoosePort, SkipsBusyPortsInAscendingOrder) {
  auto base = test::free_port_block(4);
  ASSERT_TRUE(base);
  BusyPorts busy(*base, 3);
  EXPECT_EQ(choose_port(*base), *base + 3);
}

TEST(ChoosePort, TakesTheFirstFreePortNotTheLast) {
  auto base = test::free_port_block(4);
  ASSERT_TRUE(base);
  BusyPorts first(*base, 1);
  BusyPorts third(*base + 2, 1);
  EXPECT_EQ(choose_port(*base), *base + 1);
}

TEST(ChoosePort, WithoutPreferenceSearches8710To8760Inclusive) {
  if (!port_is_free(8760)) GTEST_SKIP() << "port 8760 is in use on this machine";
  BusyPorts busy(8710, 50);
  if (!busy.all_held()) GTEST_SKIP() << "ports of 8710..8759 are in use on this machine";
  EXPECT_EQ(choose_port(std::nullopt), 8760);
}

TEST(ChoosePort, FiftyOnePortsBusyGivesASystemAssignedPort) {
  BusyPorts busy(8710, 51);
  if (!busy.all_held()) GTEST_SKIP() << "ports of 8710..8760 are in use on this machine";
  expect_system_assigned(choose_port(std::nullopt), 8710, 8760);
}

TEST(ChoosePort, RangeIsCutAt65535) {
  if (!port_is_free(65535)) GTEST_SKIP() << "port 65535 is in use on this machine";
  BusyPorts busy(65530, 5);
  EXPECT_EQ(choose_port(65530), 65535);
}

TEST(ChoosePort, SixPortsFrom65530BusyGivesASystemAssignedPort) {
  BusyPorts busy(65530, 6);
  expect_system_assigned(choose_port(65530), 65530, 65535);
}

TEST(ChoosePort, Port65535AloneBusyGivesASystemAssignedPort) {
  BusyPorts busy(65535, 1);
  expect_system_assigned(choose_port(65535), 65535, 65535);
}

}  // namespace
}  // namespace corvel
