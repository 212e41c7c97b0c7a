#pragma once
// CoreLswr: the link worker, the editor's receiving end of the effect's
// message interface. It is registered at one or more interfaces under link
// keys (`lnksub`); their notifications and posted values are queued to it,
// and its own thread hands each event, in arrival order and one at a time,
// to its callback with the registration's context. It drains its queue,
// then sleeps for its interval; after quit, events still queued are dropped
// without a callback, while a drain under way runs to its end.
//
// The worker must not be destroyed on its own thread (the destructor joins
// it): `drop` moves such a teardown to a thread of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/platform/Event.h"
#include "engine/plugin/CoreLevt.h"
#include "engine/plugin/CoreLque.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThmb.h"

class CorePpwr;

class CoreLswr {
 public:
  // Callback: one event with the context its registration carries.
  using Callback = void (*)(void* context, const CoreLevt& ev);
  // Sleeper: the pause between drains (tests replace it; by default the
  // worker waits the interval, ended early by quit).
  using Sleeper = std::function<void(int32_t ms)>;
  // Link kinds: 0..2 parameter links keyed by a host slot, 3 a message
  // notification keyed by a message number.
  static constexpr int32_t kKindNote = 3;

  // make: a worker calling `cb`, pausing `seconds` between drains (truncated
  // to milliseconds, at least 1), stored in `out` and then started.
  static CoreLswr* make(Callback cb, float seconds, std::unique_ptr<CoreLswr>& out, Sleeper sleeper = {});
  // drop: destroys the worker held by `w` (nothing when empty). On the
  // worker's own thread (a callback closing its editor) the worker leaves
  // its sources and is told to quit at once, and is destroyed on a helper
  // thread once its last callback has returned.
  static void drop(std::unique_ptr<CoreLswr>& w);
  // ~CoreLswr: stops and joins the thread, leaves every source, drops the
  // events still queued.
  ~CoreLswr();
  CoreLswr(const CoreLswr&) = delete;
  CoreLswr& operator=(const CoreLswr&) = delete;

  // quit: asks the thread to end after its drain and wakes it.
  void quit() noexcept;
  // tid: system id of the worker's thread (0 before it has begun to run).
  uint32_t tid() const noexcept { return thread_.tid(); }

  int32_t interval() const noexcept { return ms_; }
  // pending: the queue the sources append to.
  CoreLque& pending() noexcept { return pending_; }
  // dropped: events freed without a callback at quit.
  std::size_t dropped() const noexcept { return dropped_.load(); }

  // subscribe: notes `source` for the teardown and registers the worker
  // there under the key; false for a kind outside 0..3 or no source.
  bool subscribe(void* context, int32_t kind, CorePpwr* source, int32_t id);
  // unsub: removes the worker from every source it subscribed to.
  void unsub();

 private:
  CoreLswr(Callback cb, int32_t ms, Sleeper sleeper);
  // run: the thread body: drain, pause, until quit; then drops what is left.
  void run();

  Callback cb_;
  int32_t ms_;
  Sleeper sleeper_;
  plat::Event wake_;
  CoreLque pending_;
  CoreSema lock_;  // guards sources_
  std::vector<CorePpwr*> sources_;
  std::atomic<std::size_t> dropped_{0};
  std::atomic<bool> faulted_{false};
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};

// lnksub: subscribes `worker` under the link key (kind, source, id) with
// `context` for its callback; 0, or CorePpwr::kRefused for a kind outside
// 0..3, no worker or no source.
int32_t lnksub(CoreLswr* worker, void* context, int32_t kind, CorePpwr* source, int32_t id);
