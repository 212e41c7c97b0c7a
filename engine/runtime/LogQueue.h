#pragma once
// LogQueue: a fixed-size lock-free queue of preformatted log lines. Threads
// that must not touch the file system (the audio path) hand their lines to it
// with one copy and no allocation, lock or system call; the logger's own
// thread takes them out and writes them. A full queue drops the line and
// counts it.
//
// Any number of threads may push and pop at once: every slot carries a
// sequence number that says whose turn it is (a bounded multi-producer,
// multi-consumer ring), so a push or a pop is a few atomic operations and
// never waits for another thread.
#include <atomic>
#include <cstddef>
#include <cstdint>

class LogQueue {
 public:
  // Slots of the ring and the longest text a line keeps (longer ones are cut).
  static constexpr std::size_t kSlots = 256;
  static constexpr std::size_t kText = 240;

  // Line: one queued line: its form (the logger's kind of line), the thread
  // that wrote it and its text, NUL-terminated.
  struct Line {
    uint8_t form = 0;
    uint32_t thread = 0;
    char text[kText] = {};
  };

  LogQueue() noexcept;
  LogQueue(const LogQueue&) = delete;
  LogQueue& operator=(const LogQueue&) = delete;

  // push: queues the concatenation of the `n` parts (null parts skipped),
  // cut to kText - 1 bytes; false, and the drop counter up by one, when the
  // queue is full.
  bool push(uint8_t form, uint32_t thread, const char* const* parts, int n) noexcept;
  // pop: takes the oldest line into `out`; false when the queue is empty.
  bool pop(Line& out) noexcept;
  // dropped: lines dropped because the queue was full.
  int64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::atomic<std::size_t> seq{0};
    Line line;
  };
  Slot slots_[kSlots];
  alignas(64) std::atomic<std::size_t> head_{0};  // next slot to write
  alignas(64) std::atomic<std::size_t> tail_{0};  // next slot to read
  std::atomic<int64_t> dropped_{0};
};
