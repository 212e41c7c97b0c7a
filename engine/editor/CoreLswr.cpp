#include "engine/editor/CoreLswr.h"

#include <cmath>
#include <new>
#include <thread>

#include "engine/platform/Thread.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/LogHook.h"

namespace {

// Bounds of the pause between drains, in milliseconds.
constexpr int32_t kMinMs = 1;
constexpr int32_t kMaxMs = 60000;

// millis: the pause in whole milliseconds, reckoned in single precision (0.02 s
// is 20 ms, where a double product of the float 0.02 would truncate to 19).
int32_t millis(float seconds) {
  const float ms = seconds * 1000.0f;
  if (!std::isfinite(ms) || ms < static_cast<float>(kMinMs)) return kMinMs;
  return ms > static_cast<float>(kMaxMs) ? kMaxMs : static_cast<int32_t>(ms);
}

void* contextOf(uint64_t cookie) { return reinterpret_cast<void*>(static_cast<uintptr_t>(cookie)); }

}  // namespace

CoreLswr::CoreLswr(Callback cb, int32_t ms, Sleeper sleeper) : cb_(cb), ms_(ms), sleeper_(std::move(sleeper)) {}

CoreLswr* CoreLswr::make(Callback cb, float seconds, std::unique_ptr<CoreLswr>& out, Sleeper sleeper) {
  out.reset(new CoreLswr(cb, millis(seconds), std::move(sleeper)));
  out->thread_.start();
  return out.get();
}

CoreLswr::~CoreLswr() {
  quit();
  thread_.stop();
  unsub();
  dropped_ += pending_.clear();
}

void CoreLswr::drop(std::unique_ptr<CoreLswr>& w) {
  if (!w) return;
  if (w->tid() != plat::threadId()) {
    w.reset();
    return;
  }
  CoreLswr* p = w.release();
  p->unsub();
  p->quit();
  try {
    std::thread([p] { delete p; }).detach();
  } catch (...) {
    // No thread for the teardown: the worker is left behind rather than
    // destroyed under its own running body.
    logHook("CoreLswr teardown thread could not be created");
  }
}

void CoreLswr::quit() noexcept {
  thread_.quit();
  wake_.set();
}

void CoreLswr::run() {
  for (;;) {
    CoreLevt ev;
    // The drain runs until the queue is empty, quit or not.
    while (pending_.pop(ev)) {
      if (cb_ == nullptr) continue;
      try {
        cb_(contextOf(ev.cookie), ev);
      } catch (...) {
        if (!faulted_.exchange(true)) logHook("CoreLswr callback failed");
      }
    }
    if (sleeper_)
      sleeper_(ms_);
    else
      wake_.wait(ms_);
    if (thread_.quitting()) break;
  }
  dropped_ += pending_.clear();
}

bool CoreLswr::subscribe(void* context, int32_t kind, CorePpwr* source, int32_t id) {
  if (kind < 0 || kind > kKindNote || source == nullptr) return false;
  {
    CoreLock g(lock_);
    sources_.push_back(source);
  }
  CoreLreg reg;
  reg.listener = &pending_;
  reg.cookie = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(context));
  reg.kind = kind;
  reg.target = source;
  reg.key = id;
  source->regln(reg);
  return true;
}

void CoreLswr::unsub() {
  std::vector<CorePpwr*> v;
  {
    CoreLock g(lock_);
    v.swap(sources_);
  }
  for (CorePpwr* s : v) s->rmlsn(&pending_);
}

int32_t lnksub(CoreLswr* worker, void* context, int32_t kind, CorePpwr* source, int32_t id) {
  if (worker == nullptr || !worker->subscribe(context, kind, source, id)) return CorePpwr::kRefused;
  return CorePpwr::kDone;
}
