#pragma once
// IUnknown for the double's objects. Each implements one chain of WebView2
// interfaces (ICoreWebView2_4 : ICoreWebView2_3 : ... : IUnknown), so one
// pointer answers every interface of its chain, and only those.

#include "webview2.h"

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <vector>

#include "live_objects.h"
#include "log.h"
#include "text.h"

namespace corvel::webview2_double {

template <class Interface>
class ComObject : public Interface {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (iid != IID_IUnknown && std::ranges::find(chain_, iid) == chain_.end()) {
      // What callers look for and do not find tells which version they expect.
      log_line({{"object", kind_}, {"event", "no_interface"}, {"iid", iid_text(iid)}});
      return E_NOINTERFACE;
    }
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

 protected:
  // Made with one reference, the caller's.
  ComObject(const char* kind, std::initializer_list<IID> chain) : kind_(kind), chain_(chain) {
    object_made(kind_);
  }
  virtual ~ComObject() { object_freed(kind_); }

 private:
  const char* kind_;
  std::vector<IID> chain_;
  std::atomic<ULONG> references_{1};
};

}  // namespace corvel::webview2_double
