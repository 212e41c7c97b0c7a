#pragma once
// CoreEdmo: editor message thread: the editor's thread for control messages.
// Gestures on the UI thread are only queued (`post`: a push and a signal);
// the thread wakes on the signal (or every 100 ms to see whether it is to
// quit), resets the manual-reset event, drains the outgoing queue with the
// coalescing pop and hands each message that is not dropped to the owner's
// `apply` (an edit's begin or end to its `edge`), so the engine call a
// gesture causes never runs on the UI thread.
//
// The owner declares it after everything `apply` and `edge` use, starts the
// thread once its construction has finished (`begin`) and may stop it
// earlier (`halt`); the destructor stops and joins it in any case.
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "engine/editor/CoreMsgq.h"
#include "engine/platform/Event.h"
#include "engine/runtime/CoreThmb.h"

class CoreEdmo {
 public:
  // kWaitMs: the longest wait of the thread between two looks at its quit flag.
  static constexpr int32_t kWaitMs = 100;
  // Apply: one control message, on the message thread.
  using Apply = std::function<void(int16_t tag, float value, uint8_t force)>;
  // Edge: the begin or end of an edit of a control, on the message thread.
  using Edge = std::function<void(int16_t tag, bool begin)>;

  CoreEdmo(Apply apply, Edge edge) : apply_(std::move(apply)), edge_(std::move(edge)) {}
  ~CoreEdmo();
  CoreEdmo(const CoreEdmo&) = delete;
  CoreEdmo& operator=(const CoreEdmo&) = delete;

  // post: queues a message for the thread and wakes it.
  void post(const CoreHndl<CoreCmsg>& m);
  // outq: the outgoing queue (gestures); inq: the incoming one (engine
  // values the refresh applies).
  CoreMsgq& outq() noexcept { return out_; }
  CoreMsgq& inq() noexcept { return in_; }
  // handled: messages the thread has taken from the outgoing queue and
  // finished with (applied or skipped), for waits on its progress.
  uint64_t handled() const noexcept { return handled_.load(); }

  // begin: starts the thread (once).
  void begin() noexcept { thread_.start(); }
  // halt: asks the thread to end, wakes it and joins it; nothing after the
  // first call.
  void halt() noexcept;

 private:
  // run: the thread body: drains the outgoing queue on each wake, until quit.
  void run();

  Apply apply_;
  Edge edge_;
  plat::Event event_;
  CoreMsgq out_;
  CoreMsgq in_;
  std::atomic<uint64_t> handled_{0};
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
