#pragma once
// CoreHndl<T>: the engine's reference-counted shared handle.
//
// A handle is one pointer to a heap control block {count, object}. It is never
// null: a default-made or reset handle owns a block of its own with count 1 and
// no object. Copies share the block and increment its count atomically; the
// release that takes the count from 1 to 0 deletes the object (a virtual
// destructor gives the right teardown for a handle to a base class) and frees
// the block. Only the count is atomic: one handle object must not be written
// by one thread while another reads it.
#include <atomic>
#include <cstdint>

template <class T>
class CoreHndl {
 public:
  // New block with count 1 and no object (an empty handle).
  CoreHndl() : blk_(new Block{1, nullptr}) {}

  // New block with count 1 owning `object` (null gives an empty handle). The
  // handle takes ownership; if the block cannot be allocated the object is
  // deleted before the exception leaves, so it never leaks.
  explicit CoreHndl(T* object) : blk_(makeBlock(object)) {}

  // Shares the other handle's block.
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

  // reset: drop this handle's reference and leave it empty with a fresh block.
  // The fresh block is made first, so a failed allocation changes nothing.
  void reset() {
    Block* fresh = new Block{1, nullptr};
    Block* old = blk_;
    blk_ = fresh;
    relse(old);
  }

  // valid: the handle holds an object.
  bool valid() const noexcept { return blk_->object != nullptr; }

  // get: the object pointer, null for an empty handle.
  T* get() const noexcept { return blk_->object; }
  T* operator->() const noexcept { return blk_->object; }
  T& operator*() const noexcept { return *blk_->object; }

  // Number of handles sharing this handle's block (for tests and diagnostics).
  int32_t count() const noexcept { return blk_->count.load(std::memory_order_acquire); }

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

  static void take(Block* b) noexcept { b->count.fetch_add(1, std::memory_order_relaxed); }

  // relse: release one reference to a block; the last one deletes the object
  // and frees the block. A teardown that throws ends the process (noexcept).
  static void relse(Block* b) noexcept {
    if (b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      static_assert(sizeof(T) > 0, "CoreHndl needs the complete type where a handle is released");
      delete b->object;
      delete b;
    }
  }

  Block* blk_;
};
