#pragma once
// CoreHndl<T>: the engine's reference-counted shared handle.
//
// A handle that holds an object points to a heap control block {count,
// object}; copies share the block and increment its count atomically, and the
// release that takes the count from 1 to 0 deletes the object (a virtual
// destructor gives the right teardown for a handle to a base class) and frees
// the block. An empty handle (default-made, made from null, reset, or a copy
// of an empty one) has no block at all: making, copying, resetting and
// dropping it allocates nothing, so a reset on the audio path is free. Only
// the count is atomic: one handle object must not be written by one thread
// while another reads it.
#include <atomic>
#include <cstdint>

template <class T>
class CoreHndl {
 public:
  // An empty handle: no block, no allocation.
  CoreHndl() noexcept = default;

  // A new block with count 1 owning `object`; null gives an empty handle
  // (no block). The handle takes ownership; if the block cannot be allocated
  // the object is deleted before the exception leaves, so it never leaks.
  explicit CoreHndl(T* object) : blk_(object != nullptr ? makeBlock(object) : nullptr) {}

  // Shares the other handle's block (nothing for an empty handle).
  CoreHndl(const CoreHndl& other) noexcept : blk_(other.blk_) { take(blk_); }

  // Shares the right-hand block. The new reference is taken and installed
  // before the old block is released, so the right-hand handle may live inside
  // the object that this release destroys. Assigning a handle to itself
  // changes nothing.
  CoreHndl& operator=(const CoreHndl& other) noexcept {
    if (this == &other) return *this;
    Block* old = blk_;
    blk_ = other.blk_;
    take(blk_);
    relse(old);
    return *this;
  }

  ~CoreHndl() { relse(blk_); }

  // reset: drop this handle's reference and leave it empty. Allocates nothing;
  // other handles that shared the old block keep it and its object.
  void reset() noexcept {
    Block* old = blk_;
    blk_ = nullptr;
    relse(old);
  }

  // valid: the handle holds an object.
  bool valid() const noexcept { return blk_ != nullptr; }

  // get: the object pointer, null for an empty handle.
  T* get() const noexcept { return blk_ != nullptr ? blk_->object : nullptr; }
  // Member access: only on a handle that holds an object.
  T* operator->() const noexcept { return blk_->object; }
  T& operator*() const noexcept { return *blk_->object; }

  // Number of handles sharing this handle's object, 0 for an empty handle
  // (for tests and diagnostics).
  int32_t count() const noexcept { return blk_ != nullptr ? blk_->count.load(std::memory_order_acquire) : 0; }

 private:
  struct Block {
    std::atomic<int32_t> count;
    T* object;
  };

  static Block* makeBlock(T* object) {
    try {
      return new Block{1, object};
    } catch (...) {
      delete object;
      throw;
    }
  }

  static void take(Block* b) noexcept {
    if (b != nullptr) b->count.fetch_add(1, std::memory_order_relaxed);
  }

  // relse: release one reference to a block; the last one deletes the object
  // and frees the block. A teardown that throws ends the process (noexcept).
  static void relse(Block* b) noexcept {
    if (b != nullptr && b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      static_assert(sizeof(T) > 0, "CoreHndl needs the complete type where a handle is released");
      delete b->object;
      delete b;
    }
  }

  Block* blk_ = nullptr;  // null: empty; otherwise a block whose object is never null
};
