// Filter sections: each kind's settled response against the transfer
// function of its coefficients and against the kind's defining gains, the
// state-variable bell against its analogue prototype, the warm-up and
// crossfade timing, copies when disabled, unknown kinds passing in every
// mode, the identity before the first design, and the design guards.
#include "engine/blocks/CoreFsec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using cplx = std::complex<double>;
constexpr int32_t kFsecRate = 48000;

CoreHndl<CoreFsec> section(int32_t kind, double T = 0.0, double W = 0.0, int32_t rate = kFsecRate) {
  auto* s = new CoreFsec(CoreHndl<CorePool>(new CorePool()), 3);
  s->setup(rate, kind, T, W);
  return CoreHndl<CoreFsec>(s);
}

// H(e^jw) of b0 + b1 z^-1 + b2 z^-2 over 1 + a1 z^-1 + a2 z^-2.
cplx freqz(const double b[3], const double a[2], double w) {
  const cplx z1 = std::polar(1.0, -w), z2 = z1 * z1;
  return (b[0] + b[1] * z1 + b[2] * z2) / (1.0 + a[0] * z1 + a[1] * z2);
}

// The measured response at w: the transform of the section's impulse response.
cplx measured(const std::vector<double>& h, double w) {
  cplx sum = 0.0;
  for (size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -w * static_cast<double>(n));
  return sum;
}

std::vector<double> impulseOf(CoreFsec& s, size_t n = 1 << 15) {
  std::vector<double> h = testsig::impulse<double>(n, 0, 1.0);
  s.procs(h.data(), h.data(), static_cast<int32_t>(n));
  return h;
}

}  // namespace

// Kinds 0..4: the filtered impulse's spectrum equals H(e^jw) of the designed
// coefficients, and that H has the kind's defining gains: the peak's gain
// at its centre, a shelf's gain at DC (low) or at Nyquist (high) and unity at
// the other end.
TEST(CoreFsec, BiquadKindsSettleToTheirTransferFunction) {
  struct Row {
    const char* label;
    int32_t kind;
    double f, q, g;
  };
  const Row rows[] = {{"peak boost", 0, 1000, 1.5, 9},     {"peak cut", 0, 3000, 0.7, -12},
                      {"low shelf boost", 1, 200, 1, 6},   {"low shelf cut", 1, 500, 1, -8},
                      {"high shelf boost", 2, 4000, 1, 5}, {"high shelf cut", 2, 8000, 1, -10},
                      {"low shelf Q", 3, 300, 0.9, 7},     {"high shelf Q cut", 4, 6000, 2, -6}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    auto s = section(r.kind);
    s->setpr(0, r.f, r.q, r.g);
    const CoreBiqd& c = *s->bq[0];
    const bool formI = r.kind >= 3;
    const double b[3] = {formI ? c.c[3] : c.c[0], formI ? c.c[4] : c.c[1], formI ? c.c[5] : c.c[2]};
    const double a[2] = {formI ? c.c[1] : c.c[4], formI ? c.c[2] : c.c[5]};
    const std::vector<double> h = impulseOf(*s);
    for (double hz : {20.0, 150.0, 1000.0, 2500.0, 7000.0, 15000.0, 23000.0}) {
      const double w = 2.0 * testsig::kPi * hz / kFsecRate;
      const cplx want = freqz(b, a, w), got = measured(h, w);
      EXPECT_NEAR(got.real(), want.real(), 1e-9) << hz << " Hz";
      EXPECT_NEAR(got.imag(), want.imag(), 1e-9) << hz << " Hz";
    }
    const double lin = std::pow(10.0, r.g / 20.0);
    const double centre = 2.0 * testsig::kPi * r.f / kFsecRate;
    switch (r.kind) {
      case 0:
        EXPECT_NEAR(std::abs(freqz(b, a, centre)), lin, 1e-9);
        EXPECT_NEAR(std::abs(freqz(b, a, 0.0)), 1.0, 1e-9);
        break;
      case 1:
      case 3:
        EXPECT_NEAR(std::abs(freqz(b, a, 0.0)), lin, 1e-9);
        EXPECT_NEAR(std::abs(freqz(b, a, testsig::kPi)), 1.0, 1e-6);
        break;
      default:
        EXPECT_NEAR(std::abs(freqz(b, a, testsig::kPi)), lin, 1e-9);
        EXPECT_NEAR(std::abs(freqz(b, a, 0.0)), 1.0, 1e-6);
    }
  }
}

