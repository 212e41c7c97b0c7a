// The hybrid filter engine: sections plus correction reproduce the
// combined, normalised kernel of its entries from `start` on; listening mode
// 100 passes the delayed input; the mid/side widths -1 and +1; the
// configuration limits.
#include "engine/blocks/CoreFiir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/blocks/FitRig.h"
#include "tests/support/NaiveRef.h"

namespace {

// Drives the hybrid filter with entries whose kernels are known and compares its output with a
// plain convolution. FiirRig sets up the channels, then one fitter per Band, then the engine
// itself, whose return value it keeps in latency. The tests that stream audio check latency first,
// call control to choose selectors and gains, and then send noise through run, which overwrites
// its buffers. The reference is built from the rig's stored kernels or from the input itself.
constexpr double kFiirRate = 48000.0;
constexpr int kFiirLen = 2048;
constexpr int kFiirSize = 8192;
constexpr int kB = 64;

struct Band {
  int kind;
  double f, g, q;
  int offset = 0;
};

// Rig: an engine of two channels whose entries are biquad kernels at gain
// value 1 for a boost, 0 for a cut (a flat kernel at the neutral 0.5), each
// delayed by its offset.
struct FiirRig {
  std::vector<std::unique_ptr<fitrig::Entry>> entries;
  std::vector<std::vector<double>> kernels;
  std::vector<bool> boosts;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreFiir e{pool};
  int32_t latency = -2;

