#include "engine/skin/CoreSklc.h"

#include <map>
#include <mutex>
#include <new>

namespace {
struct Cache {
  std::mutex lock;
  std::map<std::string, std::weak_ptr<const CoreSkly>> layouts;
};

// The process's cache, made at first use in storage of its own and never
// destroyed: a layout let go while the process ends (a model held by a
// thread still running) still finds it. It holds heap memory only while
// layouts live, so a library unloaded once its instances are gone leaves
// nothing behind.
Cache& cache() {
  alignas(Cache) static unsigned char storage[sizeof(Cache)];
  static Cache* c = new (storage) Cache();
  return *c;
}

// sweep: drops the entries whose layout no model holds any more.
void sweep(Cache& c) {
  for (auto it = c.layouts.begin(); it != c.layouts.end();) {
    if (it->second.expired())
      it = c.layouts.erase(it);
    else
      ++it;
  }
}

// The last release of a cached layout: its entry leaves the cache (with
// any other expired one), then the layout is freed outside the lock.
void release(const CoreSkly* layout) {
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> g(c.lock);
    sweep(c);
  }
  delete layout;
}
}  // namespace

std::shared_ptr<const CoreSkly> CoreSklc::share(const std::string& key, std::unique_ptr<CoreSkly> made) {
  // The handle is made before the lock is taken: a handle let go (this one
  // unused, or one a failure drops) takes the lock in its release.
  std::shared_ptr<const CoreSkly> mine(made.release(), release);
  std::shared_ptr<const CoreSkly> held;
  Cache& c = cache();
  {
    std::lock_guard<std::mutex> g(c.lock);
    auto it = c.layouts.find(key);
    if (it != c.layouts.end()) held = it->second.lock();
    if (!held) {
      held = mine;
      if (it != c.layouts.end())
        it->second = held;
      else
        c.layouts.emplace(key, held);
    }
  }
  return held;  // an unused `mine` is released after the lock
}

int32_t CoreSklc::live() {
  Cache& c = cache();
  std::lock_guard<std::mutex> g(c.lock);
  int32_t n = 0;
  for (const auto& e : c.layouts)
    if (!e.second.expired()) ++n;
  return n;
}
