#pragma once
// HostQueue: the host requests of an effect that load programs (program
// selections, state restores, sample-rate changes), run on a thread of the
// queue's own so that the host's thread returns at once; meanwhile audio
// passes through the engine's standby path as during any load.
//
// A program or state request replaces one that has not started yet: the last
// request wins and is what plays. A rate request is kept beside it and runs
// first, so a program asked for after a rate change loads at the new rate.
// Requests run one at a time in the order above; `settle` waits until none is
// pending or running, `drop` forgets the pending ones and waits for the one
// running.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/runtime/CoreThmb.h"

class HostQueue {
 public:
  // Request: one program selection (host program number) or state restore
  // (the host's bytes, copied).
  struct Request {
    enum class Kind : uint8_t { Program, State } kind = Kind::Program;
    int32_t program = 0;
    std::vector<uint8_t> bytes;
  };
  // Apply runs a request, Rate a rate change; both on the queue's thread.
  using Apply = std::function<void(const Request&)>;
  using Rate = std::function<void(int32_t)>;

  HostQueue(Apply apply, Rate rate);
  ~HostQueue();
  HostQueue(const HostQueue&) = delete;
  HostQueue& operator=(const HostQueue&) = delete;

  // post: queues a request in place of a pending one.
  void post(Request r);
  // rate: queues a change to `hz` in place of a pending one.
  void rate(int32_t hz);
  // settle: waits until nothing is pending or running.
  void settle();
  // drop: forgets pending requests and waits for the running one.
  void drop();
  // busy: a request is pending or running.
  bool busy();

  // quit: asks the thread to end and wakes it.
  void quit() noexcept;

 private:
  // run: the thread's body: the pending rate, then the pending request, one
  // at a time, until quit.
  void run();

  Apply apply_;
  Rate rate_;
  std::mutex m_;
  std::condition_variable cv_;
  bool hasreq_ = false;
  Request req_;
  int32_t hz_ = 0;  // 0: no rate pending
  bool running_ = false;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
