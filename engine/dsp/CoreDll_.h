#pragma once
// CoreDll_: memory library: a library image held as bytes, loaded from its
// own copy of them. Lookups take the exact name first, else the first export
// whose name equals the wanted one without regard to case.
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreDllb.h"

class CoreDll_ : public CoreDllb {
 public:
  // CoreDll_: copies `size` bytes and loads the copy; when the load fails
  // the thread's last module error says why and nothing is held but the
  // copy.
  CoreDll_(const uint8_t* bytes, int64_t size);
  ~CoreDll_() override;

  // getpa: the export `name` (see above); null with last error 127 when the
  // image has no such export, null with the error unchanged when the image
  // did not load.
  void* getpa(CoreStrg name) override;
  // sameb: true when `size` equals the copy's size and every byte is equal.
  bool sameb(const uint8_t* bytes, int64_t size) const override;
  // loaded: the image loaded (isldd keeps the base answer: a memory library
  // is never loaded by file name).
  bool loaded() const noexcept { return handle_ != nullptr; }

 private:
  void* handle_ = nullptr;
  std::vector<uint8_t> image_;
};
