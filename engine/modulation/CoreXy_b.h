#pragma once
// CoreXy_b: the producer side of an XY-scope buffer: what a processor module
// calls to hand curve data to the editor's scopes. The base ignores both
// calls; CoreXybf stores the data. Held through CoreHndl<CoreXy_b> by scope
// feeds and programs, so teardown goes through the virtual destructor.
#include <cstdint>

class CoreXy_b {
 public:
  CoreXy_b() = default;
  CoreXy_b(const CoreXy_b&) = delete;
  CoreXy_b& operator=(const CoreXy_b&) = delete;
  virtual ~CoreXy_b() = default;

  // reset: start a new picture of `count` empty slots (the base: nothing).
  virtual void reset(int32_t count) { (void)count; }
  // write: store `count` values into slot `index` (the base: nothing).
  virtual void write(int32_t index, const double* values, int32_t count) {
    (void)index;
    (void)values;
    (void)count;
  }
};
