/*
 * Runs a callback at a multiple of the base rate, between an up filter and a down filter per
 * channel. setup creates empty stages and prepr fills them from the prototype; until then they
 * answer 0.0 at factors above 1. procs cuts its input to what the upsampled buffers hold, and
 * block takes each cut through upsmp, the callback, the mix and dnsmp. Filter history, downPhase
 * and downAcc carry over between calls, so consecutive blocks join up.
 */
#include "engine/dsp/CoreOvsm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/runtime/NumUtil.h"

CoreOvsm::CoreOvsm(CoreHndl<CorePool> pool) : pool_(pool) {}

void CoreOvsm::setup(int32_t inputs, int32_t owner1, int32_t owner2, int32_t factor, Callback cb, void* context,
                     int32_t phaseBlock, int32_t maxbuffer, int32_t growth, bool singlePhase, bool buffered,
                     bool noOutput, int32_t outputs, int32_t minimum) {
  owner1_ = owner1;
  owner2_ = owner2;
  factor_ = std::clamp(factor, 1, kBuffer);
  cb_ = cb;
  context_ = context;
  phaseBlock_ = phaseBlock;
  maxbuffer_ = maxbuffer;
  growth_ = growth;
  single_ = singlePhase ? 1 : 0;
  buffered_ = buffered ? 1 : 0;
  noOutput_ = noOutput ? 1 : 0;
  outputs_ = outputs < 0 ? inputs : outputs;
  channels_ = std::max(outputs_, inputs);
  upGain_ = 2.0;
  // The inner division is integral: factors 4 and 5 both give 1.0 / 2 = 0.5.
  downGain_ = factor_ / 2 > 0 ? 1.0 / (factor_ / 2) : 0.0;  // never used at factor 1
  // minimum can add entries beyond channels_: the callback finds buffers for them in its pointer
  // array, but prepr and block skip them.
  const int32_t entries = std::max(channels_, minimum);
  chans_.clear();
  dry_.assign(static_cast<size_t>(entries), nullptr);
  wet_.assign(static_cast<size_t>(entries), nullptr);
  subs_.assign(static_cast<size_t>(entries), nullptr);
  for (int32_t c = 0; c < entries; ++c) {
    auto ch = std::make_unique<Chan>();
    ch->dry.allcz(pool_, kBuffer, CoreStrg("OVSD"));
    ch->wet.allcz(pool_, kBuffer, CoreStrg("OVSW"));
    ch->up = CoreHndl<CoreOvpz>(new CoreOvpz(pool_));
    ch->down = CoreHndl<CoreOvpz>(new CoreOvpz(pool_));
    dry_[static_cast<size_t>(c)] = ch->dry.dbl();
    wet_[static_cast<size_t>(c)] = ch->wet.dbl();
    chans_.push_back(std::move(ch));
  }
}

int32_t CoreOvsm::stage(CoreOvpz& st, int32_t length, const double* prototype, int32_t phases, int32_t phaseBlock,
                        int32_t maxbuffer, int32_t growth, bool buffered) {
  st.split(length, prototype, phases);
  return st.engines(phaseBlock, maxbuffer, growth, buffered);
}

int32_t CoreOvsm::prepr(int32_t length, const double* prototype) {
  int32_t up = 0, down = 0;
  const int32_t phases = single_ ? 1 : factor_;
  for (int32_t c = 0; c < channels_; ++c) {
    Chan& ch = *chans_[static_cast<size_t>(c)];
    const int32_t u = stage(*ch.up, length, prototype, phases, phaseBlock_, maxbuffer_, growth_, buffered_ != 0);
    const int32_t d = stage(*ch.down, length, prototype, phases, phaseBlock_, maxbuffer_, growth_, buffered_ != 0);
    if (c == 0) {
      up = u;
      down = d;
    }
    // split may have changed the phase count, so the buffers of an earlier rsize are sized again
    // here.
    if (blockMode_) {
      ch.up->rsize(block_);
      ch.down->rsize(block_);
    }
    // Phase 0 closes an output, so in the polyphase paths the first upsampled sample after this
    // reset already completes out[0].
    ch.downAcc = 0.0;
    ch.downPhase = 0;
  }
  const int32_t peak = length > 0 && prototype != nullptr ? argmaxt(prototype, length, 0.0) : 0;
  // The prototype's peak delays the signal once up and once down, counted in upsampled samples:
  // peak 64 at factor 4 adds 2 * 64 / 4 = 32.
  latency_ = up + down + 2 * peak / factor_;
  return latency_;
}

void CoreOvsm::rsize(int32_t block) {
  if (phaseBlock_ < 1 || single_ || block < 1) return;
  blockMode_ = 1;
  block_ = block;
  for (auto& ch : chans_) {
    ch->up->rsize(block);
    ch->down->rsize(block);
  }
}

