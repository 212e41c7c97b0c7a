#pragma once
// CoreArry<T>: growable array of T* on the C heap. The array does not own what
// the pointers point to. Storage grows in steps of 4 slots and is never given
// back while the array holds anything; after it has been emptied it regrows
// straight to its largest earlier capacity (`reserve`), which may also be set
// ahead of any storage (`reservelater`).
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace arry {

// growcap: the capacity that storage of capacity `cap` with the largest earlier
// capacity `reserve` needs for a count of `n`: `cap` plus the smallest multiple
// of 4 that reaches `n`, raised to `reserve`. Throws std::bad_alloc when that
// exceeds the 32-bit slot count or the byte size of slots of `slotBytes`.
int32_t growcap(int32_t cap, int32_t reserve, int64_t n, std::size_t slotBytes);

// regrow: storage `items` reallocated to `slots` slots of `slotBytes`, the
// request retried up to 10 times; throws std::bad_alloc (leaving `items`
// untouched) when every attempt failed.
void* regrow(void* items, int32_t slots, std::size_t slotBytes);

}  // namespace arry

template <class T>
class CoreArry {
 public:
  CoreArry() = default;
  CoreArry(const CoreArry&) = delete;
  CoreArry& operator=(const CoreArry&) = delete;
  ~CoreArry() { std::free(items_); }

  // resize: set the count to `n`, growing the storage when needed; pointers
  // below the smaller of the old and new counts stay in place. On failure
  // (std::bad_alloc, or std::invalid_argument for a negative count) the array
  // is unchanged.
  void resize(int32_t n) {
    if (n < 0) throw std::invalid_argument("CoreArry: negative count");
    reserveFor(n);
    count_ = n;
  }

  // append: add `p` after the last pointer.
  int append(T* p) {
    reserveFor(int64_t{count_} + 1);
    items_[count_++] = p;
    return 1;
  }

  // insert: put `p` at `index`, moving the pointers from there up one slot; a
  // negative index or the count appends. An index above the count throws
  // std::out_of_range and changes nothing.
  int insert(T* p, int32_t index) {
    if (index > count_) throw std::out_of_range("CoreArry: insert index past the end");
    reserveFor(int64_t{count_} + 1);
    if (index < 0 || index == count_) {
      items_[count_] = p;
    } else {
      std::memmove(items_ + index + 1, items_ + index, sizeof(T*) * static_cast<std::size_t>(count_ - index));
      items_[index] = p;
    }
    ++count_;
    return 1;
  }

  // remove: take out the pointer at `index` (not freeing what it points to),
  // moving the later ones down. Whenever the array is then empty its storage is
  // given back; `reserve` is kept.
  void remove(int32_t index) {
    if (index >= 0 && index < count_) {
      --count_;
      std::memmove(items_ + index, items_ + index + 1, sizeof(T*) * static_cast<std::size_t>(count_ - index));
    }
    if (count_ == 0) free_();
  }

  // reservelater: the reserve becomes at least `n` without taking storage
  // now: the first growth goes straight to it, as after `free_`. For arrays
  // that may never hold anything.
  void reservelater(int32_t n) noexcept {
    if (n > reserve_) reserve_ = n;
  }

  // free_: give back the storage; count and capacity become 0, `reserve` stays.
  void free_() noexcept {
    std::free(items_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

  // delet: free the storage and the array object itself (for arrays made with
  // new, such as one held by a shared handle).
  void delet() noexcept { delete this; }

  int32_t count() const noexcept { return count_; }
  int32_t capacity() const noexcept { return capacity_; }
  int32_t reserve() const noexcept { return reserve_; }

  // Slot `i`; no bounds check beyond a debug assertion.
  T*& operator[](int32_t i) noexcept {
    assert(i >= 0 && i < count_);
    return items_[i];
  }
  T* operator[](int32_t i) const noexcept {
    assert(i >= 0 && i < count_);
    return items_[i];
  }

 private:
  // Make the storage hold at least `n` slots; count untouched.
  void reserveFor(int64_t n) {
    int32_t cap = arry::growcap(capacity_, reserve_, n, sizeof(T*));
    if (cap == capacity_) return;
    items_ = static_cast<T**>(arry::regrow(items_, cap, sizeof(T*)));
    capacity_ = cap;
    reserve_ = cap;
  }

  int32_t capacity_ = 0;
  int32_t reserve_ = 0;
  int32_t count_ = 0;
  T** items_ = nullptr;
};
