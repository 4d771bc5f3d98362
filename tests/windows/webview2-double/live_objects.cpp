#include "live_objects.h"

#include <map>
#include <mutex>
#include <string>

namespace corvel::webview2_double {
namespace {

struct Counts {
  std::mutex lock;
  std::map<std::string, long> live;
};

// Never freed: read while the DLL is being unloaded.
Counts& counts() {
  static Counts* counts = new Counts;
  return *counts;
}

void change(const char* kind, long by) {
  std::lock_guard hold(counts().lock);
  counts().live[kind] += by;
}

}  // namespace

void object_made(const char* kind) {
  change(kind, 1);
}

void object_freed(const char* kind) {
  change(kind, -1);
}

Json live_objects() {
  std::lock_guard hold(counts().lock);
  Json live = Json::object();
  for (const auto& [kind, count] : counts().live) live[kind] = count;
  return live;
}

}  // namespace corvel::webview2_double
