#pragma once
// What a web view raises while it navigates, in order, and how its last
// navigation completed.

#include <string>
#include <vector>

#include "test_com.h"

namespace corvel::webview2_double_test {

class NavigationRecorder {
 public:
  explicit NavigationRecorder(ICoreWebView2* view) {
    EventRegistrationToken token;
    view->add_NavigationStarting(
        handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationStartingEventArgs*>(
            IID_ICoreWebView2NavigationStartingEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) {
              events.push_back("NavigationStarting");
              return S_OK;
            })
            .get(),
        &token);
    view->add_SourceChanged(handler<ICoreWebView2SourceChangedEventHandler, ICoreWebView2*,
                                    ICoreWebView2SourceChangedEventArgs*>(
                                IID_ICoreWebView2SourceChangedEventHandler,
                                [this](ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*) {
                                  events.push_back("SourceChanged");
                                  return S_OK;
                                })
                                .get(),
                            &token);
    Owned<ICoreWebView2_2> view2;
    view->QueryInterface(IID_ICoreWebView2_2, reinterpret_cast<void**>(view2.put()));
    view2->add_DOMContentLoaded(
        handler<ICoreWebView2DOMContentLoadedEventHandler, ICoreWebView2*,
                ICoreWebView2DOMContentLoadedEventArgs*>(
            IID_ICoreWebView2DOMContentLoadedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) {
              events.push_back("DOMContentLoaded");
              return S_OK;
            })
            .get(),
        &token);
    view->add_NavigationCompleted(
        handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                ICoreWebView2NavigationCompletedEventArgs*>(
            IID_ICoreWebView2NavigationCompletedEventHandler,
            [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
              events.push_back("NavigationCompleted");
              BOOL ok = FALSE;
              args->get_IsSuccess(&ok);
              args->get_WebErrorStatus(&status);
              success = ok != FALSE;
              ++completed;
              return S_OK;
            })
            .get(),
        &token);
  }

  std::vector<std::string> events;
  int completed = 0;
  bool success = false;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
};

}  // namespace corvel::webview2_double_test
