#pragma once
// Threads of the portable layer: one std::thread per object, started once and
// joined once, plus the process and thread ids the log writes on each line.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace plat {

// processId: id of the running process.
uint32_t processId() noexcept;
// threadId: system id of the calling thread.
uint32_t threadId() noexcept;
// sleepMs: suspends the calling thread for about `ms` milliseconds.
void sleepMs(int32_t ms) noexcept;
// setPriority: best effort: moves the calling thread to one of five
// priority levels, -2 (lowest) to 2 (highest), as a nice value; a refusal
// (raising without the right to) is ignored.
void setPriority(int32_t level) noexcept;

class Thread {
 public:
  Thread() = default;
  ~Thread();  // joins a thread that was started and not yet joined
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // start: runs `body` on a new thread. False when the system could not create
  // the thread (nothing runs then) or when this object already started one.
  bool start(std::function<void()> body) noexcept;
  // join: waits without time-out until the thread has ended. Does nothing when
  // no thread was started, when it was joined already, or when called from the
  // thread itself (which cannot wait for its own end; it is detached instead).
  void join() noexcept;
  // joinable: a thread was started and has not been joined.
  bool joinable() const noexcept { return t_.joinable(); }
  // id: system id of the started thread; 0 until the thread has begun to run.
  uint32_t id() const noexcept { return id_.load(std::memory_order_acquire); }

 private:
  std::thread t_;
  std::atomic<uint32_t> id_{0};
  // Held while t_ is assigned; the new thread passes it before its body runs,
  // so a body that joins its own thread sees t_ complete.
  std::mutex startMutex_;
};

// Test hook: while set, the next `count` calls of Thread::start on the calling
// thread fail as if the system had no resources for another thread.
void failNextThreadStarts(int count) noexcept;

}  // namespace plat
