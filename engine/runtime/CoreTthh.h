#pragma once
// CoreTthh: the thread holder. A derived class supplies the body as `run`; the
// holder creates and starts the thread on the first `start`, the body polls
// the quit flag in short steps and ends when it is set, and `stop` joins the
// thread. A holder runs its thread at most once.
//
// Every derived class whose body uses members of its own must call
// `quit(); stop();` at the start of its destructor: the members of a derived
// class are gone by the time this base's destructor runs, so the thread has to
// be joined before them. An owner that is not itself a thread holds a
// CoreThmb member declared last instead, which makes the join automatic.
#include <atomic>

#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreTthr.h"

class CoreTthh : public CoreTthr {
 public:
  // CoreTthh: a new holder; no thread exists yet.
  CoreTthh() = default;
  // ~CoreTthh: sets the quit flag and, when the thread still runs, stops it.
  ~CoreTthh() override;

  // run: the thread body; empty in the base.
  void run() override {}
  // quit: asks the body to end (sets the quit flag).
  virtual void quit() noexcept { quit_.store(true); }

  // start: creates and starts the thread, once. Does nothing after the first
  // start or after a stop was requested. When the thread cannot be created the
  // failure goes to the log hook and the holder counts as finished.
  void start() noexcept;
  // stop: joins the thread, once (the caller sets the quit flag first). A
  // second call, or a call on a holder that never ran, returns at once.
  void stop() noexcept;

  // quitting: the quit flag, for the body's polls.
  bool quitting() const noexcept { return quit_.load(); }
  // alive: the thread was started and has not been stopped.
  bool alive() noexcept;

 private:
  // Guards the three state flags and the creation.
  CoreSema lock_;
  bool startPending_ = true;   // cleared by the first start
  bool stopRequested_ = false; // set by the first stop
  bool stopped_ = true;        // nothing runs
  std::atomic<bool> quit_{false};
};
