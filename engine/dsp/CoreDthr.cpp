/*
 * Gives each channel its own quantizer, so dither and error states stay separate, and runs blocks
 * through them at a shared depth.
 */
#include "engine/dsp/CoreDthr.h"

void CoreDthr::setup(int channels, int rate, int t, int b) {
  bits = b;
  type = t;
  // Existing quantizers stay allocated here; procs stops on the negative type.
  if (t < 0) return;
  chans.resize(static_cast<uint32_t>(channels > 0 ? channels : 0));
  for (uint32_t i = 0; i < chans.count(); ++i) {
    CoreHndl<CoreDthc> ch(new CoreDthc);
    ch->rate = rate;
    ch->dsgns(t);
    *chans.at(i) = ch;
  }
}

void CoreDthr::procs(int i, double* samples, int count) noexcept {
  if (type < 0 || i < 0 || static_cast<uint32_t>(i) >= chans.count()) return;
  CoreDthc& ch = **chans.at(static_cast<uint32_t>(i));
  for (int n = 0; n < count; ++n) samples[n] = ch.quant(samples[n], bits);
}
