/*
 * Wires up the state block: the constructor sizes the vectors, points the flat view into them and
 * has rview fill the wave and document tables.
 */
#include "engine/processors/CoreMstb.h"

CoreMstb::CoreMstb() : params(kParams), outs(kOuts), consts(kConsts), texts(kTexts), waves(kWaves), docs(kDocs) {
  for (uint32_t i = 0; i < kDocs; ++i) locks.at(i) = CoreHndl<CoreSema>(new CoreSema());
  cview = MstbView{&rate,         &block,         &latency, &frames, &ctlval, params.at(0), outs.at(0),
                   consts.at(0),  wavep_,         wavel_,   docp_,   docl_};
  rview();
}

// Must run again after a wave or document is resized, since the tables hold raw pointers; empty
// ones get null.
void CoreMstb::rview() noexcept {
  for (uint32_t i = 0; i < kWaves; ++i) {
    CoreVect<double>& w = *waves.at(i);
    wavep_[i] = w.count() ? w.at(0) : nullptr;
    wavel_[i] = static_cast<int32_t>(w.count());
  }
  for (uint32_t i = 0; i < kDocs; ++i) {
    CoreVect<uint8_t>& d = *docs.at(i);
    docp_[i] = d.count() ? d.at(0) : nullptr;
    docl_[i] = static_cast<int32_t>(d.count());
  }
}
