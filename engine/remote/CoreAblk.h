#pragma once
// CoreAblk: aligned byte block. Every buffer of a channel, of its pipe part
// and of its datagram part is one: `size` bytes whose start is aligned to 16
// bytes, taken from the heap with 24 bytes to spare; the 8 bytes in front of
// the data keep the heap pointer for the free.
#include <cstdint>

class CoreAblk {
 public:
  CoreAblk() noexcept = default;
  ~CoreAblk() { free_(); }
  CoreAblk(const CoreAblk&) = delete;
  CoreAblk& operator=(const CoreAblk&) = delete;

  // resze: frees the block held and, for n of 1 or more, takes a fresh block
  // of n bytes (zero-filled; the old contents are not kept). Throws CoreAnsx
  // when the heap cannot give it; the block is then empty.
  void resze(int64_t n);
  // free_: frees the block; the size becomes 0.
  void free_() noexcept;

  uint32_t size() const noexcept { return size_; }
  unsigned char* data() const noexcept { return data_; }

 private:
  uint32_t size_ = 0;
  unsigned char* data_ = nullptr;
};
