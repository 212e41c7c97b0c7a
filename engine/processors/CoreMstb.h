#pragma once
// CoreMstb: module state block: the record every processor callback receives.
// It carries the rate, block and latency, the processor's frame count and work
// length, the parameter, output and constant values, the work channels, the
// processor's private pointers and the slot's texts, waves and documents.
// Module libraries receive the flat view (cview) instead, whose C layout is
// fixed.
#include <cstdint>

#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreModl.h"
#include "engine/documents/CoreFsys.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMtxr.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// MstbView: flat view: twelve pointers in a fixed C layout.
struct MstbView {
  int32_t* rate;
  int32_t* block;
  int32_t* latency;
  int32_t* frames;
  double* ctlval;
  double* params;
  double* outs;
  double* consts;
  double** waves;      // 24 wave data pointers
  int32_t* wavelens;   // 24 sample counts
  uint8_t** docs;      // 10 document data pointers
  int32_t* doclens;    // 10 byte counts
};

class CoreMstb {
 public:
  static constexpr uint32_t kParams = 32, kOuts = 4, kConsts = 48, kTexts = 24, kWaves = 24, kDocs = 10;

  CoreMstb();
  CoreMstb(const CoreMstb&) = delete;
  CoreMstb& operator=(const CoreMstb&) = delete;

  // of: the state block behind the opaque state pointer a processor callback
  // receives.
  static CoreMstb& of(void* state) noexcept { return *static_cast<CoreMstb*>(state); }

  // rview: refresh view: points the flat view's wave and document tables at
  // the current data and counts.
  void rview() noexcept;

  CoreStrg folder;
  int32_t rate = 0;
  int32_t block = 0;
  int32_t latency = 0;
  int32_t frames = 0;
  int32_t wlen = 0;
  double ctlval = 0.0;
  CoreVect<double> params;
  CoreVect<double> outs;
  CoreVect<double> consts;
  double* work[6] = {};
  void* priv0 = nullptr;
  void* priv1 = nullptr;
  void* priv2 = nullptr;
  CoreDlym* dline = nullptr;
  CoreHndl<CorePool> pool;
  CoreHndl<CoreFsys> host;  // bound only while init runs
  CoreHndl<CoreMsrc> msrc;
  CoreHndl<CoreMtxr> ops1, ops2;
  uint8_t pscal[30] = {};   // processor-owned scalars
  uint8_t subblk = 0;
  uint8_t subblk_on = 0;
  uint8_t pscal2[8] = {};
  uint8_t sidechain = 0;
  int32_t fadeus = 0;       // monitoring fade time, microseconds
  uint8_t scpass = 0;
  int32_t xparam = 0;
  CoreVect<CoreStrg> texts;
  CoreVect<CoreVect<double>> waves;
  CoreVect<CoreVect<uint8_t>> docs;
  CoreBarr<CoreHndl<CoreSema>> locks;  // lock i guards docs element i
  uint64_t hcells[12] = {};
  CoreVect<void*> cells;    // addresses of the program's XY-scope buffers
  CoreModl* module = nullptr;
  MstbView cview{};

 private:
  double* wavep_[kWaves] = {};
  int32_t wavel_[kWaves] = {};
  uint8_t* docp_[kDocs] = {};
  int32_t docl_[kDocs] = {};
};
