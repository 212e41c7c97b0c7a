#pragma once
// CoreThmb: a thread owned as a member. The owner hands over the body at
// construction and declares the member after everything the body uses: the
// member's destructor sets the quit flag and joins the thread, and members go
// in reverse order, so the thread has ended before any of them goes, whatever
// the owner's destructor does or forgets. The body polls `quitting` in short
// steps and ends when it is set; `start` runs it at most once (the thread
// holder's rules, CoreTthh).
#include <functional>
#include <utility>

#include "engine/runtime/CoreTthh.h"

class CoreThmb {
 public:
  explicit CoreThmb(std::function<void()> body) : holder_(std::move(body)) {}
  CoreThmb(const CoreThmb&) = delete;
  CoreThmb& operator=(const CoreThmb&) = delete;

  // start: creates and starts the thread, once (see CoreTthh::start).
  void start() noexcept { holder_.start(); }
  // quit: asks the body to end.
  void quit() noexcept { holder_.quit(); }
  // stop: joins the thread, once (the quit flag set first).
  void stop() noexcept { holder_.stop(); }
  // quitting: the quit flag, for the body's polls.
  bool quitting() const noexcept { return holder_.quitting(); }
  // alive: the thread was started and has not been stopped.
  bool alive() noexcept { return holder_.alive(); }

 private:
  class Holder final : public CoreTthh {
   public:
    explicit Holder(std::function<void()> body) : body_(std::move(body)) {}
    // The body is joined before it goes.
    ~Holder() override {
      quit();
      stop();
    }
    void run() override { body_(); }

   private:
    std::function<void()> body_;
  };
  Holder holder_;
};