// Kind 5 settles to the bell (s^2 + A s/Q + 1) / (s^2 + s/Q + 1) mapped by the
// bilinear transform with prewarping, within the accuracy of the filter's
// fast tangent and reciprocal (a few hundredths around a narrow centre).
TEST(CoreFsec, StateVariableBellSettlesToItsPrototype) {
  struct Row {
    const char* label;
    double f, q, g;
  };
  const Row rows[] = {{"boost", 1000, 1.0, 6}, {"cut", 5000, 2.0, -9}, {"wide", 300, 0.4, 3}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    auto s = section(5);
    s->setpr(0, r.f, r.q, r.g);
    std::vector<double> warm(48000, 0.0);
    warm[0] = 1e-3;
    s->procs(warm.data(), warm.data(), 48000);  // let cutoff, Q and gains settle
    const std::vector<double> h = impulseOf(*s);
    const double K = std::tan(testsig::kPi * r.f / kFsecRate), A = std::pow(10.0, r.g / 20.0);
    const double a0 = 1.0 + K / r.q + K * K;
    const double b[3] = {(1.0 + A * K / r.q + K * K) / a0, 2.0 * (K * K - 1.0) / a0, (1.0 - A * K / r.q + K * K) / a0};
    const double a[2] = {2.0 * (K * K - 1.0) / a0, (1.0 - K / r.q + K * K) / a0};
    for (double hz : {50.0, 500.0, r.f, 3000.0, 12000.0}) {
      const double w = 2.0 * testsig::kPi * hz / kFsecRate;
      EXPECT_NEAR(std::abs(measured(h, w) - freqz(b, a, w)), 0.0, hz == r.f ? 0.03 : 5e-3) << hz << " Hz";
    }
    EXPECT_NEAR(std::abs(measured(h, 2.0 * testsig::kPi * r.f / kFsecRate)), A, 0.03);
  }
}

// Smoothed processing: with T = 0 it is the plain block; with T > 0 the
// coefficients glide (the first samples differ) and settle on the design.
TEST(CoreFsec, SmoothingGlidesToTheDesign) {
  for (int32_t kind : {0, 1, 2, 3, 4}) {
    SCOPED_TRACE("kind " + std::to_string(kind));
    auto plain = section(kind), glide0 = section(kind), glide = section(kind, 20000.0);
    for (auto* s : {&plain, &glide0, &glide}) (*s)->setpr(0, 1200, 0.8, 8);
    const std::vector<double> x = testsig::noise(4096, 5);
    std::vector<double> a = x, b = x, c = x;
    plain->procs(a.data(), a.data(), 4096);
    EXPECT_NO_ALLOC(glide0->prsmo(b.data(), b.data(), 4096));
    EXPECT_NO_ALLOC(glide->prsmo(c.data(), c.data(), 4096));
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(b[i], a[i], 1e-12) << i;
    EXPECT_GT(std::abs(c[1] - a[1]), 1e-6) << "gliding from the identity";
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(glide->bq[0]->sm[k], glide->bq[0]->c[k], 1e-12);
  }
}

// Before any design every kind passes its input exactly (also the direct
// form shelves, whose fresh record would otherwise output silence); a
// disabled section copies exactly.
TEST(CoreFsec, IdentityAndCopies) {
  const std::vector<double> x = testsig::noise(512, 2);
  for (int32_t kind : {0, 1, 2, 3, 4, 5}) {
    for (bool smooth : {false, true}) {
      SCOPED_TRACE("kind " + std::to_string(kind) + (smooth ? " prsmo" : " procs"));
      auto fresh = section(kind, 1000.0);
      std::vector<double> y(512, 7.0);
      smooth ? fresh->prsmo(x.data(), y.data(), 512) : fresh->procs(x.data(), y.data(), 512);
      EXPECT_EQ(y, x);
      auto off = section(kind);
      off->setpr(0, 1000, 1, 12);
      off->enabled = 0;
      std::vector<double> z(512, 7.0);
      smooth ? off->prsmo(x.data(), z.data(), 512) : off->procs(x.data(), z.data(), 512);
      EXPECT_EQ(z, x);
    }
  }
}

