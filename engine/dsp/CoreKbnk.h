#pragma once
// CoreKbnk: kernel bank of a convolution segment: per channel row a set of
// kernel slots, each holding the segment's partitions of one kernel. Shared
// by the same-named segments of two linked engines, so a kernel is stored
// once for both. Slot states (free stack, current, fresh, use counts) change
// only under the engine's processing lock.
//
// A lean bank (made by a tail segment without a thread of its own) keeps two
// slots per row, the fewest a hand-over needs (the kernel the stages use and
// the new one), where the tail's late stage would hold a third: a hand-over
// that finds no free slot has every segment sharing the bank finish the
// row's late stage at once (the same products into the same accumulators in
// the same order, so the same bits), which frees the old kernel's slot. A row
// that more than one segment runs (the right engine of a pair playing mono
// runs the left kernel's row too, its partitions not necessarily in step)
// gets a third slot back and never finishes a stage early.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreSblk.h"

class CoreFrtn;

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
      : pool_(pool), plan_(plan), f_(f), e_(e), S_(S), dual_(dual ? 1 : 0) {
    rows_.resize(rows);
    for (uint32_t r = 0; r < rows; ++r)
      for (int32_t s = 0; s < slotsPerRow; ++s) grow(static_cast<int32_t>(r));
  }
  CoreKbnk(const CoreKbnk&) = delete;
  CoreKbnk& operator=(const CoreKbnk&) = delete;

  // grow: one more slot for row `r`, on its free stack (set-up only: it
  // allocates; under the processing lock once the row runs).
  void grow(int32_t r) {
    CoreKrow& row = rows_[static_cast<size_t>(r)];
    const auto s = static_cast<int32_t>(row.slots.size());
    auto slot = std::make_unique<CoreKprt>();
    slot->index = static_cast<uint32_t>(s);
    slot->dual = dual_;
    slot->row = r;
    auto fill = [this](CoreSbla& set) {
      set.resize(static_cast<uint32_t>(e_));
      for (int32_t k = f_; k < e_; ++k) *set.at(static_cast<uint32_t>(k)) = CoreHndl<CoreSblk>(new CoreSblk(pool_, S_, plan_));
    };
    fill(slot->parts);
    if (dual_) fill(slot->seconds);
    row.slots.push_back(std::move(slot));
    row.stack.resize(row.slots.size(), 0);
    row.push(s);
  }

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
  // slots: how many kernel slots row `r` holds.
  int32_t slots(int32_t r) const noexcept { return static_cast<int32_t>(rows_[static_cast<size_t>(r)].slots.size()); }

  // lean: the bank keeps two slots per row (see above); set by the segment
  // that made it.
  uint8_t lean = 0;
  // users: the FFT segments sharing the bank, each added by its constructor
  // and taken out by its destructor (plan time).
  std::vector<CoreFrtn*> users;

 private:
  CorePool* pool_;
  CoreHndl<CoreFftp> plan_;
  int32_t f_;
  int32_t e_;
  int32_t S_;
  uint8_t dual_;
  std::vector<CoreKrow> rows_;
};
