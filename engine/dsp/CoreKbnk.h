#pragma once
// CoreKbnk: kernel bank of a convolution segment: per channel row a set of
// kernel slots, each holding the segment's partitions of one kernel. Shared
// by the same-named segments of two linked engines, so a kernel is stored
// once for both. Slot states (free stack, current, fresh, use counts) change
// only under the engine's processing lock.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreSblk.h"

// CoreKprt: one kernel slot: partitions 0..e-1 of size S, of which only
// those from the segment's first partition on hold a block (the ones below
// are never read and stay empty handles), optionally a second set (the direct
// head keeps its time samples there), and how many input stages use it.
struct CoreKprt {
  uint32_t index = 0;
  uint8_t dual = 0;
  CoreSbla parts;
  CoreSbla seconds;
  int32_t uses = 0;
  int32_t row = 0;
  CoreSblk* part(int32_t k) const noexcept { return parts.at(static_cast<uint32_t>(k))->get(); }
  CoreSblk* second(int32_t k) const noexcept { return seconds.at(static_cast<uint32_t>(k))->get(); }
};

// CoreKrow: the kernel slots of one row with their free stack.
struct CoreKrow {
  std::vector<std::unique_ptr<CoreKprt>> slots;
  std::vector<int32_t> stack;
  int32_t top = -1;
  int32_t current = -1;
  uint8_t fresh = 0;

  // pop: takes a free slot as the current, fresh one; false when none is free.
  bool pop() noexcept {
    if (top < 0) return false;
    current = stack[static_cast<size_t>(top--)];
    fresh = 1;
    return true;
  }
  // push: gives a slot back to the free stack.
  void push(int32_t slot) noexcept { stack[static_cast<size_t>(++top)] = slot; }
  // slctw: select writable: makes the current slot one a new kernel may be
  // written into (see the class comment of the segments).
  void slctw() noexcept {
    if (current < 0) {
      pop();
    } else if (!fresh) {
      if (slots[static_cast<size_t>(current)]->uses > 0)
        pop();  // nothing changes when no slot is free
      else
        fresh = 1;
    }
  }
  // needsNew: a new kernel needs a slot of the free stack.
  bool needsNew() const noexcept {
    return current < 0 || (!fresh && slots[static_cast<size_t>(current)]->uses > 0);
  }
  CoreKprt* cur() const noexcept { return current < 0 ? nullptr : slots[static_cast<size_t>(current)].get(); }
};

class CoreKbnk {
 public:
  // CoreKbnk: `rows` rows of `slotsPerRow` slots of partitions f..e-1 of S
  // on `plan`, every slot on the free stack.
  CoreKbnk(CorePool* pool, uint32_t rows, int32_t slotsPerRow, int32_t f, int32_t e, int32_t S, bool dual,
           CoreHndl<CoreFftp> plan)
      : pool_(pool), plan_(plan) {
    rows_.resize(rows);
    for (uint32_t r = 0; r < rows; ++r) {
      CoreKrow& row = rows_[r];
      row.stack.assign(static_cast<size_t>(slotsPerRow), 0);
      for (int32_t s = 0; s < slotsPerRow; ++s) {
        auto slot = std::make_unique<CoreKprt>();
        slot->index = static_cast<uint32_t>(s);
        slot->dual = dual ? 1 : 0;
        slot->row = static_cast<int32_t>(r);
        slot->parts.resize(static_cast<uint32_t>(e));
        for (int32_t k = f; k < e; ++k) *slot->parts.at(static_cast<uint32_t>(k)) = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan));
        if (dual) {
          slot->seconds.resize(static_cast<uint32_t>(e));
          for (int32_t k = f; k < e; ++k) *slot->seconds.at(static_cast<uint32_t>(k)) = CoreHndl<CoreSblk>(new CoreSblk(pool, S, plan));
        }
        row.slots.push_back(std::move(slot));
        row.push(s);
      }
    }
  }
  CoreKbnk(const CoreKbnk&) = delete;
  CoreKbnk& operator=(const CoreKbnk&) = delete;

  // clear: zeroes every partition of every slot (silence until a new kernel).
  void clear() noexcept {
    for (CoreKrow& row : rows_)
      for (auto& s : row.slots) {
        for (CoreSbla* set : {&s->parts, &s->seconds})
          for (uint32_t k = 0; k < set->count(); ++k)
            if (CoreSblk* b = set->at(k)->get()) b->clear();
      }
  }
  uint32_t rows() const noexcept { return static_cast<uint32_t>(rows_.size()); }
  CoreKrow& row(int32_t r) noexcept { return rows_[static_cast<size_t>(r)]; }

 private:
  [[maybe_unused]] CorePool* pool_;
  CoreHndl<CoreFftp> plan_;
  std::vector<CoreKrow> rows_;
};
