#pragma once
// AudioRig: an engine instance with a program installed in code (gain-only,
// delay-only or one kernel element), driven block by block through the host
// entry, and the naive reference its output is compared with.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsHooks.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/ProgInstall.h"
#include "tests/support/NaiveRef.h"

struct AudioRig : PrcsRig {
  std::vector<double> kl, kr;  // kernel of the one-element program
  uint8_t kchg = 1;            // its kernel-changed flag
  // The instance goes first: its worker may still run a posted block that
  // reads the kernel.
  std::unique_ptr<CorePrcs> p;

  // open: the audio tests' one set-up: an instance of the master keys
  // `keys`, out of standby, no element crossfade, rate 3000 us; answers it.
  // `booted`: its boot has run first (the rig's boot step, the kernel slots'
  // timing given, at its default unless `keys` give it, so that it measures
  // nothing), so that the program a test installs afterwards is the one
  // that plays. The boot ends by leaving standby with a crossfade from the
  // standby path (its gains latched from the boot's program, whose gain-in
  // and gain-out controls stand at their top) that outlasts the boot's
  // blocks: silent blocks play it out, so that a test's output is the
  // processing path's alone.
  CorePrcs& open(const std::string& keys, bool booted = false) {
    p = build(1, master("<FORCEOFFSET>00</FORCEOFFSET>" + (booted ? bootkeys(keys) : keys)));
    if (booted) {
      if (!boot(*p)) ADD_FAILURE() << "the boot did not end";
      silence(*p, p->sizing().fadeOut);
    }
    ready();
    return *p;
  }

 private:
  void ready() {
    ASSERT_FALSE(p->failed());
    p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
    p->program()->smooth = -1;
    // "Gain in" and "Gain out" at their unity position (half range).
    for (int c : {8, 9}) p->program()->controls[c]->setrw(0.5, true, true, false);
  }

 public:

  // blocks: the block structure for a largest kernel-unit block of n.
  void blocks(int32_t n) { instblk(*p, n); }

  void gainonly(double gl, double gr) {
    PrcsHooks::gainonly(*p, gl, gr);
    blocks(1);
  }

  void delayonly(int32_t n, double gl, double gr) {
    PrcsHooks::delayonly(*p, n, gl, gr);
    blocks(1);
  }

  // kernel: one element with kernel k on both channels (right scaled by
  // 0.5), played by slot 0 (direct, sample by sample), slot 9 (block
  // transform) or slot 10 (partitioned, partitions of one block) with a
  // block of `block` samples.
  void kernel(const std::vector<double>& k, int32_t slot, int32_t block) {
    const int32_t n = static_cast<int32_t>(k.size());
    const int32_t padded = slot == 9 ? block + n : n;
    kl.assign(static_cast<std::size_t>(padded), 0.0);
    kr.assign(static_cast<std::size_t>(padded), 0.0);
    for (int32_t i = 0; i < n; ++i) {
      kl[static_cast<std::size_t>(i)] = k[static_cast<std::size_t>(i)];
      kr[static_cast<std::size_t>(i)] = 0.5 * k[static_cast<std::size_t>(i)];
    }
    ASSERT_GT(instkern(*p, kl.data(), kr.data(), &kchg, n, padded, slot, block), 0);
  }

  // prime: both paths fed a constant 1.0 on both channels over the whole
  // work ring (processing, standby, processing again), so that either one
  // answers its steady value wherever its indices stand.
  void prime() {
    const std::size_t ring = static_cast<std::size_t>(p->sizing().work) + 4096;
    const std::vector<double> one(ring, 1.0);
    run<double>(one, {256}, true, 0.25, 2, false);
    p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);
    run<double>(one, {256}, true, 0.25, 2, false);
    p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
    run<double>(std::vector<double>(4096, 1.0), {256}, true, 0.25, 2, false);
  }

  // clip: the program made gain-only at unity, then a loud input (2.0) run
  // through it: the blocks' output clips, and they raise the clip (touch)
  // cell as they do for a host; answers once the audio path is done with
  // them (a block on the worker holds the done lock until it is).
  void clip() {
    gainonly(1.0, 1.0);
    run<double>(std::vector<double>(4096, 2.0), {512}, true, 0.25, 2, false);
    p->lckpd();
    p->ulkpd();
  }

  // run: the signal through prcss in blocks cycling through `sizes`; float
  // or double samples, replacing or accumulating onto `pre` (the output
  // before the block); the right input is -x when `invert`. Answers both
  // output channels.
  template <class T>
  std::vector<std::vector<double>> run(const std::vector<double>& x, const std::vector<int32_t>& sizes,
                                       bool replacing, double pre = 0.25, uint16_t channels = 2,
                                       bool invert = true) {
    const std::size_t total = x.size();
    std::vector<std::vector<T>> in(4, std::vector<T>(total)), out(2, std::vector<T>(total, static_cast<T>(pre)));
    for (std::size_t i = 0; i < total; ++i) {
      in[0][i] = static_cast<T>(x[i]);
      in[1][i] = static_cast<T>(invert ? -x[i] : x[i]);
    }
    std::size_t at = 0;
    for (std::size_t b = 0; at < total; ++b) {
      const int32_t n = std::min<int32_t>(sizes[b % sizes.size()], static_cast<int32_t>(total - at));
      void* ip[4] = {in[0].data() + at, in[1].data() + at, in[2].data() + at, in[3].data() + at};
      void* op[2] = {out[0].data() + at, out[1].data() + at};
      p->prcss(BlockCtx{.in = ip,
                        .out = op,
                        .frames = n,
                        .format = sizeof(T) == 8 ? SampleFormat::f64 : SampleFormat::f32,
                        .replacing = replacing,
                        .channels = static_cast<int16_t>(channels)});
      at += static_cast<std::size_t>(n);
    }
    std::vector<std::vector<double>> y(2, std::vector<double>(total));
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i < total; ++i)
        y[static_cast<std::size_t>(c)][i] = static_cast<double>(out[static_cast<std::size_t>(c)][i]) - (replacing ? 0.0 : pre);
    return y;
  }
};

// delayed: x delayed by d samples (zeros first), cut to x's length.
inline std::vector<double> delayed(const std::vector<double>& x, int64_t d, double gain = 1.0) {
  std::vector<double> y(x.size(), 0.0);
  for (std::size_t i = 0; i < x.size(); ++i)
    if (static_cast<int64_t>(i) >= d) y[i] = gain * x[i - static_cast<std::size_t>(d)];
  return y;
}

// noise: a reproducible signal in [-0.5, 0.5).
inline std::vector<double> noise(std::size_t n, uint32_t seed = 1) {
  std::vector<double> x(n);
  for (double& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  }
  return x;
}
