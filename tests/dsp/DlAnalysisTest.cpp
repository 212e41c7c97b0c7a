// The DL analysis: window lengths, the segment choice per cycle, images
// against a naive DFT, the template and routing documents, refused set-ups,
// and select/result through the test prediction module loaded from a
// container (locally, and through a fake serving engine).
#include <cmath>
#include <complex>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/documents/CoreXml_.h"
#include "engine/dsp/CoreDlan.h"
#include "engine/dsp/CoreModh.h"
#include "tests/documents/FsysFixture.h"
#include "tests/dsp/DlRig.h"
#include "tests/dsp/DlSelectRig.h"
#include "tests/dsp/FakeModClient.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"

namespace {

TEST(DlWindow, Lengths) {
  struct Row {
    double wsec;
    int32_t rate;
    int64_t n;
  };
  const Row rows[] = {{0.0464, 44100, 2048}, {0.016, 64000, 1024}, {0.000001, 1000000, 2},
                      {0.0, 48000, 0},       {0.00001, 1000, 0},   {0.003, 48000, 256}};
  for (const Row& r : rows) EXPECT_EQ(CoreDlan::winlen(r.wsec, r.rate), r.n) << r.wsec << " s at " << r.rate;
}

TEST(DlDocuments, MixlistOrdersByNumber) {
  CoreXml_ doc;
  CoreXmln* root = doc.load(CoreStrg("<PROGRAM><MIX10>a</MIX10><GAIN>1</GAIN><MIX2>b</MIX2><mix1>c</mix1></PROGRAM>"),
                            false, false);
  std::vector<std::string> names, values;
  ASSERT_TRUE(CoreDlan::mixlist(root, names, values, "MIX"));
  EXPECT_EQ(names, (std::vector<std::string>{"mix1", "MIX2", "MIX10"}));
  EXPECT_EQ(values, (std::vector<std::string>{"c", "b", "a"}));
  CoreXml_ other;
  EXPECT_FALSE(CoreDlan::mixlist(other.load(CoreStrg("<OTHER><MIX1>1</MIX1></OTHER>"), false, false), names, values,
                                 "MIX"));
  EXPECT_TRUE(names.empty());
}

TEST_F(DlAnalysis, SuggestedProgramFromTemplateAndRoutes) {
  CoreHndl<CoreDlan> a = make(container("data/dl.bin"));
  ASSERT_TRUE(a->enabled());
  ASSERT_EQ(a->mixes(), (std::vector<std::string>{"MIX1", "MIX2", "MIX10"}));
  a->predictions() = {0.0f, 0.5f, 0.75f};
  // MIX1 predicted (an exact zero written "0.0"), MIX2 kept from the
  // override, MIXOUT routed from MIX10's prediction; MIX10 itself is not
  // routed and not in the template, so it is predicted too.
  const std::string text = a->mkprg(0).text();
  CoreXml_ doc;
  CoreXmln* prog = doc.load(CoreStrg(text.c_str()), false, false)->findc(CoreStrg("PROGRAM"));
  ASSERT_NE(prog, nullptr) << text;
  EXPECT_EQ(std::string(prog->valrw(CoreStrg("MIX1")).trim().text()), "0.0") << text;
  EXPECT_DOUBLE_EQ(prog->getdb(CoreStrg("MIX2")), 0.25) << text;
  EXPECT_DOUBLE_EQ(prog->getdb(CoreStrg("MIX10")), 0.75) << text;
  EXPECT_DOUBLE_EQ(prog->getdb(CoreStrg("MIXOUT")), 0.75) << text;
  EXPECT_EQ(prog->nkids(), 4) << text;
}

TEST_F(DlAnalysis, SegmentChoicePerCycle) {
  CoreHndl<CoreDlan> a = make(container("data/dl.bin"));
  ASSERT_TRUE(a->enabled());
  a->setsr(kDlRate);
  // First cycle: each new best is published at once.
  seg(*a, 2, 0.01);
  EXPECT_DOUBLE_EQ(mark(*a), 0.01);
  seg(*a, 5, 0.02);
  EXPECT_DOUBLE_EQ(mark(*a), 0.02);
  seg(*a, 3, 0.03);
  EXPECT_DOUBLE_EQ(mark(*a), 0.02);
  seg(*a, 0, 0.04);
  EXPECT_DOUBLE_EQ(mark(*a), 0.02);
  // Later cycles publish at the cycle's end; ties keep the earlier segment.
  seg(*a, 1, 0.05);
  seg(*a, 4, 0.06);
  seg(*a, 4, 0.07);
  EXPECT_DOUBLE_EQ(mark(*a), 0.02);
  seg(*a, 2, 0.08);
  EXPECT_DOUBLE_EQ(mark(*a), 0.06);
  // A silent cycle clears nothing.
  for (int i = 0; i < 4; ++i) seg(*a, 0, 0.09);
  EXPECT_DOUBLE_EQ(mark(*a), 0.06);
  // A rate change starts over: nothing published.
  a->setsr(2 * kDlRate);
  EXPECT_FALSE(a->haspub());
}

// The images of a two-tone stereo signal against a DFT computed here.
TEST_F(DlAnalysis, ImageAgainstNaiveDft) {
  CoreHndl<CoreDlan> a = make(container("data/dl.bin"));
  ASSERT_TRUE(a->enabled());
  const int32_t rate = 48000, n = 2400, T = a->timepx(), F = a->freqpx(), C = a->chanpx();
  ASSERT_EQ(C, 3);
  std::vector<double> l(n), r(n), mono(n);
  for (int i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    l[i] = 0.5 * std::sin(2 * M_PI * 1000 * t) + 0.3 * std::sin(2 * M_PI * 6000 * t + 0.4);
    r[i] = 0.5 * std::sin(2 * M_PI * 1000 * t) - 0.3 * std::sin(2 * M_PI * 6000 * t + 0.4);
    mono[i] = l[i];
  }
  ASSERT_TRUE(a->image(l, r, rate));
  // Reference: Hann window of 2000 us at 48 kHz (96, rounded up to 128).
  const int N = 128;
  const double dur = static_cast<double>(n) / rate, hop = dur / T, g = F / 24;
  std::vector<double> ref(static_cast<size_t>(F) * T * C, 0.0);
  auto column = [&](const std::vector<double>& x, int j, double t, int ch, bool phase, double& top) {
    const int64_t s = static_cast<int64_t>(std::trunc(std::trunc(t * 1e6) * rate / 1e6));
    std::vector<double> sum(static_cast<size_t>(F), 0.0);
    std::vector<int> cnt(static_cast<size_t>(F), 0);
    int prev = -1;
    for (int k = N / 2; k >= 0; --k) {
      std::complex<double> X = 0;
      for (int m = 0; m < N && s + m < n; ++m)
        X += x[static_cast<size_t>(s + m)] * 0.5 * (1 - std::cos(2 * M_PI * m / (N - 1))) *
             std::polar(1.0, -2 * M_PI * k * m / N);
      const double f = static_cast<double>(k) * rate / N;
      const double v = phase ? (X.real() == 0 ? 0.5 : std::atan2(X.imag(), X.real()) / M_PI) : std::abs(X);
      const int p = std::clamp(static_cast<int>(std::trunc((26.81 * f / (1960 + f) - 0.53) * g)), 0, F - 1);
      // Consecutive bins of one pixel are averaged.
      if (p != prev) sum[static_cast<size_t>(p)] = 0, cnt[static_cast<size_t>(p)] = 0;
      prev = p;
      sum[static_cast<size_t>(p)] += v;
      ++cnt[static_cast<size_t>(p)];
    }
    for (int p = 0; p < F; ++p)
      if (cnt[static_cast<size_t>(p)] > 0) {
        const double v = sum[static_cast<size_t>(p)] / cnt[static_cast<size_t>(p)];
        ref[(static_cast<size_t>(F - 1 - p) * T + j) * C + ch] = v;
        top = std::max(top, v);
      }
  };
  std::vector<double> mid(n), side(n);
  for (int i = 0; i < n; ++i) mid[i] = (l[i] + r[i]) / 2, side[i] = (l[i] - r[i]) / 2;
  double top = 0, ignored = 0;
  double t = 0;
  for (int j = 0; j < T && t < dur; ++j, t += hop) {
    column(mid, j, t, 0, false, top);
    column(side, j, t, 1, false, ignored);
    column(mid, j, t, 2, true, ignored);
  }
  auto db = [](double v) { return v >= 2.2250738585072014e-308 ? std::max(20 * std::log10(v), -192.64) : -192.64; };
  int ones = 0;
  for (int row = 0; row < F; ++row)
    for (int j = 0; j < T; ++j) {
      const size_t at = (static_cast<size_t>(row) * T + j) * C;
      const double c0 = (db(top) - db(ref[at])) / -90.0 + 1, c1 = (db(top) - db(ref[at + 1])) / -90.0 + 1;
      const double c2 = c0 > 0 ? std::fabs(ref[at + 2]) : 0;
      EXPECT_NEAR(a->fimage()[at], std::clamp(c0, 0.0, 1.0), 1e-5) << row << "," << j;
      EXPECT_NEAR(a->fimage()[at + 1], std::clamp(c1, 0.0, 1.0), 1e-5) << row << "," << j;
      EXPECT_NEAR(a->fimage()[at + 2], std::clamp(c2, 0.0, 1.0), 1e-5) << row << "," << j;
      ones += a->fimage()[at] == 1.0f;
    }
  // The loudest pixel is the reference; 90 dB below it is 0.
  EXPECT_GE(ones, 1);
  // The mid image holds the 1 kHz tone, the side image the 6 kHz one, in an
  // earlier row: high frequencies come first.
  auto brightest = [&](int ch) {
    int best = 0;
    for (int row = 1; row < F; ++row)
      if (a->fimage()[(static_cast<size_t>(row) * T + 2) * C + ch] >
          a->fimage()[(static_cast<size_t>(best) * T + 2) * C + ch])
        best = row;
    return best;
  };
  EXPECT_LT(brightest(1), brightest(0));
  // Mono input: the side image is all 0.
  ASSERT_TRUE(a->image(mono, mono, rate));
  for (size_t i = 1; i < a->fimage().size(); i += static_cast<size_t>(C)) ASSERT_EQ(a->fimage()[i], 0.0f) << i;
}

// Each refused set-up leaves the analysis disabled, and every call a no-op.
TEST_F(DlAnalysis, RefusedSetUps) {
  struct Row {
    const char* what;
    const char* key;
    const char* value;
  };
  const Row rows[] = {{"DLAQTIME 0", "DLAQTIME", "0"},          {"DLAQTIME above 30 s", "DLAQTIME", "31"},
                      {"DLAQTIME negative", "DLAQTIME", "-1"},   {"DLFFTSIZE 0", "DLFFTSIZE", "0"},
                      {"DLFFTSIZE too long", "DLFFTSIZE", "1000001"}, {"DLDBMIN 0", "DLDBMIN", "0"},
                      {"DLTIMEPX 0", "DLTIMEPX", "0"},          {"DLTIMEPX above 4096", "DLTIMEPX", "4097"},
                      {"DLFREQPX negative", "DLFREQPX", "-5"},  {"DLCHINPX 17", "DLCHINPX", "17"},
                      {"image too large", "DLTIMEPX", "4096"},  {"no template", "DLTEMPLATE", "NONE.XML"},
                      {"no template key", "DLTEMPLATE", "-"}};
  int k = 0;
  auto exercise = [](CoreDlan& a) {
    EXPECT_FALSE(a.enabled());
    a.setsr(48000);
    std::vector<float> x(256, 0.9f);
    const void* in[2] = {x.data(), x.data()};
    for (int i = 0; i < 4; ++i) a.feed_(in, 256, false, 2);
    EXPECT_FALSE(a.selct(CoreStrg("Room")));
    EXPECT_EQ(std::string(a.rsult().text()), "");
    a.close();
  };
  for (const Row& r : rows) {
    std::map<std::string, std::string> keys = dlrig::keys();
    keys[r.key] = r.value;
    if (std::string(r.what) == "image too large") keys["DLFREQPX"] = "4096";
    SCOPED_TRACE(r.what);
    CoreHndl<CoreDlan> a = make(container("data/r" + std::to_string(k++) + ".bin", dlrig::romxml(keys)));
    exercise(*a);
  }
  {
    SCOPED_TRACE("no SETUP");
    CoreHndl<CoreDlan> a = make(container("data/nosetup.bin", dlrig::romxml(dlrig::keys(), false)));
    exercise(*a);
  }
  {
    SCOPED_TRACE("no DLSETUP");
    put("data/nodl.bin", v3({{"ROM.XML", "<ROM><OTHER>1</OTHER></ROM>"}}));
    CoreHndl<CoreDlan> a = make(dir() + "data/nodl.bin");
    exercise(*a);
  }
  {
    SCOPED_TRACE("no container");
    CoreHndl<CoreDlan> a = make(dir() + "data/absent.bin");
    exercise(*a);
  }
  {
    SCOPED_TRACE("DLCHINPX 0 counts as 1");
    std::map<std::string, std::string> keys = dlrig::keys();
    keys["DLCHINPX"] = "-";
    CoreHndl<CoreDlan> a = make(container("data/c0.bin", dlrig::romxml(keys)));
    EXPECT_TRUE(a->enabled());
    EXPECT_EQ(a->chanpx(), 1);
    std::vector<double> x(100, 0.5);
    EXPECT_TRUE(a->image(x, x, kDlRate));
  }
}


TEST_F(DlSelect, ResultThroughTheTestModule) {
  {
    CoreHndl<CoreDlan> a = make(container("data/dl.bin"));
    ASSERT_TRUE(a->enabled());
    // A selection before any audio loads the model but gives no result yet.
    EXPECT_FALSE(a->selct(CoreStrg("Room")));
    EXPECT_EQ(std::string(a->rsult().text()), "");
    a->setsr(kDlRate);
    cycle(*a);
    EXPECT_FALSE(a->selct(CoreStrg("Room.xml")));
    EXPECT_TRUE(a->selct(CoreStrg(" room ")));
    const std::string got = a->rsult().text();
    ASSERT_NE(got, "");
    EXPECT_EQ(got, expected(*a));
    // An unknown program closes the module; a model that does not load.
    EXPECT_FALSE(a->selct(CoreStrg("Cellar")));
    EXPECT_EQ(std::string(a->rsult().text()), "");
    EXPECT_TRUE(a->selct(CoreStrg("Room")));
    EXPECT_FALSE(a->selct(CoreStrg("Hall")));
    EXPECT_EQ(std::string(a->rsult().text()), "");
    // After a rate change: nothing until a segment is published.
    EXPECT_TRUE(a->selct(CoreStrg("Room")));
    a->setsr(2 * kDlRate);
    EXPECT_EQ(std::string(a->rsult().text()), "");
    for (int i = 0; i < 2; ++i) cycle(*a);
    EXPECT_NE(std::string(a->rsult().text()), "");
  }
  // Opened three times (each unknown program closed it), deleted as often.
  EXPECT_EQ(calls("newi4"), 3);
  EXPECT_EQ(calls("deli4"), 3);
  EXPECT_GE(calls("prdct"), 2);
}

TEST_F(DlSelect, UntrustedContainerOrModuleWithoutPrdctGivesNothing) {
  struct Row {
    const char* what;
    std::string path;
    bool trusted;
  };
  const Row rows[] = {{"container outside every trusted folder", container("other/dl.bin"), true},
                      {"no trusted folder", container("data/dl.bin"), false},
                      {"module without prdct", container("data/np.bin", dlrig::romxml(dlrig::keys()),
                                                         TV_DLMODEL_NOPRDCT_PATH),
                       true}};
  for (const Row& r : rows) {
    CoreHndl<CoreDlan> a = make(r.path, r.trusted);
    ASSERT_TRUE(a->enabled()) << r.what;
    a->setsr(kDlRate);
    cycle(*a);
    EXPECT_FALSE(a->selct(CoreStrg("Room")) && a->rsult().size() > 0) << r.what;
    EXPECT_EQ(std::string(a->rsult().text()), "") << r.what;
  }
  // The untrusted images never ran.
  EXPECT_EQ(calls("newi4"), 1);
}

// The served branches with a fake serving engine that serves every entry of
// the prediction module as module 3.
TEST_F(DlSelect, ServedThroughAFakeEngine) {
  FakeModClient::Log log;
  host->setmk([&log] {
    auto* c = new FakeModClient(log, 3);
    c->serves = {0, 1, 2, 3, 4};
    c->predictions = {0.5f, 0.25f, 0.0f};
    return c;
  });
  host->conct(CoreStrg("server"), 9);
  {
    CoreHndl<CoreDlan> a = make(container("data/dl.bin"));
    a->setsr(kDlRate);
    cycle(*a);
    EXPECT_TRUE(a->selct(CoreStrg("Room")));
    EXPECT_EQ(log.count("getba 7009 505 3 -1"), 1);
    EXPECT_EQ(log.count("sdilo 7011 3 77 4"), 1);
    const std::string got = a->rsult().text();
    EXPECT_EQ(log.count("sdilo 7012 3 77"), 1);
    a->predictions() = {0.5f, 0.25f, 0.0f};
    EXPECT_EQ(got, a->mkprg(0).text());
    a->close();
    EXPECT_EQ(log.count("setba 7010 505 77 3 -1"), 1);
    EXPECT_EQ(log.count("getbb 500 3 -1 -1"), 1);
  }
  // Nothing ran here.
  EXPECT_EQ(calls("newi4"), 0);
  // The host disconnects its client when it goes, which records a line.
  host = CoreHndl<CoreModh>();
  EXPECT_EQ(log.count("dscnt"), 1);
}

}  // namespace
