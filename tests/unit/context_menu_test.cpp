#include "shell/context_menu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvel::shell {
namespace {

using enum MenuItem;
constexpr std::size_t shell_item = MenuEntry::added;

struct MenuCase {
  std::string what;
  std::vector<MenuItem> engine;
  bool on_link;
  std::vector<MenuEntry> shown;
};

// The engines' menus as they come (WebKitGTK's order, WebView2's is alike).
TEST(ApplicationMenu, KeepsWhatEditsAndCopiesAndDropsTheBrowsersItems) {
  const std::vector<MenuCase> cases = {
      {"empty page", {other, other, other, other}, false, {}},
      {"empty page with inspector", {other, other, other, separator, other}, false, {}},
      {"selection", {copy, separator, other}, false, {{copy, 0}}},
      {"editable field",
       {cut, copy, paste, other, separator, select_all, separator, other, other},
       false,
       {{cut, 0}, {copy, 1}, {paste, 2}, {separator, shell_item}, {select_all, 5}}},
      {"link",
       {other, other, other, copy_link},
       true,
       {{open_in_browser, shell_item}, {separator, shell_item}, {copy_link, 3}}},
      {"image in a link",
       {other, other, other, copy_link, separator, other, other, copy_image, other},
       true,
       {{open_in_browser, shell_item},
        {separator, shell_item},
        {copy_link, 3},
        {separator, shell_item},
        {copy_image, 7}}},
      {"link with nothing else kept",
       {other, separator, other},
       true,
       {{open_in_browser, shell_item}}},
      {"misspelt word",
       {spelling, spelling, separator, spelling, separator, cut, copy, paste},
       false,
       {{spelling, 0},
        {spelling, 1},
        {separator, shell_item},
        {spelling, 3},
        {separator, shell_item},
        {cut, 5},
        {copy, 6},
        {paste, 7}}},
      {"separators around removed groups",
       {separator, other, separator, separator, copy, separator},
       false,
       {{copy, 4}}},
      {"an engine item of the shell's kind is not taken twice",
       {open_in_browser, copy},
       false,
       {{copy, 1}}},
  };
  for (const auto& c : cases) EXPECT_EQ(application_menu(c.engine, c.on_link), c.shown) << c.what;
}

TEST(ApplicationMenu, NamesWebView2ItemsByTheirUnlocalisedNames) {
  const std::vector<std::pair<std::string, MenuItem>> cases = {
      {"cut", cut},
      {"copy", copy},
      {"paste", paste},
      {"selectAll", select_all},
      {"copyLinkLocation", copy_link},
      {"copyLink", copy_link},
      {"copyImage", copy_image},
      {"spellCheck", spelling},
      {"back", other},
      {"forward", other},
      {"reload", other},
      {"saveAs", other},
      {"print", other},
      {"share", other},
      {"createQrCode", other},
      {"inspectElement", other},
      {"viewPageSource", other},
      {"openLinkInNewWindow", other},
      {"saveLinkAs", other},
      {"copyImageLocation", other},
      {"saveImageAs", other},
      {"emoji", other},
      {"undo", other},
      {"pasteAndMatchStyle", other},
      {"Copy", other},  // names are exact: a label is no name
      {"", other},
  };
  for (const auto& [name, item] : cases) EXPECT_EQ(webview2_menu_item(name, false), item) << name;
  EXPECT_EQ(webview2_menu_item("other", true), separator);
}

TEST(ApplicationMenu, OffersTheBrowserForWebAndMailAddressesOnly) {
  for (std::string link :
       {"http://example.test/", "HTTPS://example.test/a", "mailto:a@example.test"})
    EXPECT_TRUE(opens_in_browser(link)) << link;
  for (std::string link : {"javascript:void(0)", "file:///etc/passwd", "http://",
                           "ftp://example.test/", "", "data:text/html,x"})
    EXPECT_FALSE(opens_in_browser(link)) << link;
}

TEST(ApplicationMenu, LabelsTheItemsTheShellNamesAndLeavesSuggestionsToTheEngine) {
  MenuLabels labels{"剪下", "複製", "貼上", "全選", "複製連結網址", "在瀏覽器中開啟", "複製圖片"};
  EXPECT_EQ(label_of(labels, cut), "剪下");
  EXPECT_EQ(label_of(labels, copy), "複製");
  EXPECT_EQ(label_of(labels, paste), "貼上");
  EXPECT_EQ(label_of(labels, select_all), "全選");
  EXPECT_EQ(label_of(labels, copy_link), "複製連結網址");
  EXPECT_EQ(label_of(labels, open_in_browser), "在瀏覽器中開啟");
  EXPECT_EQ(label_of(labels, copy_image), "複製圖片");
  EXPECT_EQ(label_of(labels, spelling), "");
  EXPECT_EQ(label_of(labels, other), "");
}

}  // namespace
}  // namespace corvel::shell