// A kind outside 0..5 has no filter: after a design and a change, every mode
// passes the channel exactly, into a separate output and in place: the
// plain block, the smoothed block with glide only, and the smoothed block
// with the crossfade on (the smoothed block is the first to see the change,
// where a filtered kind would warm up and fade).
TEST(CoreFsec, UnknownKindsPassInEveryMode) {
  struct Mode {
    const char* label;
    double T, W;
    bool smooth;
  };
  // At 48 kHz a filtered kind would warm up for 4 samples (100 µs) and fade
  // over 43, or over 240 and 720 across blocks.
  const Mode modes[] = {{"plain", 1000.0, 0.0, false},
                        {"glide", 1000.0, 0.0, true},
                        {"crossfade", 1000.0, 100.0, true},
                        {"crossfade across blocks", 20000.0, 5000.0, true}};
  constexpr int32_t kBlock = 64, kBlocks = 40;
  const std::vector<double> x = testsig::noise(kBlock * kBlocks, 2);
  for (int32_t kind : {-1, 6, 7, 1000}) {
    for (const Mode& m : modes) {
      for (bool inplace : {false, true}) {
        SCOPED_TRACE("kind " + std::to_string(kind) + " " + m.label + (inplace ? " in place" : " separate"));
        auto s = section(kind, m.T, m.W);
        s->setpr(0, 1000, 1, 12);
        s->chnge(2000, 1, 3);
        std::vector<double> y(x.size(), 7.0);
        if (inplace) y = x;
        for (int32_t at = 0; at < kBlock * kBlocks; at += kBlock) {
          if (at == 10 * kBlock) s->chnge(500, 2, -6);  // a second change mid-stream
          const double* in = inplace ? y.data() + at : x.data() + at;
          double* out = y.data() + at;
          EXPECT_NO_ALLOC(m.smooth ? s->prsmo(in, out, kBlock) : s->procs(in, out, kBlock));
        }
        EXPECT_EQ(y, x);
      }
    }
  }
}

// Design guards: Q below 0.01 (an absent Q reads 0), negative and above
// Nyquist frequencies give finite, bounded output; a frequency at or above
// half the rate is designed at exactly 0.5 cycles per sample; each direct
// retune restarts the filter from silence.
TEST(CoreFsec, DesignGuardsAndRestart) {
  struct Row {
    const char* label;
    double f, q;
  };
  const Row rows[] = {{"Q 0", 1000, 0.0}, {"Q negative", 1000, -2}, {"Q NaN", 1000, NAN},
                      {"negative frequency", -500, 1}, {"above Nyquist", 90000, 1}, {"zero frequency", 0, 1}};
  for (int32_t kind : {0, 1, 2, 3, 4, 5}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(std::string(r.label) + " kind " + std::to_string(kind));
      auto s = section(kind);
      s->setpr(0, r.f, r.q, 6);
      std::vector<double> y = testsig::noise(8192, 3);
      s->prsmo(y.data(), y.data(), 8192);
      for (double v : y) ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 100.0) << v;
    }
  }
  auto s = section(0);
  s->setpr(0, 30000, 1, 6);
  EXPECT_EQ(s->bq[0]->freq, 0.5);
  std::vector<double> y = testsig::noise(64, 4);
  s->procs(y.data(), y.data(), 64);
  s->setpr(0, 1000, 1, 6);
  for (double z : s->bq[0]->state) EXPECT_EQ(z, 0.0);
}

