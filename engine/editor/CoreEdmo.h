#pragma once
// CoreEdmo: editor message thread: the base of the editor that owns its
// thread for control messages. Gestures on the UI thread are only queued
// (`post`: a push and a signal); the thread wakes on the signal (or every
// 100 ms to see whether it is to quit), resets the manual-reset event,
// drains the outgoing queue with the coalescing pop and hands each message
// that is not dropped to `apply` (an edit's begin or end to `edge`), so the engine call a gesture causes never
// runs on the UI thread.
//
// The deriving editor starts the thread once its construction has finished
// (`begin`) and stops and joins it (`halt`) at the start of its destruction,
// before anything `apply` uses is released.
#include <atomic>
#include <cstdint>

#include "engine/editor/CoreMsgq.h"
#include "engine/platform/Event.h"
#include "engine/runtime/CoreTthh.h"

class CoreEdmo : public CoreTthh {
 public:
  // kWaitMs: the longest wait of the thread between two looks at its quit flag.
  static constexpr int32_t kWaitMs = 100;

  CoreEdmo() = default;
  ~CoreEdmo() override;
  CoreEdmo(const CoreEdmo&) = delete;
  CoreEdmo& operator=(const CoreEdmo&) = delete;

  void run() override;
  // quit: asks the thread to end and wakes it.
  void quit() noexcept override;

  // post: queues a message for the thread and wakes it.
  void post(const CoreHndl<CoreCmsg>& m);
  // outq: the outgoing queue (gestures); inq: the incoming one (engine
  // values the refresh applies).
  CoreMsgq& outq() noexcept { return out_; }
  CoreMsgq& inq() noexcept { return in_; }
  // handled: messages the thread has taken from the outgoing queue and
  // finished with (applied or skipped), for waits on its progress.
  uint64_t handled() const noexcept { return handled_.load(); }

 protected:
  // apply: one control message, on the message thread.
  virtual void apply(int16_t tag, float value, uint8_t force) = 0;
  // edge: the begin or end of an edit of a control, on the message thread.
  virtual void edge(int16_t tag, bool begin) = 0;
  // begin: starts the thread (once).
  void begin() noexcept { start(); }
  // halt: stops and joins the thread; nothing after the first call.
  void halt() noexcept;

 private:
  plat::Event event_;
  CoreMsgq out_;
  CoreMsgq in_;
  std::atomic<uint64_t> handled_{0};
};
