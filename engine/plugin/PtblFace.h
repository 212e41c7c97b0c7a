#pragma once
// PtblFace: the engine object's parameter routing across instances: the
// per-parameter codes addressed to all instances, answered by the owners the
// routing tables name. An unowned parameter yields 0, 0.0, false or an empty
// text for gets and drops sets.
#include <cstdint>

#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/runtime/CoreStrg.h"

class PtblFace {
 public:
  virtual ~PtblFace() = default;

  virtual bool getbb(int32_t code, CoreCidx* ix) = 0;   // 289, 290
  virtual int16_t getbh(int32_t code, CoreCidx* ix) = 0;  // 314
  // owner: the instance the first owner-287 layer names for parameter p
  // (codes 67 and 568), -1 when none.
  virtual int32_t owner(int32_t p) = 0;
  virtual double getbd(int32_t code, CoreCidx* ix) = 0;  // 219, 263, 155...
  virtual void setbd(int32_t code, double value, CoreCidx* ix) = 0;
  virtual void setbi(int32_t code, int32_t value, CoreCidx* ix) = 0;  // 287
  virtual CoreStrg getbs(int32_t code, CoreCidx* ix) = 0;             // 229...
  virtual void setbs(int32_t code, const CoreStrg& text, CoreCidx* ix) = 0;  // 223, 224
  virtual void getab(int32_t code, CoreFtab<bool>& table) = 0;  // 397
};