// The crossfade: a change at a block start is heard through the old
// instance for the warm-up, then blends linearly into the new instance
// (which was designed at the change and ran on the same input since) over
// the fade, then the new one alone. A change requested while warming or
// fading waits for the next block start after the switch. At a rate of
// 1 MHz the times in microseconds are sample counts.
TEST(CoreFsec, CrossfadeTable) {
  struct Row {
    const char* label;
    double T, W;
    int32_t block;
    int32_t warm, fade;  // expected lengths
    bool second;         // a second change two blocks after the first
  };
  const Row rows[] = {{"within one block", 15, 5, 64, 5, 10, false},
                      {"across blocks", 150, 50, 16, 50, 100, false},
                      {"warm-up rounds to 0", 10.5, 0.5, 8, 0, 10, false},
                      {"fade length 0", 5, 5, 8, 5, 0, false},
                      {"fade length 1", 6, 5, 8, 5, 1, false},
                      {"warm-up above smoothing", 3, 7, 8, 7, 0, false},
                      {"waiting change", 40, 12, 16, 12, 28, true}};
  constexpr int32_t kR = 1000000;
  const double p[3][3] = {{20000, 0.7, 6}, {90000, 1.3, -9}, {5000, 2.0, 4}};
  for (int32_t kind : {0, 3, 5}) {
    for (const Row& r : rows) {
      // A state-variable instance glides its cutoff from its last setting, so
      // a reused instance has no fresh reference.
      if (kind == 5 && r.second) continue;
      SCOPED_TRACE(std::string(r.label) + " kind " + std::to_string(kind));
      auto s = section(kind, r.T, r.W, kR);
      ASSERT_EQ(s->warmlen, r.warm);
      ASSERT_EQ(s->fadelen, r.fade);
      s->setpr(0, p[0][0], p[0][1], p[0][2]);
      // Reference sections: one per setting, each started when it is designed.
      std::vector<CoreHndl<CoreFsec>> ref;
      const int32_t n = 20 * r.block;
      const std::vector<double> x = testsig::noise(static_cast<size_t>(n), 9);
      std::vector<double> y = x;
      std::vector<std::vector<double>> refout;
      const int32_t change1 = 3 * r.block, change2 = 5 * r.block;
      std::vector<int32_t> designed = {0, change1};  // sample at which setting k starts
      for (int32_t at = 0; at < n; at += r.block) {
        if (at == change1) s->chnge(p[1][0], p[1][1], p[1][2]);
        if (r.second && at == change2) s->chnge(p[2][0], p[2][1], p[2][2]);
        EXPECT_NO_ALLOC(s->prsmo(y.data() + at, y.data() + at, r.block));
      }
      const int32_t end1 = change1 + r.warm + r.fade;
      if (r.second) {
        ASSERT_GT(end1, change2) << "the second change must wait";
        designed.push_back((end1 + r.block - 1) / r.block * r.block);
      }
      for (size_t k = 0; k < designed.size(); ++k) {
        auto q = section(kind, 0.0, 0.0, kR);
        q->setpr(0, p[k][0], p[k][1], p[k][2]);
        std::vector<double> o(static_cast<size_t>(n), 0.0);
        q->procs(x.data() + designed[k], o.data() + designed[k], n - designed[k]);
        refout.push_back(o);
      }
      auto expect = [&](int32_t i) {
        // The setting heard at sample i, with its crossfade from the previous.
        size_t k = 0;
        while (k + 1 < designed.size() && i >= designed[k + 1]) ++k;
        if (k == 0) return refout[0][i];
        const int32_t t = i - designed[k];
        if (t < r.warm) return refout[k - 1][i];
        if (t < r.warm + r.fade) {
          const double w = r.fade > 1 ? static_cast<double>(t - r.warm) / (r.fade - 1) : 0.0;
          return (1.0 - w) * refout[k - 1][i] + w * refout[k][i];
        }
        return refout[k][i];
      };
      for (int32_t i = 0; i < n; ++i) ASSERT_NEAR(y[i], expect(i), 1e-9) << "sample " << i;
    }
  }
}

// With the crossfade on, the plain block takes a pending change into the
// active instance at the next block start: no warm-up, no fade.
TEST(CoreFsec, PlainBlockTakesPendingChangeAtOnce) {
  auto s = section(0, 100.0, 40.0);
  s->setpr(0, 1000, 1, 6);
  s->chnge(3000, 2, -6);
  EXPECT_EQ(s->pending, 1);
  const std::vector<double> x = testsig::noise(256, 1);
  std::vector<double> y = x;
  s->procs(y.data(), y.data(), 256);
  EXPECT_EQ(s->pending, 0);
  EXPECT_EQ(s->active, 0);
  auto q = section(0);
  q->setpr(0, 3000, 2, -6);
  std::vector<double> z = x;
  q->procs(z.data(), z.data(), 256);
  EXPECT_EQ(y, z);
}

// A rate change: biquads are designed for the new rate at their next setpr
// (not before); a state-variable instance is cleared and re-rated at once.
TEST(CoreFsec, RateChange) {
  auto b = section(0);
  b->setpr(0, 6000, 1, 6);
  const double before = b->bq[0]->freq;
  b->setrt(96000);
  EXPECT_EQ(b->bq[0]->freq, before);
  b->setpr(0, 6000, 1, 6);
  EXPECT_DOUBLE_EQ(b->bq[0]->freq, 6000.0 / 96000.0);
  auto v = section(5);
  v->setpr(0, 2000, 1, 6);
  std::vector<double> y = testsig::noise(256, 2);
  v->procs(y.data(), y.data(), 256);
  v->setrt(96000);
  EXPECT_EQ(v->svs[0].h, 0.0);
  EXPECT_EQ(v->svs[0].b, 0.0);
  EXPECT_FLOAT_EQ(v->sv[0]->pifs, static_cast<float>(testsig::kPi / 96000.0));
}
