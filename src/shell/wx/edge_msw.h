#pragma once
// What the Windows half of the window shell does with WebView2 directly,
// where wx does not reach.

#include <windows.h>

#include <WebView2.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <wx/webview.h>

namespace corvel::shell::wx {

// `object` as interface T (a reference the caller releases), or null when the
// runtime has no such interface or there is no object.
template <class T>
T* query(IUnknown* object, const IID& iid) {
  T* result = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, reinterpret_cast<void**>(&result))))
    return nullptr;
  return result;
}

// Serves the shell's asset origin in `view`; before its first navigation.
void serve_assets(ICoreWebView2* view);

// Runs `ready` with the view's WebView2 object once the browser has made it,
// before the view loads its first page. For views made by new_web_view, before
// it has made them ready.
void when_edge_ready(wxWebView& view, std::function<void(ICoreWebView2*)> ready);

// Has every document of `view` run `script` before its own scripts. The
// browser confirms it asynchronously; the view's first page, and a page a
// standby view is given, wait for that confirmation. Loop thread only.
void add_document_script(wxWebView& view, ICoreWebView2* native, const std::wstring& script);

// The page's own background colour that `frame` shows until its web view has
// drawn, where it was given one (FirstPaint::show_page_colour_first).
std::optional<wxColour> page_colour_of(const wxWindow* frame);

// Tells the user that the WebView2 runtime is missing; returns when the
// dialog is closed.
void show_missing_runtime_dialog();

// A COM reference given up when it goes out of scope.
template <class T>
struct Released {
  T* p = nullptr;
  Released() = default;
  Released(const Released&) = delete;
  Released& operator=(const Released&) = delete;
  ~Released() {
    if (p) p->Release();
  }
};

// A WebView2 completion or event handler that runs `invoke`.
template <class Interface, class... Args>
class EdgeHandler final : public Interface {
 public:
  EdgeHandler(const IID& iid, std::function<HRESULT(Args...)> invoke)
      : iid_(iid), invoke_(std::move(invoke)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != iid_) {
      *out = nullptr;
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
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return invoke_(args...); }

 private:
  IID iid_;
  std::function<HRESULT(Args...)> invoke_;
  ULONG references_ = 1;
};

}  // namespace corvel::shell::wx
