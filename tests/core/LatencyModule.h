#pragma once
// LatencyModule: a module processor that passes its input through and
// reports CONST1 samples of latency, and latencyProgram, the installation of
// a gain-only program (unity gain) whose module instance 1 runs it: the
// installation recomputes the external latency from the instance's report,
// as it does for any program with module instances.
#include <string>

#include "engine/core/CorePrcs.h"
#include "engine/documents/CoreXml_.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CoreMdef.h"
#include "tests/core/InstallRig.h"

namespace latencymodule {

inline int32_t init(void* s) { return static_cast<int32_t>(*static_cast<CoreMstb*>(s)->consts.at(0)); }
inline void release(void*, const CoreMdef*) {}
inline void update(void*, const CoreMdef*, double, int32_t) {}
inline bool meter(void*, const CoreMdef*) { return false; }
inline void process(void*, void*, int32_t, const CoreMdef*) {}

}  // namespace latencymodule

// latencyProgram: registers the processor (as "latencytest", in the
// program's processor table) and installs a program whose module instance 1
// runs it with a latency of `samples`; false when reading or installing
// failed.
inline bool latencyProgram(CorePrcs& p, int32_t samples) {
  static CoreXml_ doc;  // read again for every installation
  *p.program()->processors->defs.at(6) =
      CoreHndl<CoreMdef>(new CoreMdef(CoreStrg("latencytest"), CoreStrg("latencytest"), &latencymodule::init,
                                      &latencymodule::release, &latencymodule::update, &latencymodule::meter,
                                      &latencymodule::process));
  return readinstall(p, doc,
                     "<NAME>Latency</NAME><A1><CONTROL><GAINPADFACTOR>0</GAINPADFACTOR></CONTROL></A1><EXTERNAL1><FUN>latencytest</FUN><CONST1>" + std::to_string(samples) +
                         "</CONST1></EXTERNAL1>");
}
