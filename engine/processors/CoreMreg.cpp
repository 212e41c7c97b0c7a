/*
 * Builds the table of processor definitions and looks them up by name or index. The constructor
 * walks kTable and passes each name to built, which offers it to the processors' def functions
 * until one accepts it. A caller then turns a name into an index with find, and the index into a
 * handle with def. Both are bounded by count, which the constructor sets last and clear returns to
 * zero, so after clear a lookup by index gives an empty handle.
 */
#include "engine/processors/CoreMreg.h"

#include "engine/processors/ProcAutogain.h"
#include "engine/processors/ProcBasicmaster.h"
#include "engine/processors/ProcBlender.h"
#include "engine/processors/ProcClippedvolterra.h"
#include "engine/processors/ProcClipper.h"
#include "engine/processors/ProcFirdynamic.h"
#include "engine/processors/ProcIrloader.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcJetdyneq.h"
#include "engine/processors/ProcJetrawcomp.h"
#include "engine/processors/ProcJetrawddyneq.h"
#include "engine/processors/ProcMagnuslim.h"
#include "engine/processors/ProcAsymclipper.h"
#include "engine/processors/ProcSampledclipper.h"
#include "engine/processors/ProcSimplefilter.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/processors/ProcSimplefiir.h"
#include "engine/processors/ProcSimplefircore6.h"
#include "engine/processors/ProcTruepeak.h"
#include "engine/processors/ProcUltrasatu.h"
#include "engine/processors/ProcUtility.h"

namespace {

// A row's position is the index that find returns and def takes, so inserting or reordering rows
// renumbers the definitions after it.
struct Entry {
  const char* name;
  const char* alias;
};

// The registry order; the alias is a second name nothing compares.
constexpr Entry kTable[CoreMreg::kCount] = {
    {"magnuslim", "magnuslim"},
    {"basicclipper", "basicclipper"},
    {"basicclipperfir", "basicclipper"},
    {"magnuslimfir", "magnuslimfir"},
    {"basicclipperfirz", "basicclipperz"},
    {"magnuslimfirz", "magnuslimfirz"},
    {"test", "test"},
    {"basicterra", "basicterra"},
    {"basictruepeak", "basictruepeak"},
    {"basictruepeakfirz", "basictruepeakfirz"},
    {"testtp", "testtp"},
    {"ceilingl", "ceilingl"},
    {"jetcomp", "jetcomp"},
    {"jetdyneq", "jetdyneq"},
    {"basicpan", "basicpan"},
    {"basiccompilehybrid", "basiccompilehybrid"},
    {"basicitda", "basicitda"},
    {"jetrawcomp", "jetrawcomp"},
    {"jetrawdcomp", "jetrawdcomp"},
    {"autogain", "autogain"},
    {"simplefir", "simplefir"},
    {"simplefirvolterra", "simplefirvolterra"},
    {"clippedfirvolterra", "clippedfirvolterra"},
    {"basicsampledclipper", "basicsampledclipper"},
    {"jetrawddyneq", "jetrawddyneq"},
    {"basicsampledclipperfirz", "basicsampledclipperfirz"},
    {"basicdcoffset", "basicdcoffset"},
    {"basicasymsampledclipperfirz", "basicasymsampledclipperfirz"},
    {"basicblender", "basicblender"},
    {"basiccontroller", "basiccontroller"},
    {"basicmaster", "basicmaster"},
    {"simplefiir", "simplefiir"},
    {"simplefilter", "simplefilter"},
    {"simplefircore6", "simplefircore6"},
    {"simpleultrasatu", "simpleultrasatu"},
    {"simpleirloader", "simpleirloader"},
    {"simplefirdynamic", "simplefirdynamic"},
    {"simpledithering", "simpledithering"},
};

}  // namespace

CoreMreg::CoreMreg() {
  // The slots must exist before the loop stores into them. A name no processor accepts leaves an
  // empty handle in its slot, so later indexes do not shift.
  defs.resize(kCount);
  // Every processor is built and supplies its own definition.
  for (int32_t i = 0; i < kCount; ++i) *defs.at(static_cast<uint32_t>(i)) = built(kTable[i].name);
  count = kCount;
}

CoreHndl<CoreMdef> CoreMreg::built(const char* name) {
  using Maker = CoreHndl<CoreMdef> (*)(const char*);
  static constexpr Maker kMakers[] = {&ProcMagnuslim::def, &ProcBasicmaster::def, &ProcBlender::def, &ProcAutogain::def, &ProcJetcomp::def,
                                      &ProcJetdyneq::def, &ProcJetrawcomp::def, &ProcJetrawddyneq::def, &ProcClipper::def,
                                      &ProcSampledclipper::def,
                                      &ProcSimplefir::def,
                                      &ProcSimplefiir::def,
                                      &ProcSimplefircore6::def,
                                      &ProcIrloader::def, &ProcFirdynamic::def, &ProcClippedvolterra::def,
                                      &ProcSimplefilter::def, &ProcUltrasatu::def, &ProcAsymclipper::def,
                                      &ProcTruepeak::def, &ProcUtility::def};
  // Order matters only if two processors accept the same name: the first valid definition wins.
  for (Maker make : kMakers) {
    CoreHndl<CoreMdef> d = make(name);
    if (d.valid()) return d;
  }
  return CoreHndl<CoreMdef>();
}

void CoreMreg::clear() noexcept {
  defs.clear();
  // Zeroed together with the vector because find and def check against count, not against the size
  // of defs.
  count = 0;
}

int32_t CoreMreg::find(const CoreStrg& name) const noexcept {
  // Starting at 0 makes an unknown name look the same as a match on the first entry, so a caller
  // that must tell them apart has to compare the returned definition's name. The loop runs on
  // after a hit: equal names at 3 and 7 give 7.
  int32_t hit = 0;
  for (int32_t i = 0; i < count; ++i) {
    const CoreHndl<CoreMdef>& d = *defs.at(static_cast<uint32_t>(i));
    if (d.valid() && d->name == name) hit = i;
  }
  return hit;
}

CoreHndl<CoreMdef> CoreMreg::def(int32_t i) const {
  // Tested before the cast to unsigned, which would turn -1 into 4294967295.
  if (i < 0 || i >= count) return CoreHndl<CoreMdef>();
  return *defs.at(static_cast<uint32_t>(i));
}
