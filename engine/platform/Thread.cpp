#include "engine/platform/Thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <system_error>

#include "engine/platform/RtMark.h"

namespace plat {

namespace {
thread_local int startFailuresLeft = 0;
}

uint32_t processId() noexcept { return static_cast<uint32_t>(::getpid()); }

uint32_t threadId() noexcept { return static_cast<uint32_t>(::syscall(SYS_gettid)); }

void sleepMs(int32_t ms) noexcept {
  rtblocked();
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void setPriority(int32_t level) noexcept {
  // Five nice steps apart; the levels above 0 need the right to raise.
  constexpr int kStep = 5;
  const int32_t l = level < -2 ? -2 : (level > 2 ? 2 : level);
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, tid, -l * kStep);
}

void failNextThreadStarts(int count) noexcept { startFailuresLeft = count < 0 ? 0 : count; }

Thread::~Thread() { join(); }

bool Thread::start(std::function<void()> body) noexcept {
  if (t_.joinable()) return false;
  if (startFailuresLeft > 0) {
    --startFailuresLeft;
    return false;
  }
  try {
    std::lock_guard<std::mutex> published(startMutex_);
    t_ = std::thread([this, body = std::move(body)] {
      id_.store(threadId(), std::memory_order_release);
      { std::lock_guard<std::mutex> wait(startMutex_); }
      body();
    });
  } catch (...) {  // std::system_error when the system refuses another thread
    return false;
  }
  return true;
}

void Thread::join() noexcept {
  if (!t_.joinable()) return;
  if (t_.get_id() == std::this_thread::get_id()) {
    t_.detach();
    return;
  }
  try {
    t_.join();
  } catch (const std::system_error&) {
    // Only possible for a thread that is no longer joinable; nothing to wait for.
  }
}

}  // namespace plat
