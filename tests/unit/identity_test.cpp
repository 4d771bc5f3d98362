// The identity is set in one place; the facts that other parts derive from it
// must hold together for any value it is given.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "identity.h"
#include "platform/folders.h"

namespace {

namespace identity = corvel::identity;

std::vector<std::string_view> labels(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t dot = text.find('.', start);
    parts.push_back(text.substr(start, dot - start));
    if (dot == text.npos) return parts;
    start = dot + 1;
  }
}

// The identifier names folders and kernel objects, so it keeps to characters
// that are safe in both on every system.
TEST(Identity, IdentifierIsReverseDomainOfPlainLabels) {
  auto parts = labels(identity::identifier);
  ASSERT_GE(parts.size(), 3u);
  for (std::string_view label : parts) {
    EXPECT_FALSE(label.empty()) << identity::identifier;
    for (char c : label)
      EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
          << identity::identifier;
  }
}

TEST(Identity, CompanyIsTheIdentifiersSecondLabel) {
  auto parts = labels(identity::identifier);
  ASSERT_GE(parts.size(), 2u);
  EXPECT_EQ(parts[1], identity::company);
}

// The version resource is built from the numbers, the package from the text.
TEST(Identity, VersionTextIsTheThreeNumbers) {
  EXPECT_EQ(identity::version, std::to_string(identity::version_major) + "." +
                                   std::to_string(identity::version_minor) + "." +
                                   std::to_string(identity::version_patch));
  for (int part : {identity::version_major, identity::version_minor, identity::version_patch}) {
    EXPECT_GE(part, 0);
    EXPECT_LE(part, 0xFFFF);  // one WORD of the fixed version
  }
}

TEST(Identity, ExecutableNameIsABareFileName) {
  std::string_view name = identity::executable_name;
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(name.find_first_of("/\\:.*?\"<>| "), name.npos) << name;
}

TEST(Identity, PerUserFoldersAreNamedAfterTheIdentifier) {
  auto config = corvel::platform::config_dir(identity::identifier);
  auto data = corvel::platform::local_data_dir(identity::identifier);
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_TRUE(data) << data.error().message;
  EXPECT_EQ(config->filename().string(), identity::identifier);
  EXPECT_EQ(data->filename().string(), identity::identifier);
  EXPECT_NE(*config, *data);
}

}  // namespace
