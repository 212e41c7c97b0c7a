#pragma once
// DsifPost: the display's small fixed queue of program reads and dynamic
// reloads that could not be posted at once (a batch pending or running, a
// lock busy, or a request made on the audio thread). Any thread may push,
// the controller takes the oldest each pass. Neither side allocates, takes
// a lock or waits: every entry is claimed by one atomic exchange. When all
// entries are taken the newest request replaces the last queued one.
#include <array>
#include <atomic>
#include <cstdint>

class DsifPost {
 public:
  static constexpr int32_t kEntries = 8;
  static constexpr int32_t kText = 32;  // room of a reload's step text, NUL included

  // Item: one request: a program read (program, channel) or a dynamic
  // reload (its next-step text, cut to kText - 1 characters).
  struct Item {
    bool reload = false;
    int32_t program = 0;
    int32_t channel = 0;
    char text[kText] = {};
  };

  // push: queues a request; false only when it lost every race for an
  // entry (many producers at once on a full queue).
  bool push(const Item& it) noexcept;
  // pop: takes the oldest request; false when none is queued.
  bool pop(Item& out) noexcept;
  // empty: nothing is queued (a snapshot).
  bool empty() const noexcept;
  // replaced: requests that took the place of the last queued one.
  int32_t replaced() const noexcept { return replaced_.load(std::memory_order_relaxed); }

 private:
  enum : uint8_t { kFree = 0, kBusy = 1, kReady = 2 };
  struct Entry {
    std::atomic<uint8_t> state{kFree};
    std::atomic<uint64_t> seq{0};  // read by scanners while another thread may claim the entry
    Item item;
  };
  void fill(Entry& e, const Item& it, uint64_t seq) noexcept;

  std::array<Entry, kEntries> entries_{};
  std::atomic<uint64_t> next_{1};
  std::atomic<int32_t> replaced_{0};
};