  FiirRig(const std::vector<Band>& bands, double offset, bool ms = false, const char* widths = "NULL",
      const char* lengths = "1") {
    e.setch(2, 48000, static_cast<int32_t>(bands.size()));
    for (size_t i = 0; i < bands.size(); ++i) {
      const Band& s = bands[i];
      std::vector<double> k(kFiirLen, 0.0);
      const std::vector<double> ir = fitrig::response(fitrig::rbj(s.kind, s.f, s.g, s.q, kFiirRate), kFiirLen);
      // An offset past the kernel is held to 2047 here, so the copy keeps one sample instead of
      // forming an iterator before ir.begin(). Only the kernel is clamped: st.offset below still
      // gets the full value, which the limits test needs for its 8192.
      const int shift = std::min(s.offset, kFiirLen - 1);
      std::copy(ir.begin(), ir.end() - shift, k.begin() + shift);
      kernels.push_back(k);
      std::vector<double> flat(kFiirLen, 0.0);
      // The neutral kernel carries the same delay as k, so moving the gain changes the response
      // and not the timing.
      flat[static_cast<size_t>(shift)] = 1.0;
      boosts.push_back(s.g > 0);
      entries.emplace_back(
          new fitrig::Entry(s.g > 0 ? std::vector<std::vector<double>>{flat, flat, k}
                                    : std::vector<std::vector<double>>{k, flat, flat},
                            kFiirLen, 1, shift));
      CoreFfit::Settings st;
      st.rate = 48000;
      st.kind = s.kind;
      st.engine = entries.back()->engine;
      st.klen = kFiirLen;
      st.asize = kFiirSize;
      st.freqc = 5;
      st.gainprec = 0.05;
      st.defq = 0.7;
      st.epochs = 1.0;
      st.errorpc = 0.01;
      st.qstep = 0.25;
      st.hpf = 20.0;
      st.lpf = 20000.0;
      st.offset = s.offset;
      st.listening = CoreStrg("0;100");
      EXPECT_EQ(e.fitter(static_cast<int32_t>(i)).setup(st), 0);
    }
    CoreFiir::Config c;
    c.active = true;
    c.ms = ms;
    c.lengths = CoreStrg(lengths);
    c.listening = CoreStrg("0;1;100");
    c.widths = CoreStrg(widths);
    c.offset = offset;
    c.B = kB;
    c.maxbuffer = 0;
    c.hint = 2;
    const char* why = nullptr;
    // Configured last, once every fitter has its settings. A refusal shows up as -1 and is left to
    // the test, since a constructor cannot use the ASSERT macros.
    latency = e.confg(c, &why);
  }
  // control: the engine's selectors, then every entry's gain coordinate at
  // its kernel and its listening selector at 0.
  void control(double length, double listening, double width) {
    e.updte(length, listening, width);
    for (int32_t i = 0; i < e.entries; ++i) {
      e.fitter(i).setcv(0, boosts[static_cast<size_t>(i)] ? 1.0 : 0.0, true);
      e.fitter(i).setcv(1, 0.0, true);
      e.fitter(i).refit();
    }
  }
  // run: blocks of kB; true when a block finished a Q search.
  bool run(std::vector<double>& l, std::vector<double>& r) {
    bool any = false;
    // Only whole blocks are processed; a tail shorter than kB would stay unfiltered, so the tests
    // use multiples of kB.
    for (size_t at = 0; at + kB <= l.size(); at += kB) {
      double* ch[2] = {l.data() + at, r.data() + at};
      bool pend = false;
      for (int32_t i = 0; i < e.entries; ++i) pend = pend || e.fitter(i).pending != 0;
      e.procs(ch, kB);
      for (int32_t i = 0; i < e.entries; ++i) any = any || (pend && e.fitter(i).pending == 0);
    }
    return any;
  }
};

// combined: the linear convolution of the kernels, times g, from `start`.
std::vector<double> combined(const std::vector<std::vector<double>>& ks, double g, int start) {
  std::vector<double> k = ks[0];
  for (size_t i = 1; i < ks.size(); ++i) {
    // Zero-padding to the full linear length first keeps the tail: two kernels of 2048 give 2048 +
    // 2048 - 1 = 4095 samples.
    k.resize(k.size() + ks[i].size() - 1, 0.0);
    k = naive::conv(k, ks[i]);
  }
  for (double& v : k) v *= g;
  return std::vector<double>(k.begin() + start, k.end());
}

// Error energy relative to the energy of want, in decibels: -60 means one millionth. The loop runs
// to want.size(), so got must be at least that long. Equal signals give minus infinity, which
// still passes an upper limit.
double errorDb(const std::vector<double>& got, const std::vector<double>& want, size_t from) {
  double e = 0, s = 0;
  for (size_t j = from; j < want.size(); ++j) {
    e += (got[j] - want[j]) * (got[j] - want[j]);
    s += want[j] * want[j];
  }
  return 10.0 * std::log10(e / s);
}

TEST(CoreFiir, SectionsPlusCorrectionEqualTheCombinedKernel) {
  struct Row {
    const char* label;
    std::vector<Band> bands;
    double offset;  // seconds
  };
  const Row rows[] = {
      {"one peak", {{0, 1000.0, 6.0, 1.0}}, 0.0},
      {"peak and shelf", {{0, 1000.0, 6.0, 1.0}, {3, 300.0, -5.0, 0.7}}, 0.0},
      {"delayed kernels, part of the offset", {{0, 2000.0, -8.0, 2.0, 40}, {0, 500.0, 4.0, 0.8, 30}}, 0.001},
      {"offset beyond the kernels' delay", {{0, 1000.0, 6.0, 1.0, 10}}, 0.001},
  };
  for (const Row& row : rows) {
    FiirRig g(row.bands, row.offset);
    ASSERT_GE(g.latency, 0) << row.label;
    // Rounds to the nearest sample: 0.001 s gives 48.5, cut to 48. The kernels' own delays, 70
    // samples in the third row and 10 in the fourth, do not change the expected latency.
    EXPECT_EQ(g.latency, static_cast<int32_t>(row.offset * kFiirRate + 0.5)) << row.label;
    g.control(0.0, 0.0, 0.5);
    std::vector<double> l = testsig::noise<double>(kB * 300, 7), r = testsig::noise<double>(kB * 300, 8);
    const std::vector<double> in = l;
    g.run(l, r);
    // While a search is pending the sections are not final, and the comparison below would mean
    // nothing.
    for (int32_t i = 0; i < g.e.entries; ++i) ASSERT_EQ(g.e.fitter(i).pending, 0) << row.label;
    std::vector<double> want = naive::conv(in, combined(g.kernels, g.e.G, g.e.start));
    // After the sections' last retune has rung out.
    EXPECT_LT(errorDb(l, want, in.size() / 2), -60.0) << row.label;
  }
}

TEST(CoreFiir, ListeningModeHundredPassesTheDelayedInput) {
  FiirRig g({{0, 1000.0, 6.0, 1.0, 48}}, 0.001);
  ASSERT_EQ(g.latency, 48);
  g.control(0.0, 1.0, 0.5);  // listening value 100
  EXPECT_EQ(g.e.mode, 100);
  std::vector<double> l = testsig::noise<double>(kB * 40, 1), r = testsig::noise<double>(kB * 40, 2);
  const std::vector<double> in = l;
  g.run(l, r);
  // Skips the first 512 samples, eight blocks, which also keeps j - 48 from going below 0.
  for (size_t j = kB * 8; j < in.size(); ++j) ASSERT_NEAR(l[j], in[j - 48], 1e-9) << j;
}

TEST(CoreFiir, WidthsSplitMidAndSide) {
  for (const char* w : {"-1", "1"}) {
    FiirRig g({{0, 3000.0, 9.0, 1.5}}, 0.0, true, w);
    ASSERT_EQ(g.latency, 0);
    g.control(0.0, 0.0, 0.0);
    std::vector<double> warm = testsig::noise<double>(kB * 200, 3), wr = warm;
    g.run(warm, wr);
    // Filtered: the kernel's response; bypassed: the input.
    const size_t n = kB * 64;
    const std::vector<double> x = testsig::noise<double>(n, 4);
    std::vector<double> midL = x, midR = x, sideL = x, sideR = x;
    // Equal channels carry only mid and opposite ones only side, so each run below exercises one
    // path.
    for (double& v : sideR) v = -v;
    g.run(midL, midR);
    std::vector<double> sideLin = sideL;
    g.run(sideL, sideR);
    const bool side = std::string(w) == "-1";  // width -1: the side bypasses
    std::vector<double> filtered = naive::conv(x, g.kernels[0]);
    const std::vector<double>& midWant = side ? filtered : x;
    const std::vector<double>& sideWant = side ? x : filtered;
    // The engine keeps the warm-up's history: compare from the kernel's
    // length on.
    EXPECT_LT(errorDb(midL, midWant, kFiirLen), -60.0) << w;
    EXPECT_LT(errorDb(midR, midWant, kFiirLen), -60.0) << w;
    EXPECT_LT(errorDb(sideL, sideWant, kFiirLen), -60.0) << w;
    std::vector<double> negR(sideR);
    for (double& v : negR) v = -v;
    EXPECT_LT(errorDb(negR, sideWant, kFiirLen), -60.0) << w;
  }
}

TEST(CoreFiir, ConfigurationLimits) {
  struct Row {
    const char* label;
    int offset;        // entry offset, samples
    double goffset;    // seconds
    const char* lengths;
    int32_t latency;   // -1: refused
    int32_t LC;
  };
  // NA is 8192 here. An offset of 8182 leaves 10 samples, fewer than the 64 of a block, and is
  // refused. Lengths are in seconds: 1 s is 48000 samples, held to 8192 - 100 = 8092, while 0.01 s
  // is 480.
  const Row rows[] = {
      {"offset sum at NA", kFiirSize, 0.0, "1", -1, 0},
      {"fewer than B samples from start", kFiirSize - 10, 0.0, "1", -1, 0},
      {"length held to NA - start", 100, 0.0, "1", 0, kFiirSize - 100},
      {"empty length list reads 0: one block", 0, 0.0, "", 0, kB},
      {"length in samples", 0, 0.0, "0.01", 0, 480},
  };
  for (const Row& r : rows) {
    FiirRig g({{0, 1000.0, 6.0, 1.0, r.offset}}, r.goffset, false, "NULL", r.lengths);
    EXPECT_EQ(g.latency, r.latency) << r.label;
    if (r.latency >= 0) {
      EXPECT_EQ(g.e.LC, r.LC) << r.label;
    }
  }
}

}  // namespace