void CoreOvsm::upsmp(Chan& c, const double* in, double* out, int32_t n) {
  CoreOvpz& st = *c.up;
  const int32_t F = factor_;
  if (blockMode_ && st.usesEngines()) {
    for (int32_t at = 0; at < n;) {
      const int32_t piece = std::max(1, std::min(n - at, block_));
      for (int32_t l = 0; l < F; ++l) st.filtb(l, in + at, piece);
      // Each phase has filtered the same input, and phase l fills slot l of every group of F: with
      // F = 4 and at = 0, j = 2 and l = 1 land in out[9].
      for (int32_t l = 0; l < F; ++l) {
        const double* y = st.pout(l);
        for (int32_t j = 0; j < piece; ++j) out[static_cast<size_t>(at + j) * F + l] = y[j] * upGain_;
      }
      at += piece;
    }
    return;
  }
  for (int32_t j = 0; j < n; ++j) {
    double* o = out + static_cast<size_t>(j) * F;
    if (single_) {
      o[0] = st.filter(0, in[j]) * upGain_;
      // The single filter holds the whole prototype, so the F - 1 zeros between input samples must
      // pass through it too.
      for (int32_t l = 1; l < F; ++l) o[l] = st.filter(0, 0.0) * upGain_;
    } else {
      for (int32_t l = 0; l < F; ++l) o[l] = st.filter(l, in[j]) * upGain_;
    }
  }
}

void CoreOvsm::dnsmp(Chan& c, const double* in, double* out, int32_t n) {
  CoreOvpz& st = *c.down;
  const int32_t F = factor_;
  int32_t& i = c.downPhase;
  double& s = c.downAcc;
  if (single_) {
    for (int32_t j = 0; j < n; ++j) {
      const double* x = in + static_cast<size_t>(j) * F;
      out[j] = st.filter(0, x[0]) * downGain_;
      // These outputs are dropped, but the calls are needed to move the filter history on.
      for (int32_t l = 1; l < F; ++l) st.filter(0, x[l]);
    }
    return;
  }
  if (blockMode_ && st.usesEngines()) {
    int32_t written = 0;
    for (int32_t at = 0; at < n;) {
      const int32_t piece = std::max(1, std::min(n - at, block_));
      const int32_t total = piece * F;
      const double* x = in + static_cast<size_t>(at) * F;
      for (int32_t q = 0; q < total; ++q) {
        // Phases run downwards, and adding F keeps the remainder from going negative: i = 0, q =
        // 1, F = 4 gives -1, then 3. Any F samples in a row reach each phase once, so q / F is the
        // slot within the phase.
        const int32_t ph = ((i - q) % F + F) % F;
        st.pin(ph)[q / F] = x[q];
      }
      for (int32_t l = 0; l < F; ++l) st.filtb(l, st.pin(l), piece);
      // downPhase stays as it is, because total is a multiple of F and the next piece starts on
      // the same phase. An unfinished sum waits in s.
      for (int32_t q = 0; q < total; ++q) {
        const int32_t ph = ((i - q) % F + F) % F;
        s += st.pout(ph)[q / F] * downGain_;
        if (ph == 0) {
          out[written++] = s;
          s = 0.0;
        }
      }
      at += piece;
    }
    return;
  }
  int32_t written = 0;
  const int32_t total = n * F;
  for (int32_t q = 0; q < total; ++q) {
    s += st.filter(i, in[q]) * downGain_;
    if (i == 0) {
      if (written < n) out[written++] = s;
      s = 0.0;
    }
    i = i == 0 ? F - 1 : i - 1;
  }
}

int32_t CoreOvsm::block(double** chans, int32_t n) {
  const int32_t N = n * factor_;
  for (int32_t c = 0; c < channels_; ++c) {
    Chan& ch = *chans_[static_cast<size_t>(c)];
    if (factor_ == 1)
      std::memcpy(ch.wet.dbl(), chans[c], sizeof(double) * static_cast<size_t>(n));
    else
      upsmp(ch, chans[c], ch.wet.dbl(), n);
    std::memcpy(ch.dry.dbl(), ch.wet.dbl(), sizeof(double) * static_cast<size_t>(N));
  }
  const int32_t result = cb_ != nullptr ? cb_(context_, wet_.data(), N) : 0;
  // Leaving here keeps chans and the down stages untouched.
  if (noOutput_) return result;
  // Mixing at the upsampled rate sends both signals through the same down filter. At mix 0.25 a
  // sample becomes 0.25 w + 0.75 d.
  if (!(mix == 1.0)) {
    for (int32_t c = 0; c < outputs_; ++c) {
      double* w = wet_[static_cast<size_t>(c)];
      const double* d = dry_[static_cast<size_t>(c)];
      for (int32_t k = 0; k < N; ++k) w[k] = w[k] * mix + d[k] * (1.0 - mix);
    }
  }
  for (int32_t c = 0; c < outputs_; ++c) {
    Chan& ch = *chans_[static_cast<size_t>(c)];
    if (factor_ == 1)
      std::memcpy(chans[c], ch.wet.dbl(), sizeof(double) * static_cast<size_t>(n));
    else
      dnsmp(ch, ch.wet.dbl(), chans[c], n);
  }
  return result;
}

int32_t CoreOvsm::procs(double** chans, int32_t n) {
  if (chans == nullptr || n < 1 || chans_.empty()) return 0;
  // The clamp in setup keeps this at 1 or more, so the loop advances. Factor 3 gives 5461 samples,
  // 16383 when upsampled.
  const int32_t most = kBuffer / factor_;
  int32_t result = 0;
  for (int32_t at = 0; at < n; at += most) {
    for (int32_t c = 0; c < channels_; ++c) subs_[static_cast<size_t>(c)] = chans[c] + at;
    result = block(subs_.data(), std::min(most, n - at));
  }
  return result;
}
