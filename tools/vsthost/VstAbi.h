#pragma once
// VstAbi: the VST 2.4 binary interface as fst-dev's header declares it, with
// the numbers it leaves as placeholders (VstCodes.h, shared with the effect),
// for the translation units that talk to an effect directly. The header announces
// its own open questions with #warning, which g++ 12 cannot silence by pragma;
// every target compiling this header passes -Wno-cpp (see CMakeLists.txt).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <pluginterfaces/fst/aeffectx.h>
#pragma GCC diagnostic pop

#include "engine/plugin/VstCodes.h"
