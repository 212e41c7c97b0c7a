#pragma once
// CoreVfrw: one kernel row of the FIR and Volterra engine: a convolver per
// channel and the row's kernel-set selector. The holder owns selector nodes;
// the engine's creators hand row 0's holder to every row's builder, so row 0
// owns all trees and the other rows' holders stay empty.
#include "engine/dsp/CoreScnv.h"
#include "engine/dsp/CoreSvca.h"
#include "engine/dsp/KsetBuild.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"

struct CoreVfrw {
  CoreSvhl nodes;                        // selector nodes this row owns
  CoreBarr<CoreHndl<CoreScnv>> convs;    // one convolver per channel (empty until stored)
  CoreSvca* selector = nullptr;          // the row's root selector (owned by a holder)
};
