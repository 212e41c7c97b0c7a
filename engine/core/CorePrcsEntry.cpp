// Host block entry of an engine instance: tempo and short-block bookkeeping,
// the standby request of the standby switch, the crossfade between the
// bypass and the processed signal, and the dispatch to the two paths.
#include <algorithm>

#include "engine/core/CorePrcs.h"
#include "engine/core/HostSample.h"

namespace {


}  // namespace

void CorePrcs::prcss(void* const* in, void* const* out, int32_t frames, uint8_t replacing, int16_t mode, double tmp,
                     uint8_t dbl, uint16_t channels) noexcept {
  if (failed_ || frames <= 0) return;
  if (tmp != 0.0) tempo = tmp;
  if (cfg.AUTOHOSTBUFFER && frames < sizes.delay && frames > shortblock) shortblock = frames;

  // The standby request and the fade counters, under the process-entry lock
  // (bounded: a switch that holds it past the bound leaves this block
  // silent).
  if (!entrylock->acqwt(audiowait)) {
    if (replacing)
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) hostput(out, c, i, 0.0, dbl, 1);
    silentblocks.fetch_add(1);
    return;
  }
  sbtake();
  int32_t n = 0, q = 0;
  const double* table = nullptr;
  bool fadingin = false;
  if (fadeoutctr >= 0) {
    n = std::min(frames, fadeoutctr + 1);
    q = fadeoutctr;
    fadeoutctr -= n;
    table = fadeout.dbl();
  } else if (fadeinctr >= 0) {
    n = std::min(frames, fadeinctr + 1);
    q = fadeinctr;
    fadeinctr -= n;
    table = fadein.dbl();
    fadingin = true;
  }
  const bool fadeinended = fadingin && fadeinctr < 0;
  entrylock->relse();

  const int16_t ch = static_cast<int16_t>(channels);
  if (table == nullptr || !fadebufs[0].valid()) {
    if (standbycell->value() != 0)
      stdby(in, out, frames, replacing, dbl, ch);
    else
      blkdr(in, out, frames, replacing, mode, dbl, ch, 0);
    return;
  }

  // Crossfade part: the first n frames through both paths, channels 0 and 1.
  CoreAbuf& byp = *fadebufs[0];
  CoreAbuf& prc = *fadebufs[1];
  double* bp[2] = {byp.chanl(0), byp.chanl(1)};
  double* pp[2] = {prc.chanl(0), prc.chanl(1)};
  void* bpv[2] = {bp[0], bp[1]};
  void* ppv[2] = {pp[0], pp[1]};
  if (!dbl) {
    for (int c = 0; c < 2; ++c)
      for (int32_t i = 0; i < n; ++i) pp[c][i] = static_cast<const float*>(in[c])[i];
    stdby(ppv, bpv, n, 1, 1, 2);
    blkdr(ppv, ppv, n, 1, mode, 1, 2, 1);
  } else {
    stdby(in, bpv, n, 1, 1, 2);
    blkdr(in, ppv, n, 1, mode, 1, 2, 1);
  }
  for (int32_t i = 0; i < n; ++i) {
    const double r = table[q - i];
    for (int c = 0; c < 2; ++c) hostput(out, c, i, (1.0 - r) * bp[c][i] + r * pp[c][i], dbl, replacing);
  }

  // Remainder on the path the standby cell chooses.
  if (frames - n > 0) {
    const std::size_t size = dbl ? sizeof(double) : sizeof(float);
    void* in2[4] = {nullptr, nullptr, nullptr, nullptr};
    void* out2[2];
    for (int c = 0; c < 2; ++c) {
      in2[c] = static_cast<char*>(in[c]) + size * static_cast<std::size_t>(n);
      out2[c] = static_cast<char*>(out[c]) + size * static_cast<std::size_t>(n);
    }
    if (standbycell->value() != 0)
      stdby(in2, out2, frames - n, replacing, dbl, 2);
    else
      blkdr(in2, out2, frames - n, replacing, mode, dbl, 2, 1);
  }
  if (fadeinended) evset(*fadeevent);
}
