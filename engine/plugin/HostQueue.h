#pragma once
// HostQueue: the host requests of an effect that load programs (program
// selections, state restores, sample-rate changes), run on a thread of the
// queue's own so that the host's thread returns at once; meanwhile audio
// passes through the engine's standby path as during any load.
//
// A program or state request replaces one that has not started yet: the last
// request wins and is what plays. A rate request is kept beside it and runs
// first, so a program asked for after a rate change loads at the new rate.
// A suspend or resume that comes while anything is queued or running waits
// here instead of on the host's thread (the engine work they do needs what
// a load holds), and runs in the order the host sent it among the program
// and state requests. Requests run one at a time: a rate change first, then
// the suspends, resumes and the program or state request in the order they
// came; `settle` waits until none is pending or running, `drop` forgets the
// pending ones and waits for the one running. A channel layout change that
// comes meanwhile (it too needs what a load holds) waits here as well and
// runs once nothing else is queued, against the program that has loaded; a
// later layout replaces a pending one. A host block size that comes meanwhile
// (a changed size needs them too) waits here in the same way and runs in the
// order the host sent it among the program and state requests and the
// suspends and resumes; a later size replaces a pending one and takes its
// place.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/runtime/CoreThmb.h"

class HostQueue {
 public:
  // Request: one program selection (host program number) or state restore.
  struct Request {
    enum class Kind : uint8_t { Program, State } kind = Kind::Program;
    int32_t program = 0;
    // The host's bytes (copied) of a state restore.
    std::vector<uint8_t> bytes;
    // The state a host reading the state back gets while the request is
    // pending or running (in the form the host reads); empty: none.
    std::vector<uint8_t> state;
    // Place of the request among the host's parameter writes (the effect's
    // counter): writes stamped later are made again once it has loaded.
    uint64_t stamp = 0;
  };
  // Apply runs a request, Rate a rate change, Mains a suspend (false) or a
  // resume (true); all on the queue's thread.
  using Apply = std::function<void(const Request&)>;
  using Rate = std::function<void(int32_t)>;
  using Mains = std::function<void(bool)>;
  // Layout applies a channel layout (four input channels or not).
  using Layout = std::function<void(bool)>;
  // Block applies a host block size.
  using Block = std::function<void(int32_t)>;

  HostQueue(Apply apply, Rate rate, Mains mains = {}, Layout layout = {}, Block block = {});
  ~HostQueue();
  HostQueue(const HostQueue&) = delete;
  HostQueue& operator=(const HostQueue&) = delete;

  // post: queues a request in place of a pending one.
  void post(Request r);
  // rate: queues a change to `hz` in place of a pending one.
  void rate(int32_t hz);
  // mains: queues a resume (true) or suspend (false) behind what is queued
  // or running (ahead of a request posted after it); false, queuing
  // nothing, when there is nothing to wait for (the caller runs it itself).
  bool mains(bool resume);
  // layout: queues a channel layout in place of a pending one, to run once
  // nothing else is queued or running; false, queuing nothing, when there is
  // nothing to wait for (the caller applies it itself).
  bool layout(bool four);
  // block: queues a host block size of `frames` (above 0) in place of a
  // pending one, behind what is queued or running; false, queuing nothing,
  // when there is nothing to wait for (the caller applies it itself).
  bool block(int32_t frames);
  // wanted: the state of the request pending (else running, until it has
  // loaded) into `state`; false when none of them carries one.
  bool wanted(std::vector<uint8_t>& state);
  // loaded: the running request has loaded (or put back what played before
  // it): from now on `wanted` no longer answers its state, so a state read
  // gives the state that plays. Apply calls it on the queue's thread before
  // it names the program the request brought.
  void loaded();
  // settle: waits until nothing is pending or running.
  void settle();
  // drop: forgets pending requests and waits for the running one.
  void drop();
  // busy: a request is pending or running.
  bool busy();

  // quit: asks the thread to end and wakes it.
  void quit() noexcept;

 private:
  bool idle() const noexcept {
    return !hasreq_ && hz_ == 0 && power_.empty() && four_ < 0 && frames_ == 0 && !running_;
  }
  // run: the thread's body: the pending rate, then the pending request, the
  // block size and the suspends and resumes around them, one at a time, until
  // quit.
  void run();

  Apply apply_;
  Rate rate_;
  Mains mains_;
  Layout layout_;
  Block block_;
  std::mutex m_;
  std::condition_variable cv_;
  bool hasreq_ = false;
  Request req_;
  Request cur_;  // the request running (its state answers `wanted` until it loaded)
  bool currun_ = false;  // a request is running and has not loaded
  int32_t hz_ = 0;  // 0: no rate pending
  int8_t four_ = -1;  // the pending layout's four-input flag; -1: none
  int32_t frames_ = 0;     // the pending block size; 0: none
  uint64_t frameseq_ = 0;  // its place
  // Queued suspends and resumes, oldest first, each with its place among
  // the requests; of those between two requests at most two are kept (a
  // third drops the oldest, which the two after it undo).
  struct Power {
    bool resume;
    uint64_t seq;
  };
  std::vector<Power> power_;
  uint64_t seq_ = 0;     // places of requests, suspends/resumes and block sizes
  uint64_t reqseq_ = 0;  // the pending request's place
  bool running_ = false;
  CoreThmb thread_{[this] { run(); }};  // last: joined before the members above go
};
