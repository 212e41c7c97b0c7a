/*
 * Builds and runs chains of filter sections in which stage 1 has the opposite dB gain of stage 0
 * at the same frequency and Q. emphs and confg both fill their tables through pair, in the slot
 * order that sec uses to find a section again. procs then runs one stage per call: the emphasis
 * first, then the bands by index.
 */
#include "engine/blocks/CoreUsat.h"

#include "engine/runtime/ListUtil.h"

namespace {

// Two stages of two channel sections of `kind` from slot `at` of `v`: stage 0
// at +g dB, stage 1 at -g dB.
int32_t pair(CoreVect<CoreHndl<CoreFsec>>& v, uint32_t at, const CoreHndl<CorePool>& pool, int32_t rate, int32_t kind,
             double f, double q, double g) {
  int32_t sum = 0;
  for (int32_t s = 0; s < 2; ++s) {
    for (int32_t c = 0; c < CoreUsat::kChannels; ++c) {
      auto* sec = new CoreFsec(pool, 0);
      *v.at(at + static_cast<uint32_t>(s * CoreUsat::kChannels + c)) = CoreHndl<CoreFsec>(sec);
      sum += sec->setup(rate, kind, 0.0, 0.0);
      sec->setpr(sec->active, f, q, s == 0 ? g : -g);
    }
  }
  return sum;
}

double entry(const CoreVect<double>& v, int32_t i) {
  return static_cast<uint32_t>(i) < v.count() ? *v.at(static_cast<uint32_t>(i)) : 0.0;
}

}  // namespace

CoreUsat::CoreUsat(CoreHndl<CorePool> p) : pool(p) {}

CoreUsat::~CoreUsat() {
  bands.clear();
  emph.clear();
}

int32_t CoreUsat::emphs(int32_t rate, double freq, double q, double g) {
  if (freq == 0.0) return 0;
  emphon = 1;
  channels = kChannels;
  emph.resize(2 * kChannels);
  return pair(emph, 0, pool, rate, 3, freq, q, g);
}

int32_t CoreUsat::confg(int32_t rate, const CoreStrg& kinds, const CoreStrg& freqs, const CoreStrg& qs,
                        const CoreStrg& gains) {
  bandson = 1;
  channels = kChannels;
  CoreVect<double> k, f, q, g;
  numlistn(kinds, k, 0.0);
  numlistn(freqs, f, 0.0);
  numlistn(qs, q, 0.0);
  numlistn(gains, g, 0.0);
  nbands = static_cast<int32_t>(k.count());
  // Each band takes four slots, two stages by two channels: stage 1, channel 0 of band 1 is slot
  // (1 x 2 + 1) x 2 + 0 = 6.
  bands.resize(static_cast<uint32_t>(nbands) * 2 * kChannels);
  int32_t sum = 0;
  for (int32_t b = 0; b < nbands; ++b) {
    const double kv = entry(k, b);
    // kv == kv is false for NaN; the range test keeps the cast to int32_t defined, and a value
    // that fails gets kind -1.
    const int32_t kind = kv == kv && kv > -1e9 && kv < 1e9 ? static_cast<int32_t>(kv) : -1;
    sum += pair(bands, static_cast<uint32_t>(b * 2 * kChannels), pool, rate, kind, entry(f, b), entry(q, b),
                entry(g, b));
  }
  return sum;
}

void CoreUsat::procs(int32_t stage, double* const* in, double* const* out, int32_t frames) noexcept {
  if (stage < 0 || stage > 1 || in == nullptr || out == nullptr) return;
  // After the first section the chain continues on the output, so the
  // sections act in series also when the tables differ.
  double* const* src = in;
  if (emphon) {
    for (int32_t c = 0; c < kChannels; ++c) sec(-1, stage, c).procs(src[c], out[c], frames);
    // Only the first section may read in; a later one that read it again would discard the work of
    // those before it.
    src = out;
  }
  if (bandson) {
    for (int32_t b = 0; b < nbands; ++b) {
      for (int32_t c = 0; c < kChannels; ++c) sec(b, stage, c).procs(src[c], out[c], frames);
      src = out;
    }
  }
}
