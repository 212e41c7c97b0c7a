// Flag-array get, four-channel buffers and MIDI learn assignment of an
// engine instance.
#include <algorithm>

#include "engine/core/CorePrcs.h"

void CorePrcs::getab(int32_t code, CoreFtab<bool>& t) noexcept {
  if (failed_ || code != 154) return;
  // Only entries every vector holds.
  const std::size_t n = std::min<std::size_t>({t.count, t.req.size(), t.vec1.size(), t.vals.size()});
  if (booting()) {
    for (std::size_t i = 0; i < n; ++i) t.vals[i] = t.req[i] != 0;
    return;
  }
  if (!prog.valid()) return;
  for (std::size_t i = 0; i < n; ++i) {
    if (!t.req[i]) continue;
    const uint32_t k = static_cast<uint32_t>(t.vec1[i]);
    CoreCntl* c = prog->controls[k > 127u ? 0u : k].get();
    if (c != nullptr) t.vals[i] = c->isalt();  // reads the current slot under the control's lock
  }
}

void CorePrcs::quadb() {
  if (cfg.PROCESSCHANNELS >= 1) fourchan = cfg.PROCESSCHANNELS > 3 ? 1 : 0;
  const bool wanted = (fourchan || cfg.FORCESPEAKERQUADRO) &&
                      ((prog.valid() && prog->quadrorunning0) || cfg.FORCEQUADRORUNNING);
  if (wanted != (quadstate != 0)) {
    if (wanted) {
      std::vector<CorePbuf> pair(2);
      if (cfg.WORKBUFFER > 0)
        for (CorePbuf& b : pair) b.allcz(pool, cfg.WORKBUFFER, CoreStrg("PRCS"));
      quadbufs.swap(pair);
      quadstate = 1;
    } else {
      quadbufs.clear();
      quadstate = 0;
    }
  }
  if (prog.valid()) prog->quadrorunning1 = quadstate;
}

void CorePrcs::midas(int16_t slot, int32_t status, int32_t ctrl) {
  if (midi.valid()) midi->learn(slot, status, ctrl);
}
