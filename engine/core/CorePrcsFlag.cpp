// Flag-array get, four-channel buffers and MIDI learn assignment of an
// engine instance.
#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/runtime/Logger.h"

void CorePrcs::getab(int32_t code, CoreFtab<bool>& t) noexcept {
  if (failed_) return;
  if (code == prcscode::bln::kCtlsChanged) {
    // Entry i is control i: flagged when requested and its normalised value
    // differs from its shared value (or either is not a number).
    const std::size_t n = std::min<std::size_t>({t.count, t.req.size(), t.vals.size()});
    for (std::size_t i = 0; i < n; ++i) {
      CoreCidx ix{static_cast<int32_t>(i), -1};
      double a, b;
      ctlpair(&ix, a, b);
      t.vals[i] = t.req[i] != 0 && (a != b || std::isnan(a) || std::isnan(b));
    }
    return;
  }
  if (code != prcscode::bln::kCtlAltSlot) return;
  // Only entries every vector holds.
  const std::size_t n = std::min<std::size_t>({t.count, t.req.size(), t.vec1.size(), t.vals.size()});
  if (booting()) {
    for (std::size_t i = 0; i < n; ++i) t.vals[i] = t.req[i] != 0;
    return;
  }
  if (!prog.valid()) return;
  if (altslotused.load(std::memory_order_acquire) == 0) {
    // No control has left its first slot: each requested one answers so
    // without its lock.
    for (std::size_t i = 0; i < n; ++i) {
      if (!t.req[i]) continue;
      const uint32_t k = static_cast<uint32_t>(t.vec1[i]);
      if (prog->controls[k > 127u ? 0u : k].get() != nullptr) t.vals[i] = false;
    }
    return;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (!t.req[i]) continue;
    const uint32_t k = static_cast<uint32_t>(t.vec1[i]);
    CoreCntl* c = prog->controls[k > 127u ? 0u : k].get();
    if (c != nullptr) t.vals[i] = c->isalt();  // reads the current slot under the control's lock
  }
}

void CorePrcs::quadb() {
  if (cfg.PROCESSCHANNELS >= 1) fourchan.store(cfg.PROCESSCHANNELS > 3 ? 1 : 0, std::memory_order_relaxed);
  const bool wanted = (fourchan.load(std::memory_order_relaxed) != 0 || cfg.FORCESPEAKERQUADRO) &&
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

void CorePrcs::extlt(bool reset, int32_t value, bool locked) noexcept {
  // Module rebinding runs while no block does: both locks unless the
  // caller holds them.
  std::optional<prcsframe::Both> both;
  if (!locked) both.emplace(*this);
  try {
    extlatency = 0;
    extmark1 = -1;
    if (anyexternal != 0) {
      int32_t total = 0;
      for (int32_t i = 0; i < kExternals && i < static_cast<int32_t>(externals.size()); ++i) {
        CoreMins* m = externals[static_cast<std::size_t>(i)].get();
        ExtPrep& r = extprep[i];
        int32_t lat = 0;
        if (m != nullptr && m->loaded()) {
          // A module prepared for this rate and block keeps its latency; any
          // other (a freshly loaded one included) is prepared now.
          if (m->prepared() && r.rate == samplerate && r.block == blocksize) {
            lat = r.latency;
          } else {
            lat = m->prepr(samplerate, blocksize, ctxfsys, 0);
            r.rate = samplerate;
            r.block = blocksize;
            r.latency = lat;
          }
          if (!m->ghost()) total += lat;
          if (reset) {
            m->ctlup(0.0, 0, 0, 0);
            m->ctlup(0.0, 1, 0, value);
          }
        }
      }
      exttotal = total;
      extlatency = cfg.EXTDELAYCOMPENSATION > 0 ? std::max(0, total - cfg.EXTDELAYCOMPENSATION) : total;
    }
    if (cfg.EXTDELAYCOMPENSATION > 0) {
      extmark1 = std::max(0, cfg.EXTDELAYCOMPENSATION - exttotal);
      if (extdelay.valid()) extdelay->setdl(std::max(0, extmark1 - extmark2));
    }
  } catch (...) {
    logerr(CoreStrg("extlt failed"), 1);
  }
}

void CorePrcs::midas(int16_t slot, int32_t status, int32_t ctrl) {
  if (midi.valid()) midi->learn(slot, status, ctrl);
}
