#pragma once
// ProcIrloader: the impulse-response loader "simpleirloader" (registry entry
// 35): convolves the two main channels with an impulse response read once at
// init from a WAV file, converted to the engine's rate, each channel through
// its own partitioned convolver (CoreScnf). A mono response feeds both
// channels. A response that cannot be read (missing, a name that could leave
// the module folder, no samples) silences both channels and logs the file.
//
// Constants (CONSTn, integer uses truncate): 11 block length (the
// processor's frames and the convolvers' block), 13 the convolvers' growth
// setting, 14 non-zero: the response's peak position is added to the latency.
// Text 1 (CONSTSTRING1) names the file inside the module folder ('\' taken
// as '/'). With the instance's sub-block mode and xparam 1 the convolvers take
// variable blocks of up to CONST11 frames.
//
// State block use: priv0 the processor's record (priv1 stays null).
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreScnv.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMdef.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"

class ProcIrloader {
 public:
  // The record init builds and release frees.
  struct Record {
    CoreHndl<CoreScnv> conv[2];  // one per channel; empty when silent
    bool silent = true;          // no response: the channels are cleared
  };

  // What load needs besides the file name.
  struct Load {
    CoreHndl<CorePool> pool;
    CoreHndl<CoreFsys> fsys;  // empty: a new manager on the pool
    CoreStrg folder;
    int32_t rate = 0;         // the response's target rate
    int32_t block = 0;        // the convolvers' block length
    int32_t growth = 0;       // the convolvers' growth setting
    bool variable = false;    // variable blocks (zero latency)
    bool peak = false;        // report the response's peak position
  };

  // def: a new definition for "simpleirloader"; an empty handle otherwise.
  static CoreHndl<CoreMdef> def(const char* name);

  // load: reads the response `file` into r's convolvers. Gives the peak
  // position of channel 0 (first largest sample above 0; 0 when none) when
  // asked for, else 0; -1 when a convolver refuses its settings.
  static int32_t load(Record& r, const Load& how, const CoreStrg& file);

  static int32_t init(void* state);
  static void release(void* state, const CoreMdef* def);
  static void update(void* state, const CoreMdef* def, double amount, int32_t changed);
  static bool outputs(void* state, const CoreMdef* def);
  static void process(void* state, void* channels, int32_t frames, const CoreMdef* def);
};
