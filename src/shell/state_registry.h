#pragma once
// Shared objects looked up by type. The first registration of a type wins, so
// a missing entry is always told apart from an entry whose content is empty.

#include <any>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>

namespace corvel::shell {

class StateRegistry {
 public:
  // Returns false, and drops `value`, when T is registered already.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    return entries_.try_emplace(typeid(T), std::move(value)).second;
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(typeid(T));
    if (it == entries_.end()) return nullptr;
    return std::any_cast<std::shared_ptr<T>>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::type_index, std::any> entries_;
};

}  // namespace corvel::shell
