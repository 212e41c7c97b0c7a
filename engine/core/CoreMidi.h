#pragma once
// CoreMidi: the instance's MIDI learn table. Eight learn slots map incoming
// MIDI channel messages (status without its channel nibble, controller
// number, value) to eight outputs {changed, value / 127} that the instance
// passes on to its controls.
//
// Events due now are applied at once; later ones wait in a queue of fixed
// capacity that the per-block processing advances with `prcev`. An event that
// finds the queue full is applied at once and logged.
//
// Threads: the slots, the outputs and the queue change only under the table's
// lock, and every reader gets a copy. `lrnev` and `learn` wait for the lock;
// `addev` (the host's event call, on its audio thread) and `prcev` (the
// block) only try it and never allocate. An event whose `addev` finds the
// lock busy goes into a fixed inbox with one writer at a time (its gate is
// tried once); the next `addev` or `prcev` to hold the lock takes it into the
// queue (a full inbox, or a second event call writing at the same moment,
// drops the event and counts it). When `prcev` finds the lock busy
// its frames are carried to its next call.
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/runtime/CoreSema.h"

// midislot: one learn slot.
struct midislot {
  int32_t learn = 0;     // non-zero: the next event is learned
  int32_t status = 176;  // status byte without its channel (control change)
  int32_t ctrl = 127;    // controller number
  int32_t chan = 16;     // channel + 1 of the last matching event
  int32_t value = 0;     // value of the last matching event
};

// midiout: one output: whether the last call changed it, and its value.
struct midiout {
  uint8_t changed = 0;
  float value = 0.0f;
};

// midievnt: one MIDI event waiting for its frame.
struct midievnt {
  int32_t remain = 0;  // frames still to wait
  int32_t chan = 0;
  int32_t status = 0;
  int32_t ctrl = 0;
  int32_t value = 0;
};

class CoreMidi {
 public:
  static constexpr int32_t kSlots = 8;
  // Queue capacity: far above the events a host hands over in one block.
  static constexpr int32_t kQueue = 512;
  using Outs = std::array<midiout, kSlots>;

  CoreMidi() = default;
  CoreMidi(const CoreMidi&) = delete;
  CoreMidi& operator=(const CoreMidi&) = delete;

  // learn: slot n (1..8) from a configured status and controller: a negative
  // controller toggles the learn flag and leaves the rest; otherwise the
  // learn flag is cleared, the status taken and the controller limited to
  // 127. Nothing for a slot number out of range.
  void learn(int32_t n, int32_t status, int32_t ctrl);
  // slot: a copy of slot n (1..8); none out of range.
  std::optional<midislot> slot(int32_t n) const;

  // addev: one incoming event with its frame offset in the current block.
  // Clears the output changed flags; an offset of 0 or less applies the
  // event at once, a later one is queued (applied at once, and logged, when
  // the queue is full). Returns a copy of the outputs. When the lock is busy
  // the event waits in the inbox and the answer has no changed output.
  Outs addev(int32_t offset, int32_t chan, int32_t status, int32_t ctrl, int32_t value);
  // addwd: addev with the event packed in a MIDI event word, lowest byte
  // first: channel nibble, status without the channel, controller number,
  // value.
  Outs addwd(int32_t offset, int32_t word);
  // prcev: advances the queue by `frames` (a negative count applies every
  // queued event): each event's remaining frames go down; those left with
  // less than one frame are applied in queue order and removed. Clears the
  // output changed flags first. When the lock is busy nothing changes, the
  // frames count at the next call and the answer has no changed output.
  // With nothing queued it answers at once without the lock. Never waits,
  // never allocates.
  Outs prcev(int32_t frames) noexcept;
  // lrnev: applies one event to every slot (see applyLocked).
  void lrnev(int32_t chan, int32_t status, int32_t ctrl, int32_t value);

  // changed: 1 once any event was applied.
  int32_t changed() const noexcept { return changed_.load(std::memory_order_relaxed); }
  // takech: the activity flag, read and cleared.
  bool takech() noexcept { return changed_.exchange(0, std::memory_order_relaxed) != 0; }
  // queued: events waiting now (the inbox not counted).
  int32_t queued() const;
  // dropped: events lost to a full inbox or a concurrent writer.
  int64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }
  // tableLock: the table's lock (for inspection: tests hold it as a control
  // thread would).
  CoreSema& tableLock() noexcept { return lock_; }

 private:
  // applyLocked: a slot in learn mode takes the event's status and number;
  // every slot whose status and number match records the event's channel + 1
  // and value and sets its output to value / 127. Lock held.
  void applyLocked(int32_t chan, int32_t status, int32_t ctrl, int32_t value) noexcept;
  // advanceLocked: the queue advance of prcev. Lock held.
  void advanceLocked(int64_t frames, bool all) noexcept;
  void clearOutsLocked() noexcept;
  // takeLocked: one event into the queue, or applied at once (see addev);
  // true when a full queue made it apply at once. Lock held.
  bool takeLocked(const midievnt& e) noexcept;
  // drainLocked: the inbox's events, oldest first, through takeLocked.
  // Lock held.
  bool drainLocked() noexcept;

  mutable CoreSema lock_;
  std::atomic<int32_t> changed_{0};
  midislot slots_[kSlots];
  Outs outs_{};
  midievnt queue_[kQueue];
  // Events queued; written under the lock, read without it by prcev to skip
  // an empty queue.
  std::atomic<int32_t> count_{0};
  // Frames of prcev calls that found the lock busy, and whether one of them
  // asked for every event; only prcev's caller touches them.
  std::atomic<int64_t> carry_{0};
  std::atomic<bool> carryAll_{false};
  // inbox: events whose addev found the lock busy; `inHead_` is advanced
  // under the inbox gate, `inTail_` under the lock.
  midievnt inbox_[kQueue];
  std::atomic<uint32_t> inHead_{0};
  std::atomic<uint32_t> inTail_{0};
  std::atomic<int64_t> dropped_{0};
  CoreSema inGate_;
};
