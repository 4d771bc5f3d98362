#pragma once
// The caller's side of COM in the double's tests: handlers made of lambdas,
// and an owning pointer for what the double hands out.

#include <windows.h>

#include <objidl.h>

#include <WebView2.h>

#include <atomic>
#include <functional>
#include <utility>

namespace corvel::webview2_double_test {

template <class Interface, class... Args>
class Callback final : public Interface {
 public:
  Callback(const IID& iid, std::function<HRESULT(Args...)> invoke)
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
  std::atomic<ULONG> references_{1};
};

// Owns one reference.
template <class T>
class Owned {
 public:
  Owned() = default;
  explicit Owned(T* adopted) : p_(adopted) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Owned& operator=(Owned&& other) noexcept {
    reset();
    p_ = std::exchange(other.p_, nullptr);
    return *this;
  }
  ~Owned() { reset(); }

  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  // Lets go of the reference without releasing it.
  T* leak() { return std::exchange(p_, nullptr); }

 private:
  T* p_ = nullptr;
};

// A handler for event or completion `Interface` that runs `invoke`; the
// caller owns the one reference.
template <class Interface, class... Args, class F>
Owned<Interface> handler(const IID& iid, F invoke) {
  return Owned<Interface>(
      new Callback<Interface, Args...>(iid, std::function<HRESULT(Args...)>(std::move(invoke))));
}

// A string WebView2 handed out, freed.
inline std::wstring take(LPWSTR text) {
  std::wstring copy = text ? text : L"";
  CoTaskMemFree(text);
  return copy;
}

}  // namespace corvel::webview2_double_test
