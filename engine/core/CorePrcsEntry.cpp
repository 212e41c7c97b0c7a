// Host block entry of an engine instance: tempo and short-block bookkeeping,
// the standby request of the standby switch, the crossfade between the
// bypass and the processed signal, and the dispatch to the two paths.
#include <algorithm>

#include "engine/core/CorePrcs.h"
#include "engine/core/HostSample.h"
#include "engine/platform/RtMark.h"
#include "engine/runtime/Logger.h"

namespace {

// AudioScope: marks the calling thread as an audio thread for the block, so
// that its log lines are queued for the logger's thread, never written here,
// and as a real-time thread, so that the locks it gives back never signal a
// waiter (plat::RtScope).
class AudioScope {
 public:
  AudioScope() noexcept : was_(logrt(true)) {}
  ~AudioScope() { logrt(was_); }
  AudioScope(const AudioScope&) = delete;
  AudioScope& operator=(const AudioScope&) = delete;

 private:
  plat::RtScope rt_;
  bool was_;
};

}  // namespace

PrcsAudio::FadeStep PrcsAudio::fdstep(int32_t frames) noexcept {
  FadeStep s;
  if (fadeoutctr_ >= 0) {
    s.frames = std::min(frames, fadeoutctr_ + 1);
    s.at = fadeoutctr_;
    fadeoutctr_ -= s.frames;
    s.table = p_.fadeout.dbl();
  } else if (fadeinctr_ >= 0) {
    s.frames = std::min(frames, fadeinctr_ + 1);
    s.at = fadeinctr_;
    fadeinctr_ -= s.frames;
    s.table = p_.fadein.dbl();
    s.fadein = true;
    s.ended = fadeinctr_ < 0;
  }
  return s;
}

void CorePrcs::prcss(const BlockCtx& b) noexcept { audio_.prcss(b); }

void PrcsAudio::prcss(const BlockCtx& b) noexcept {
  const int32_t frames = b.frames;
  if (p_.failed() || frames <= 0) return;
  AudioScope audio;
  if (b.tempo != 0.0) p_.tempo = b.tempo;
  if (p_.cfg.AUTOHOSTBUFFER && frames < p_.sizes.delay && frames > p_.shortblock) p_.shortblock = frames;
  const uint8_t dbl = b.dbl() ? 1 : 0;
  void* const* in = b.in;
  void* const* out = b.out;

  // The standby request and the fade counters, under the process-entry lock
  // (one attempt: a switch that holds it leaves this block silent).
  if (!p_.entrylock->acqwt(audiowait_)) {
    if (b.replacing)
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) hostput(out, c, i, 0.0, dbl, 1);
    p_.silentblocks.fetch_add(1);
    return;
  }
  sbtake();
  const FadeStep step = fdstep(frames);
  const int32_t n = step.frames, q = step.at;
  const double* table = step.table;
  const bool fadeinended = step.ended;
  p_.entrylock->relse();

  if (table == nullptr || !p_.fadebufs[0].valid()) {
    if (p_.standbycell->value() != 0)
      stdby(b);
    else
      blkdr(b, 0);
    return;
  }

  // Crossfade part: the first n frames through both paths, channels 0 and 1,
  // in double-precision work buffers replaced by each path. The buffers hold
  // one DSP buffer (the block driver's own step), so a longer call crosses
  // over in pieces of at most that, as if the host had called that often.
  CoreAbuf& byp = *p_.fadebufs[0];
  CoreAbuf& prc = *p_.fadebufs[1];
  const int32_t piece = std::max(std::min(byp.samples(), prc.samples()), 1);
  const std::size_t size = b.sampleBytes();
  for (int32_t done = 0; done < n;) {
    const int32_t m = std::min(piece, n - done);
    double* bp[2] = {byp.chanl(0), byp.chanl(1)};
    double* pp[2] = {prc.chanl(0), prc.chanl(1)};
    void* bpv[2] = {bp[0], bp[1]};
    void* ppv[2] = {pp[0], pp[1]};
    // Later pieces read channels 0 and 1 from where they start, as the
    // remainder below does.
    void* moved[4] = {nullptr, nullptr, nullptr, nullptr};
    for (int c = 0; c < 2; ++c) moved[c] = static_cast<char*>(in[c]) + size * static_cast<std::size_t>(done);
    void* const* inp = done == 0 ? in : moved;
    BlockCtx work = b.part(nullptr, nullptr, m);
    work.format = SampleFormat::f64;
    work.replacing = true;
    work.channels = 2;
    if (!dbl) {
      for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < m; ++i) pp[c][i] = static_cast<const float*>(inp[c])[i];
      stdby(work.part(ppv, bpv, m));
      blkdr(work.part(ppv, ppv, m), 1);
    } else {
      stdby(work.part(inp, bpv, m));
      blkdr(work.part(inp, ppv, m), 1);
    }
    for (int32_t i = 0; i < m; ++i) {
      const double r = table[q - done - i];
      for (int c = 0; c < 2; ++c)
        hostput(out, c, done + i, (1.0 - r) * bp[c][i] + r * pp[c][i], dbl, b.replacing ? 1 : 0);
    }
    done += m;
  }

  // Remainder on the path the standby cell chooses.
  if (frames - n > 0) {
    void* in2[4] = {nullptr, nullptr, nullptr, nullptr};
    void* out2[2];
    for (int c = 0; c < 2; ++c) {
      in2[c] = static_cast<char*>(in[c]) + size * static_cast<std::size_t>(n);
      out2[c] = static_cast<char*>(out[c]) + size * static_cast<std::size_t>(n);
    }
    BlockCtx rest = b.part(in2, out2, frames - n);
    rest.channels = 2;
    if (p_.standbycell->value() != 0)
      stdby(rest);
    else
      blkdr(rest, 1);
  }
  // The switch waiting for the fade's end polls this flag: the audio thread
  // signals no event.
  if (fadeinended) fadedone_.store(1, std::memory_order_release);
}
