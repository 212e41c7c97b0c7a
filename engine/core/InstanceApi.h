#pragma once
// InstanceApi: what the engine object reaches of one engine instance: the
// typed get and set switches of its numbered settings, the flag-array get,
// the state chunk and the host block entry. An engine instance implements
// it; tests stand a scripted instance in its place.
//
// A code means nothing without its switch (double code 14 and bool code 14
// are unrelated). The call index may be null for codes that take none. No
// switch throws to its caller.
#include <cstdint>

#include "engine/core/BlockCtx.h"
#include "engine/core/CoreCidx.h"
#include "engine/core/CoreFtab.h"
#include "engine/core/PrcsCodes.h"
#include "engine/modulation/CoreXy_b.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class InstanceApi {
 public:
  virtual ~InstanceApi() = default;

  virtual double getbd(int32_t code, CoreCidx* ix) = 0;
  virtual void setbd(int32_t code, double value, CoreCidx* ix) = 0;
  virtual bool getbb(int32_t code, CoreCidx* ix) = 0;
  virtual void setbb(int32_t code, bool value, CoreCidx* ix) = 0;
  virtual int32_t getbl(int32_t code, CoreCidx* ix) = 0;
  virtual void setbl(int32_t code, int32_t value, CoreCidx* ix) = 0;
  virtual int16_t getbh(int32_t code, CoreCidx* ix) = 0;
  virtual void setbh(int32_t code, int16_t value, CoreCidx* ix) = 0;
  virtual int getbi(int32_t code, CoreCidx* ix) = 0;
  virtual void setbi(int32_t code, int value, CoreCidx* ix) = 0;
  // getbs: a new text owned by the caller; setbs takes its text by value.
  virtual CoreStrg getbs(int32_t code, CoreCidx* ix) = 0;
  virtual void setbs(int32_t code, CoreStrg text, CoreCidx* ix) = 0;
  // setbv: a command without value.
  virtual void setbv(int32_t code, CoreCidx* ix) = 0;

  // mtrst: sets the instance's envelope followers up for a follower type,
  // when forced or when the type differs from the one they have. An
  // instance without followers ignores it.
  virtual void mtrst(int16_t /*type*/, bool /*force*/) {}

  // getab: the flag-array get: fills the result flags of `table`.
  virtual void getab(int32_t code, CoreFtab<bool>& table) = 0;

  // ctlpair: a control's normalised value and its shared value, what the
  // double gets kCtlNorm and kCtlShared at `ix` answer, in one call (the
  // controller compares the two for every control on each of its passes).
  virtual void ctlpair(CoreCidx* ix, double& norm, double& shared) {
    norm = getbd(prcscode::dbl::kCtlNorm, ix);
    shared = getbd(prcscode::dbl::kCtlShared, ix);
  }

  // getck: the state chunk into `out`; setck restores from a chunk text of
  // `length` bytes (0 is accepted).
  virtual int32_t getck(CoreStrg& out, int32_t flag) = 0;
  virtual void setck(const CoreStrg& text, int32_t length, int32_t flag) = 0;
  // ckchk: a quick look, without restoring anything, at whether a restore
  // of the chunk text could succeed: false only when it plainly cannot (no
  // state in it, or the program it selects cannot be read here). An
  // instance that cannot tell answers true.
  virtual bool ckchk(const CoreStrg& /*text*/, int32_t /*length*/) { return true; }

  // xybuf: the XY-scope buffer `i` of the current program, shared (the
  // program keeps it while it lives); empty without a program or outside
  // its buffers. An instance without programs answers empty.
  virtual CoreHndl<CoreXy_b> xybuf(int16_t /*i*/) { return CoreHndl<CoreXy_b>(); }

  // prcss: one host audio block (its buffers, frames, sample format,
  // replacing or adding, input channel count, process level and tempo).
  virtual void prcss(const BlockCtx& block) = 0;
};
