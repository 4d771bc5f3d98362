#include "app_windows/text_scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fake_shell.h"
#include "platform/text_scale.h"

namespace corvel {
namespace {

using testing::FakeApp;

const std::string kScriptStart = "document.documentElement.style.setProperty('--sys-text-scale','";

struct ScaleCase {
  std::optional<std::uint32_t> percent;
  double factor;
  std::string text;
};

const std::vector<ScaleCase> kScaleCases = {
    {std::nullopt, 1.0, "1"},
    {0, 1.0, "1"},
    {50, 1.0, "1"},
    {99, 1.0, "1"},
    {100, 1.0, "1"},
    {101, 1.01, "1.01"},
    {110, 1.1, "1.1"},
    {125, 1.25, "1.25"},
    {150, 1.5, "1.5"},
    {175, 1.75, "1.75"},
    {200, 2.0, "2"},
    {224, 2.24, "2.24"},
    {225, 2.25, "2.25"},
    {226, 2.25, "2.25"},
    {300, 2.25, "2.25"},
    {0x80000000u, 2.25, "2.25"},
    {std::numeric_limits<std::uint32_t>::max(), 2.25, "2.25"},
};

std::string describe(std::optional<std::uint32_t> percent) {
  return percent ? std::to_string(*percent) : "unreadable";
}

TEST(TextScaleFactor, ClampsThePercentageAndFallsBackToOne) {
  for (const auto& c : kScaleCases) {
    EXPECT_EQ(text_scale_factor(c.percent), c.factor) << describe(c.percent);
    EXPECT_EQ(text_scale_text(text_scale_factor(c.percent)), c.text) << describe(c.percent);
  }
}

// Every factor a percentage can give is written as two decimals would be
// with trailing zeros and point removed, and reads back as the same double.
TEST(TextScaleText, MatchesTwoDecimalsStrippedForEveryPercentage) {
  for (std::uint32_t p = 0; p <= 400; ++p) {
    double factor = text_scale_factor(p);
    char fixed[32];
    std::snprintf(fixed, sizeof fixed, "%.2f", factor);
    std::string expected = fixed;
    expected.erase(expected.find_last_not_of('0') + 1);
    if (expected.back() == '.') expected.pop_back();
    std::string text = text_scale_text(factor);
    EXPECT_EQ(text, expected) << p;
    EXPECT_EQ(std::stod(text), factor) << p;
  }
}

TEST(TextScaleText, NeverUsesAnExponent) {
  EXPECT_EQ(text_scale_text(100000000.0), "100000000");
  EXPECT_EQ(text_scale_text(0.0001), "0.0001");
}

// A window definition that differs from the defaults in its label only.
shell::WindowSettings labelled(std::string label) {
  shell::WindowSettings settings;
  settings.label = std::move(label);
  return settings;
}

struct Fixture {
  std::shared_ptr<FakeApp> app = std::make_shared<FakeApp>();
  std::shared_ptr<testing::FakeWindow> main = app->add_window(labelled("main"));
};

TEST(ApplyTextScale, ZoomsThenPublishesTheProperty) {
  for (const auto& c : kScaleCases) {
    Fixture f;
    apply_text_scale(f.main, c.percent);
    std::vector<std::string> expected = {"main.zoom " + c.text,
                                         "main.eval " + kScriptStart + c.text + "')"};
    EXPECT_EQ(f.app->log.entries(), expected) << describe(c.percent);
  }
}

TEST(ApplyTextScale, WholeScriptIsExact) {
  Fixture f;
  apply_text_scale(f.main, 175);
  ASSERT_EQ(f.app->log.entries().size(), 2u);
  EXPECT_EQ(f.app->log.entries()[1],
            "main.eval document.documentElement.style.setProperty('--sys-text-scale','1.75')");
}

TEST(ApplyTextScale, FailedZoomStillPublishesTheProperty) {
  Fixture f;
  f.main->requests_fail = true;
  apply_text_scale(f.main, 150);
  std::vector<std::string> expected = {"main.zoom 1.5", "main.eval " + kScriptStart + "1.5')"};
  EXPECT_EQ(f.app->log.entries(), expected);
}

TEST(ApplyTextScale, ActsOnTheGivenWindowOnly) {
  Fixture f;
  auto splash = f.app->add_window(labelled("splash"));
  apply_text_scale(splash, 200);
  std::vector<std::string> expected = {"splash.zoom 2", "splash.eval " + kScriptStart + "2')"};
  EXPECT_EQ(f.app->log.entries(), expected);
}

// The system routine applies whatever this machine's setting reads as.
TEST(ApplySystemTextScale, AppliesTheSettingAsReadNow) {
  Fixture f;
  std::string text = text_scale_text(text_scale_factor(platform::read_text_scale_percent()));
  apply_system_text_scale(f.main);
  std::vector<std::string> expected = {"main.zoom " + text,
                                       "main.eval " + kScriptStart + text + "')"};
  EXPECT_EQ(f.app->log.entries(), expected);
}

}  // namespace
}  // namespace corvel
