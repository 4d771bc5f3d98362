// ContextMenuRequested as the runtime raises it: the browser's menu for what
// is under the pointer, the host's handler that changes it, and what is left
// to show, which the log tells.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "double_harness.h"
#include "navigation_recorder.h"
#include "test_com.h"

namespace corvel::webview2_double_test {
namespace {

using Edit = std::function<void(ICoreWebView2Environment9*,
                                ICoreWebView2ContextMenuRequestedEventArgs*, int& selected)>;

struct MenuCase {
  const char* what;
  Json command;
  Edit edit;                       // null: no handler at all
  std::vector<std::string> shown;  // names; empty: no menu shown
};

std::wstring name_at(ICoreWebView2ContextMenuItemCollection* items, UINT32 i) {
  Owned<ICoreWebView2ContextMenuItem> item;
  items->GetValueAtIndex(i, item.put());
  LPWSTR name = nullptr;
  item->get_Name(&name);
  return take(name);
}

// Removes every item but those named `kept`.
Edit keep_only(std::vector<std::wstring> kept) {
  return
      [kept](ICoreWebView2Environment9*, ICoreWebView2ContextMenuRequestedEventArgs* args, int&) {
        Owned<ICoreWebView2ContextMenuItemCollection> items;
        args->get_MenuItems(items.put());
        UINT32 count = 0;
        items->get_Count(&count);
        for (UINT32 i = count; i-- > 0;)
          if (std::find(kept.begin(), kept.end(), name_at(items.get(), i)) == kept.end())
            items->RemoveValueAtIndex(i);
      };
}

const MenuCase menu_cases[] = {
    {"a page's menu, untouched",
     {{"target", "page"}},
     nullptr,
     {"back", "forward", "reload", "other", "saveAs", "print", "share", "webCapture", "other",
      "inspectElement"}},
    {"an editable field's, filtered by name",
     {{"target", "editable"}},
     keep_only({L"cut", L"copy", L"paste", L"selectAll"}),
     {"cut", "copy", "paste", "selectAll"}},
    {"a misspelt word's suggestions come first",
     {{"target", "editable"}, {"misspelt", true}},
     keep_only({L"spellCheck", L"paste"}),
     {"spellCheck", "spellCheck", "spellCheck", "paste"}},
    {"everything removed: nothing shown", {{"target", "page"}}, keep_only({}), {}},
    {"handled by the host: the browser shows nothing",
     {{"target", "selection"}},
     [](ICoreWebView2Environment9*, ICoreWebView2ContextMenuRequestedEventArgs* args, int&) {
       args->put_Handled(TRUE);
     },
     {}},
    {"a link's, with an item of the host's that the user picks",
     {{"target", "link"}, {"link", "https://example.test/"}, {"select", "Open elsewhere"}},
     [](ICoreWebView2Environment9* environment, ICoreWebView2ContextMenuRequestedEventArgs* args,
        int& selected) {
       keep_only({L"copyLinkLocation"})(environment, args, selected);
       Owned<ICoreWebView2ContextMenuTarget> target;
       args->get_ContextMenuTarget(target.put());
       BOOL has_link = FALSE;
       target->get_HasLinkUri(&has_link);
       LPWSTR link = nullptr;
       target->get_LinkUri(&link);
       EXPECT_TRUE(has_link);
       EXPECT_EQ(take(link), L"https://example.test/");
       Owned<ICoreWebView2ContextMenuItem> item;
       ASSERT_EQ(
           environment->CreateContextMenuItem(
               L"Open elsewhere", nullptr, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND_COMMAND, item.put()),
           S_OK);
       EventRegistrationToken token;
       item->add_CustomItemSelected(
           handler<ICoreWebView2CustomItemSelectedEventHandler, ICoreWebView2ContextMenuItem*,
                   IUnknown*>(
               IID_ICoreWebView2CustomItemSelectedEventHandler,
               [&selected](ICoreWebView2ContextMenuItem*, IUnknown*) { return ++selected, S_OK; })
               .get(),
           &token);
       Owned<ICoreWebView2ContextMenuItemCollection> items;
       args->get_MenuItems(items.put());
       items->InsertValueAtIndex(0, item.get());
     },
     {"custom", "copyLinkLocation"}},
};

TEST(ContextMenu, TheBrowsersMenuGoesThroughTheHostsHandlerAndWhatIsLeftIsShown) {
  for (const auto& c : menu_cases) {
    SCOPED_TRACE(c.what);
    DoubleHarness harness;
    auto environment = harness.environment();
    auto controller = harness.controller(environment.get());
    auto view = harness.web_view(controller.get());
    NavigationRecorder recorder(view.get());
    view->Navigate(L"about:blank");
    ASSERT_TRUE(harness.pump_until([&] { return recorder.completed > 0; }));
    Owned<ICoreWebView2_11> view11;
    ASSERT_EQ(view->QueryInterface(IID_ICoreWebView2_11, reinterpret_cast<void**>(view11.put())),
              S_OK);
    Owned<ICoreWebView2Environment9> environment9;
    ASSERT_EQ(environment->QueryInterface(IID_ICoreWebView2Environment9,
                                          reinterpret_cast<void**>(environment9.put())),
              S_OK);
    int raised = 0;
    int selected = 0;
    if (c.edit) {
      EventRegistrationToken token;
      view11->add_ContextMenuRequested(
          handler<ICoreWebView2ContextMenuRequestedEventHandler, ICoreWebView2*,
                  ICoreWebView2ContextMenuRequestedEventArgs*>(
              IID_ICoreWebView2ContextMenuRequestedEventHandler,
              [&](ICoreWebView2*, ICoreWebView2ContextMenuRequestedEventArgs* args) {
                ++raised;
                c.edit(environment9.get(), args, selected);
                return S_OK;
              })
              .get(),
          &token);
    }
    Json command = c.command;
    command["op"] = "context_menu";
    command["view"] = "about:";
    harness.append_command(command);
    ASSERT_TRUE(harness.pump_until(
        [&] { return !harness.log_where("event", "context_menu_shown").empty(); }));
    EXPECT_EQ(raised, c.edit ? 1 : 0);
    const Json shown = harness.log_where("event", "context_menu_shown").front();
    EXPECT_EQ(shown["shown"], !c.shown.empty()) << shown.dump();
    std::vector<std::string> names;
    if (shown["shown"] == true)
      for (const auto& item : shown["items"]) names.push_back(item["name"]);
    EXPECT_EQ(names, c.shown) << shown.dump();
    const bool picks = c.command.contains("select");
    EXPECT_EQ(selected, picks ? 1 : 0);
    EXPECT_TRUE(harness.log_where("event", "violation").empty());
  }
}

}  // namespace
}  // namespace corvel::webview2_double_test
