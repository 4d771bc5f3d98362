#pragma once
// An owning COM pointer: what the double holds of its own objects and of the
// handlers its callers hand it.

#include <utility>

namespace corvel::webview2_double {

template <class T>
class Ref {
 public:
  Ref() = default;
  // Shares `p`: takes a reference of its own.
  Ref(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  Ref(const Ref& other) : Ref(other.p_) {}
  Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~Ref() {
    if (p_) p_->Release();
  }

  // Takes over the reference the caller holds on `p`.
  static Ref adopt(T* p) {
    Ref taken;
    taken.p_ = p;
    return taken;
  }

  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Hands the caller a reference of its own, as a COM out-parameter does.
  T* copy_out() const {
    if (p_) p_->AddRef();
    return p_;
  }

 private:
  T* p_ = nullptr;
};

}  // namespace corvel::webview2_double
