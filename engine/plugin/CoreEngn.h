#pragma once
// CoreEngn: the engine object's outer layer: the typed call API through
// which the effect, the plug-in context, the controller and the editor reach
// the engine. Every call runs as a reader of the engine lock. The audio call
// takes its reader slot with a bounded number of tries (never waiting,
// never sleeping); when the bound runs out, or an instance throws, the block
// takes the empty-graph path (silence when replacing, outputs untouched when
// adding) and is counted.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/core/BlockCtx.h"
#include "engine/plugin/CoreEngs.h"

class CoreEngn : public CoreEngs {
 public:
  // Tries of the audio call for a reader slot: one, the audio thread never
  // waits (a busy engine lock gives a counted silent block).
  static constexpr int32_t kAudioTries = 1;

  explicit CoreEngn(EngInit init) : CoreEngs(std::move(init)) {}

  int32_t getbl(int32_t code, CoreCidx* ix, int16_t sel);
  void setbl(int32_t code, int32_t value, CoreCidx* ix, int16_t sel);
  int32_t getbi(int32_t code, CoreCidx* ix, int16_t sel);
  void setbi(int32_t code, int32_t value, CoreCidx* ix, int16_t sel);
  double getbd(int32_t code, CoreCidx* ix, int16_t sel);
  void setbd(int32_t code, double value, CoreCidx* ix, int16_t sel);
  bool getbb(int32_t code, CoreCidx* ix, int16_t sel);
  void setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel);
  int16_t getbh(int32_t code, CoreCidx* ix, int16_t sel);
  void setbh(int32_t code, int16_t value, CoreCidx* ix, int16_t sel);
  CoreStrg getbs(int32_t code, CoreCidx* ix, int16_t sel);
  void setbs(int32_t code, CoreStrg text, CoreCidx* ix, int16_t sel);
  void setbv(int32_t code, CoreCidx* ix, int16_t sel);

  // Array gets: fill the values of the flagged elements (others 0).
  // getai answers codes 67 and 299 only and leaves other tables unchanged.
  void getai(int32_t code, CoreFtab<int32_t>* table, int16_t sel);
  void getab(int32_t code, CoreFtab<bool>* table, int16_t sel);
  void getad(int32_t code, CoreFtab<double>* table, int16_t sel);
  void getah(int32_t code, CoreFtab<int16_t>* table, int16_t sel);

  // getck: the state document of all instances (option byte `flag`, with
  // the POPUPMENU texts); *out points at the text kept by the engine until
  // the next getck; its length with the NUL. setck restores one.
  int32_t getck(const uint8_t** out, bool flag);
  void setck(const uint8_t* bytes, int32_t count, bool flag);
  // getck: the same state text copied into `out` (without the NUL) from
  // this call's own copy, so a concurrent request cannot replace it while
  // it is copied. Its size.
  int32_t getck(std::vector<uint8_t>& out, bool flag);

  // prcss: one host audio block, as the effect's process call made it.
  void prcss(const BlockCtx& block) noexcept;
  // prcss: the same from loose values (float or double channel pointers).
  void prcss(void* const* inputs, void* const* outputs, int32_t frames, bool replacing, int16_t level,
             double tempo, bool dbl, int16_t engch, int16_t hostch) noexcept;

  // inst0: a new counted handle to the memory pool of the first instance
  // (an empty handle when the first instance keeps no pool of the engine
  // library's kind).
  CoreHndl<CorePool> inst0();

  // empties: blocks that took the empty-graph path.
  int64_t empties() const noexcept { return empties_.load(std::memory_order_relaxed); }

 private:
  template <class T, class Get>
  void fill(CoreFtab<T>* table, Get get);

  std::atomic<int64_t> empties_{0};
};
