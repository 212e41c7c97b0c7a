#pragma once
// CoreTprc: the asynchronous call thread of one engine instance. The engine
// object posts one call to it, runs the same for the other instances, and
// then waits for each; so a broadcast runs on all instances at once. A call
// that throws hands its exception to the waiter. When no thread could be
// started, a posted call runs on the caller instead.
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

#include "engine/core/InstanceApi.h"
#include "engine/platform/Thread.h"

class CoreTprc {
 public:
  using Job = std::function<void(InstanceApi&)>;

  explicit CoreTprc(InstanceApi* inst);
  // ~CoreTprc: lets a posted call finish, then ends the thread.
  ~CoreTprc();
  CoreTprc(const CoreTprc&) = delete;
  CoreTprc& operator=(const CoreTprc&) = delete;

  // post: hands `job` (kept by the caller until wait returns) to the thread.
  void post(const Job* job);
  // wait: returns once the posted call has finished; rethrows its exception.
  void wait();

 private:
  void body();

  InstanceApi* inst_;
  std::mutex m_;
  std::condition_variable cv_;
  const Job* job_ = nullptr;
  bool busy_ = false;
  bool stop_ = false;
  std::exception_ptr error_;
  bool threaded_ = false;
  plat::Thread thread_;
};
