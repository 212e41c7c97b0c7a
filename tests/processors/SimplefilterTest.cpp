// The processor "simplefilter": the bank's response is the series of its
// bands, each band designed from its parameter positions in its tables;
// listening bypass, unknown kinds, the malformed-constant table, and the
// delay of an instance against its reported latency.
#include "engine/processors/ProcSimplefilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/blocks/CoreFsec.h"
#include "tests/processors/ProcRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using SimplefilterKeys = std::vector<std::pair<std::string, std::string>>;
using SimplefilterChans = std::vector<std::vector<double>>;

std::string bandDoc(const SimplefilterKeys& keys) { return ProcRig::content(keys); }

// A bank of bands (one document each) over `n` channels, 64 frames.
struct Filter : ProcRig {
  Filter(const std::vector<SimplefilterKeys>& bands, int32_t n) : ProcRig("simplefilter", 64, 1) {
    c(2) = static_cast<double>(bands.size());
    c(3) = n;
    for (size_t i = 0; i < bands.size(); ++i) doc(bands[i], static_cast<uint32_t>(i));
  }
};

SimplefilterChans noiseChans(int n) {
  SimplefilterChans c;
  for (int k = 0; k < n; ++k) c.push_back(testsig::noise(1024, 20 + static_cast<uint32_t>(k)));
  return c;
}

// The reference: one section per band designed with (f, q, g), in series.
std::vector<double> cascade(std::vector<double> x, const std::vector<std::vector<double>>& bands) {
  for (const auto& b : bands) {
    CoreFsec s(CoreHndl<CorePool>(new CorePool()), 0);
    s.setup(48000, static_cast<int32_t>(b[0]), 0.0, 0.0);
    s.setpr(0, b[1], b[2], b[3]);
    s.procs(x.data(), x.data(), static_cast<int32_t>(x.size()));
  }
  return x;
}

}  // namespace

// Three bands on three channels: every channel is the series of the three
// sections, each designed from the tables read at the band's parameters
// (linear interpolation: 20..20000 at 0.25 gives 5015 Hz).
TEST(ProcSimplefilter, BankIsTheSeriesOfItsBands) {
  Filter m({{{"TYPE", "0"}, {"FREQUENCY", "20;20000"}, {"Q", "0.5;2.5"}, {"GAIN", "-12;12"}},
            {{"TYPE", "3"}, {"FREQUENCY", "300"}, {"Q", "1"}, {"GAIN", "4"}},
            {{"TYPE", "2 high shelf"}, {"FREQUENCY", "8000"}, {"GAIN", "0;-6"}}},
           3);
  m.p(0) = 0.25;
  m.p(1) = 0.5;
  m.p(2) = 0.75;
  m.p(10) = 1.0;
  ASSERT_EQ(m.init(), 63);
  SimplefilterChans c = noiseChans(3);
  const SimplefilterChans in = c;
  EXPECT_NO_ALLOC(m.update());
  EXPECT_NO_ALLOC(m.run(c));
  // The absent Q of band 3 reads 0 and is designed at the smallest Q.
  const std::vector<std::vector<double>> bands = {{0, 5015, 1.5, 6}, {3, 300, 1, 4}, {2, 8000, 0.01, -6}};
  for (int k = 0; k < 3; ++k) {
    const std::vector<double> want = cascade(in[k], bands);
    for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(c[k][i], want[i], 1e-12) << "channel " << k << " " << i;
  }
}

// A listening value other than 0 bypasses the band exactly; a kind outside
// 0..5 and a bank of no bands pass the channels unchanged.
TEST(ProcSimplefilter, BypassAndPassThrough) {
  struct Row {
    const char* label;
    std::vector<SimplefilterKeys> bands;
    double listen;
  };
  const Row rows[] = {{"listening 1", {{{"FREQUENCY", "1000"}, {"Q", "1"}, {"GAIN", "9"}, {"LISTENING", "0;1"}}}, 1.0},
                      {"kind 7", {{{"TYPE", "7"}, {"FREQUENCY", "1000"}, {"Q", "1"}, {"GAIN", "9"}}}, 0.0},
                      {"no bands", {}, 0.0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Filter m(r.bands, 2);
    m.p(3) = r.listen;
    ASSERT_GE(m.init(), 0);
    SimplefilterChans c = noiseChans(2);
    const SimplefilterChans in = c;
    m.run(c);
    EXPECT_EQ(c, in);
  }
  Filter on({{{"FREQUENCY", "1000"}, {"Q", "1"}, {"GAIN", "9"}, {"LISTENING", "0;1"}}}, 2);
  ASSERT_GE(on.init(), 0);
  SimplefilterChans c = noiseChans(2);
  const SimplefilterChans in = c;
  on.run(c);
  EXPECT_NE(c, in) << "listening 0 filters";
}

// Constants that index beyond the parameters or the work channels, and an
// unreadable band document, fail init and leave nothing behind.
TEST(ProcSimplefilter, MalformedConstantsFailInit) {
  struct Row {
    const char* label;
    double bands, sections;
    const char* doc;
  };
  const Row rows[] = {{"9 bands", 9, 2, "<CONTENT/>"},
                      {"7 sections", 1, 7, "<CONTENT/>"},
                      {"unreadable document", 1, 2, "<A></A></A>"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    ProcRig m("simplefilter", 64, 1);
    m.c(2) = r.bands;
    m.c(3) = r.sections;
    m.docText(r.doc);
    EXPECT_EQ(m.init(), -1);
    EXPECT_EQ(m.s.priv0, nullptr);
  }
  ProcRig edge("simplefilter", 64, 1);
  edge.c(2) = 8;
  edge.c(3) = 6;
  EXPECT_EQ(edge.init(), 63) << "8 bands of 6 sections are allowed";
}

// An impulse through an instance leaves at the reported latency, fixed
// frames fed one sample per call or sub-block mode fed pieces of 37.
TEST(SimplefilterInstance, ImpulseLeavesAtTheReportedLatency) {
  const std::string doc = bandDoc({{"FREQUENCY", "2000"}, {"Q", "1"}, {"GAIN", "3"}});
  latencySweep("simplefilter", [&](uint8_t sub, int32_t f, int32_t frames) {
    if (f != 1) return;  // no oversampling
    InstanceRig h("simplefilter", sub, doc, f);
    h.load.consts[0] = frames;
    h.load.consts[1] = 1;  // one band
    h.load.consts[2] = 2;  // two channels
    const int32_t lat = h.start();
    ASSERT_TRUE(h.ins->prepared());
    const auto io = h.impulses(sub);
    EXPECT_EQ(testsig::loudest(io.l), 300u + static_cast<size_t>(lat));
    EXPECT_EQ(testsig::loudest(io.r), 700u + static_cast<size_t>(lat));
  });
}
