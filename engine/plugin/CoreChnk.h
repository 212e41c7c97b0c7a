#pragma once
// CoreChnk: the host chunk holder of an effect. In this form it passes the
// engine's state chunk to the host unchanged and hands host chunks to the
// engine unchanged; its mode and the state file base (text 497) are kept for
// the controller.
#include <cstdint>

#include "engine/plugin/CoreEngn.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreChnk {
 public:
  // CoreChnk: holds a counted copy of `engine`; mode 0 is taken as 1.
  CoreChnk(CoreHndl<CoreEngn> engine, int32_t mode);

  // getck: points *out at the chunk bytes (owned by the engine until the next
  // call) and gives their number; 0 without an engine.
  int32_t getck(void** out);
  // setck: applies a host chunk of `size` bytes.
  void setck(const void* data, int32_t size);
  // mkxml: rebuilds the engine's state document (nothing in this form).
  void mkxml() {}

  int32_t mode() const noexcept { return mode_; }
  // base: the state file base path (text 497 at construction).
  const CoreStrg& base() const noexcept { return base_; }

 private:
  CoreHndl<CoreEngn> engine_;
  CoreStrg base_;
  int32_t mode_;
};
