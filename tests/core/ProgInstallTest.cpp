// Program installation on an engine instance without a worker: programs read
// from documents by the program reader, installed under the loader's locks,
// the instance state that follows (version range, element limit, ring offset,
// look-ahead, delay compensation, refusals) and what the host entry then
// renders (a known kernel, a gain-only program).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/InstallRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/core/PrcsHooks.h"

namespace {

// kernel: taps at 0, 5 and 20 of 64 samples.
std::vector<double> taps() {
  std::vector<double> k(64, 0.0);
  k[0] = 1.0;
  k[5] = 0.5;
  k[20] = -0.25;
  return k;
}

// one: a one-element program over k.wav, its kernel cut to 1 ms.
std::string one(const std::string& keys = "") {
  return "<NAME>One</NAME>" + keys +
         "<H1><ELEMENT><VECTOR><COMMON><LENGTH>1000</LENGTH></COMMON><ELEMENT><FILENAME>k.wav</FILENAME></ELEMENT>"
         "</VECTOR></ELEMENT></H1>";
}

// ready: an instance (booted first when `booted`) whose data folder holds
// k.wav and imp.wav, a single impulse (0.5 left, 0.25 right), which the
// reader plays as a delay.
void readyProgInstall(InstallRig& rig, const std::string& keys = "", bool booted = false) {
  rig.openp("<DSPBUFFER>512</DSPBUFFER>" + keys, booted);
  rig.wav("k.wav", taps(), taps());
  std::vector<double> l(64, 0.0), r(64, 0.0);
  l[0] = 0.5;
  r[0] = 0.25;
  rig.wav("imp.wav", l, r);
}

// impulse: a one-element program over imp.wav.
std::string impulse(const std::string& keys) {
  return "<NAME>Delay</NAME>" + keys + element("H1", "imp.wav");
}

bool has(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

}  // namespace

// The version range is compared as text against "1.4.908".
TEST(ProgInstall, VersionGate) {
  struct Case {
    const char* label;
    const char* keys;
    bool accepted;
  };
  const Case cases[] = {
      {"no range", "", true},
      {"VF 1.5.000 refused", "<VF>1.5.000</VF>", false},
      {"VT 1.4.908 accepted", "<VT>1.4.908</VT>", true},
      {"VF 1.4.908 accepted", "<VF>1.4.908</VF>", true},
      {"VT 1.4.907 refused", "<VT>1.4.907</VT>", false},
      {"VF 1.10.000 passes as text", "<VF>1.10.000</VF>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(one(c.keys)));
    LogCapture log(9);
    const int16_t before = rig.p->unitsinuse();
    EXPECT_EQ(rig.install(), c.accepted);
    const auto lines = log.lines();
    // A refusal stops before any step: no further log line, nothing set up.
    EXPECT_EQ(has(lines, "buffers allocation ends"), c.accepted);
    EXPECT_EQ(has(lines, "name: One"), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(rig.p->unitsinuse(), before);
      EXPECT_EQ(rig.p->kernelunits()[0].player(), nullptr);
    }
  }
}

// The element limit: HDIM when above 0 and below the element count, else the
// element count; the units in use are bounded by the master HDIM as well.
TEST(ProgInstall, ElementLimit) {
  struct Case {
    const char* label;
    const char* hdim;
    int32_t limit;
  };
  const Case cases[] = {
      {"HDIM absent", "", 3},
      {"HDIM 0", "<HDIM>0</HDIM>", 3},
      {"HDIM 2 of 3", "<HDIM>2</HDIM>", 2},
      {"HDIM 3 of 3", "<HDIM>3</HDIM>", 3},
      {"HDIM 7 of 3", "<HDIM>7</HDIM>", 3},
  };
  const std::string body = "<NAME>Three</NAME>" + element("H1", "k.wav") + element("H2", "k.wav") + element("H3", "k.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (int master : {4, 1}) {
      InstallRig rig;
      readyProgInstall(rig, "<HDIM>" + std::to_string(master) + "</HDIM>");
      ASSERT_TRUE(rig.read(std::string(c.hdim) + body));
      ASSERT_TRUE(rig.install());
      EXPECT_EQ(rig.p->elementcount(), 3);
      EXPECT_EQ(rig.p->activecount(), c.limit);
      EXPECT_EQ(rig.p->unitsinuse(), std::min(master, c.limit));
    }
  }
}

// The input write index moves by the change of the dry delay and wraps into
// the ring either way; the other positions keep theirs. The dry delay before
// is the configured offset; the input write index stands where the frames
// played put it (656 before any, the 3 ms look-ahead and the 512-sample
// latency): fewer than a DSP buffer leave the processed index where it
// was, more move it on, and the re-basing of the adjustment that follows
// keeps the distances to it.
TEST(ProgInstall, RingOffsetWraps) {
  struct Case {
    const char* label;
    const char* offset;  // FORCEOFFSET in us
    int32_t dry;         // dry delay before
    int32_t at;          // input write index before (from the ring end when negative)
    int32_t expect;      // input write index after, relative as `at`
  };
  // The program's latency is 48 samples (1 ms look-ahead at 48 kHz).
  const Case cases[] = {
      {"no wrap", "1000", 48, 1000, 1000},
      {"below 0", "00", 0, 10, -38},
      {"past the end", "2084", 100, -3, 49},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig, std::string("<FORCEOFFSET>") + c.offset + "</FORCEOFFSET>");
    CorePrcs& q = *rig.p;
    const int32_t work = q.sizing().work;
    auto ring = [&](int32_t v) { return ((v % work) + work) % work; };
    ASSERT_EQ(q.sizing().dryDelay, c.dry);
    ASSERT_EQ(q.sizing().inWrite, 656);
    PrcsRig::silence(q, ring(c.at - 656), 100);
    ASSERT_EQ(q.sizing().inWrite, ring(c.at));
    ASSERT_TRUE(rig.read(one("<LOOKAHEAD>1000</LOOKAHEAD>")));
    ASSERT_EQ(q.program()->latncy(), 48);
    const PrcsSizes before = q.sizing();
    ASSERT_TRUE(rig.install());
    EXPECT_EQ(ring(q.sizing().inWrite - q.sizing().processed), ring(c.expect - before.processed));
    EXPECT_EQ(q.sizing().dryDelay, 48);
    EXPECT_EQ(ring(q.sizing().outRead - q.sizing().processed), ring(before.outRead - before.processed));
    if (ring(c.at - 656) < 512) {
      // Nothing processed yet: no position but the input write index moved.
      EXPECT_EQ(q.sizing().processed, before.processed);
      EXPECT_EQ(q.sizing().inWrite, ring(c.expect));
      EXPECT_EQ(q.sizing().outRead, before.outRead);
    }
  }
}

// Look-ahead displacement in samples at the program's rate; 0 gives 0
// whatever the rate.
TEST(ProgInstall, LookaheadDisplacement) {
  struct Case {
    const char* label;
    int32_t us;
    int32_t rate;
    int32_t samples;
  };
  const Case cases[] = {
      {"0 at 48 kHz", 0, 48000, 0},
      {"0 at 192 kHz", 0, 192000, 0},
      {"1000 us at 48 kHz", 1000, 48000, 48},
      {"1000 us at 44.1 kHz", 1000, 44100, 44},
      {"10 us at 44.1 kHz truncates", 10, 44100, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(one("<LOOKAHEADDISPLACEMENT>" + std::to_string(c.us) + "</LOOKAHEADDISPLACEMENT>")));
    rig.p->program()->samplerate = c.rate;
    ASSERT_TRUE(rig.install());
    EXPECT_EQ(rig.p->aheaddisplacement(), c.samples);
    // Without latency the look-ahead is the displacement alone.
    EXPECT_EQ(rig.p->programahead(), c.samples);
  }
}

// Delay compensation needs both a delayer and feedback; the delayer's offset
// becomes minus the dry delay plus the sub-block.
TEST(ProgInstall, DelayCompensation) {
  struct Case {
    const char* label;
    const char* keys;
    bool on;
  };
  const std::string delayer = "<DELAYER><DELAY>10000</DELAY></DELAYER>";
  const Case cases[] = {
      {"delayer and feedback", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><DELAYER><DELAY>10000</DELAY></DELAYER>", true},
      {"delayer alone", "<DELAYER><DELAY>10000</DELAY></DELAYER>", false},
      {"feedback alone", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR>", false},
      {"feedback 0", "<FEEDBACKFACTOR>0</FEEDBACKFACTOR><DELAYER><DELAY>10000</DELAY></DELAYER>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(one(std::string(c.keys) + "<LOOKAHEAD>1000</LOOKAHEAD>")));
    ASSERT_TRUE(rig.install());
    CorePrcs& q = *rig.p;
    EXPECT_EQ(q.delaycompon(), c.on ? 1 : 0);
    const int32_t total = q.sizing().dryDelay + q.sizing().subBlock;
    EXPECT_EQ(total, 48 + q.sizing().largest);
    if (c.on) {
      EXPECT_EQ(q.delayunit()->rec.offset, -total);
    } else {
      EXPECT_EQ(q.delayunit()->rec.offset, 0);
    }
  }
}

// Flags copied from the program: feedback map and polarity, options.
TEST(ProgInstall, FeedbackAndOptions) {
  struct Case {
    const char* label;
    const char* keys;
    int16_t map0;
    double polarity;
  };
  const Case cases[] = {
      {"straight", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR>", 0, -1.0},
      {"ping-pong", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKPINGPONG>1</FEEDBACKPINGPONG>", 1, 1.0},
      {"bipolar", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKBIPOLAR>1</FEEDBACKBIPOLAR>", 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(one(std::string(c.keys) + "<FORCEMONO>1</FORCEMONO><GROUP>5</GROUP>")));
    ASSERT_TRUE(rig.install());
    CorePrcs& q = *rig.p;
    EXPECT_EQ(q.stages().feedbackon, 1);
    EXPECT_EQ(q.stages().fbmap[0], c.map0);
    EXPECT_EQ(q.stages().fbmap[1], 1 - c.map0);
    EXPECT_EQ(q.stages().fbpolarity, c.polarity);
    EXPECT_EQ(q.monoforcedon(), 1);
    EXPECT_EQ(q.kernelunits()[0].player()->ws().mono, 1);
    EXPECT_EQ(q.groupstate()->value(), 5);
  }
}

// A program whose latency does not fit the work ring is refused before it
// changes the rings.
TEST(ProgInstall, LatencyBeyondRingRefused) {
  InstallRig rig;
  readyProgInstall(rig, "<WORKBUFFER>2048</WORKBUFFER>");
  CorePrcs& q = *rig.p;
  ASSERT_TRUE(rig.read(one("<LOOKAHEAD>500000</LOOKAHEAD>")));
  // Offsets the instance would never hand out let the latency grow.
  q.program()->extoffset = q.program()->fulloffset = 1 << 20;
  ASSERT_GT(q.program()->latncy(), q.sizing().work - q.sizing().procLatency - q.sizing().delay);
  const int32_t in = q.sizing().inWrite;
  const int32_t dry = q.sizing().dryDelay;
  EXPECT_FALSE(rig.install());
  EXPECT_EQ(q.sizing().inWrite, in);
  EXPECT_EQ(q.sizing().dryDelay, dry);
  EXPECT_EQ(q.kernelunits()[0].player(), nullptr);
}

// A kernel player that cannot be set up fails the installation, with the
// closing log line still written.
TEST(ProgInstall, PlayerFailureFails) {
  InstallRig rig;
  readyProgInstall(rig, "<OTIMED>9</OTIMED>");
  ASSERT_TRUE(rig.read(one()));
  CorePrcs& q = *rig.p;
  // A unit block above the DSP buffer cannot be prepared.
  q.program()->elems.at(0)->iVirn3blockdim = 4096;
  LogCapture log(9);
  EXPECT_FALSE(rig.install());
  EXPECT_TRUE(has(log.lines(), "buffers allocation ends"));
  EXPECT_FALSE(has(log.lines(), "name: One"));
}

// A one-element program renders its kernel at the reported latency: an
// impulse in gives the kernel the reader built out, on both channels, its
// sync sample (one sample in; the program has no look-ahead) exactly the
// reported latency after the impulse.
TEST(ProgInstall, KernelRendersAfterLatency) {
  for (int16_t slot : {3, 9, 10}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    InstallRig rig;
    readyProgInstall(rig, "<OTIMED>" + std::to_string(slot) + "</OTIMED>");
    ASSERT_TRUE(rig.read(one()));
    ASSERT_TRUE(rig.install());
    CorePrcs& q = *rig.p;
    EXPECT_EQ(q.unitsinuse(), 1);
    EXPECT_EQ(q.kernelunits()[0].player()->slot(), slot);
    const int32_t latency = q.sizing().compensation;
    ASSERT_GT(latency, 0);
    std::vector<double> x(6000, 0.0);
    const int at = 300;
    x[at] = 1.0;
    const auto y = rig.run<double>(x, {256, 37}, true);
    const CoreElem& e = *q.program()->elems.at(0);
    const int32_t n = e.iVirn2dim;
    ASSERT_GE(n, 22);
    // The kernel the reader built: the taps 1 sample after the sync point.
    EXPECT_NEAR(e.kernl[1], 1.0, 1e-12);
    EXPECT_NEAR(e.kernl[6], 0.5, 1e-12);
    EXPECT_NEAR(e.kernl[21], -0.25, 1e-12);
    const double g = y[0][static_cast<std::size_t>(at + latency)];
    ASSERT_NEAR(g, 1.0, 1e-3);  // the unity gain controls
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int64_t k = static_cast<int64_t>(i) - at - latency + 1;
      const double want = k >= 0 && k < n ? g * e.kernl[k] : 0.0;
      ASSERT_NEAR(y[0][i], want, 1e-9) << "left " << i;
      ASSERT_NEAR(y[1][i], -want, 1e-9) << "right " << i;
    }
    EXPECT_EQ(q.silentcount().load(), 0);
  }
}

// A gain-only program applies its gain-pad gains, a muted side silent.
TEST(ProgInstall, GainOnlyRenders) {
  struct Case {
    const char* label;
    const char* keys;
    double left, right;
  };
  const double half = std::pow(10.0, -6.0 / 20.0);
  const Case cases[] = {
      {"-6 dB", "<MUTE>0</MUTE>", half, half},
      {"left muted", "<MUTELEFT>1</MUTELEFT>", 0.0, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(std::string("<NAME>Gain</NAME><A1>") + c.keys +
                         "<CONTROL><GAINPADFACTOR>-6</GAINPADFACTOR><GAINPADSOURCE>ON</GAINPADSOURCE></CONTROL></A1>"));
    ASSERT_TRUE(rig.install());
    CorePrcs& q = *rig.p;
    EXPECT_EQ(q.gainonlyon(), 1);
    EXPECT_EQ(q.sizing().largest, 1);
    const int32_t latency = q.sizing().compensation;
    const auto x = noise(3000, 9);
    const auto y = rig.run<double>(x, {64, 1000}, true);
    for (std::size_t i = 0; i < x.size(); ++i) {
      const int64_t k = static_cast<int64_t>(i) - latency;
      const double v = k >= 0 ? x[static_cast<std::size_t>(k)] : 0.0;
      ASSERT_NEAR(y[0][i], c.left * v, 1e-3 * std::fabs(v) + 1e-12) << i;
      ASSERT_NEAR(y[1][i], -c.right * v, 1e-3 * std::fabs(v) + 1e-12) << i;
    }
  }
}

// Installed values of the program kinds: gain-only, delay-only (one impulse),
// one element with and without its own program rate, a routing file that is
// missing.
TEST(ProgInstall, InstalledValues) {
  struct Case {
    const char* label;
    std::string body;
    uint8_t gainonly, delayonly;
    int32_t dry;         // dry delay: the look-ahead, at least the kernels' sync delay
    uint8_t ownrate;
    int32_t rateval;     // effective program rate value, -1: the master's
  };
  const std::string gain = "<A1><CONTROL><GAINPADFACTOR>0</GAINPADFACTOR></CONTROL></A1>";
  const Case cases[] = {
      {"gain-only", "<NAME>G</NAME><LOOKAHEAD>1000</LOOKAHEAD>" + gain, 1, 0, 0, 0, -1},
      {"delay-only", impulse("<LOOKAHEAD>1000</LOOKAHEAD>"), 0, 1, 48, 0, -1},
      {"one element", one("<LOOKAHEAD>1000</LOOKAHEAD>"), 0, 0, 48, 0, -1},
      {"own program rate, no look-ahead", one("<PROGRAMRATE>5000</PROGRAMRATE>"), 0, 0, 1, 1, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    ASSERT_TRUE(rig.read(c.body));
    ASSERT_TRUE(rig.install());
    CorePrcs& q = *rig.p;
    EXPECT_EQ(q.gainonlyon(), c.gainonly);
    EXPECT_EQ(q.delayonlyon(), c.delayonly);
    EXPECT_EQ(q.sizing().dryDelay, c.dry);
    EXPECT_EQ(q.programlatency(), c.dry);
    EXPECT_EQ(q.delayonlylength(), c.dry);
    EXPECT_EQ(q.runsownrate(), c.ownrate);
    EXPECT_EQ(q.programrate(), c.rateval);
    // The rate in force: the program's own or the master's, in samples.
    const int32_t rate = c.ownrate ? c.rateval : q.configuration().PROGRAMRATE;
    EXPECT_EQ(q.audio().reqrate(), rate);
    EXPECT_EQ(q.unitsinuse(), c.gainonly ? 0 : 1);
  }
}

// A delay-only program: the input, times the impulse's gains, after the
// reported latency (the program's latency moves from the ring into its delay
// line).
TEST(ProgInstall, DelayOnlyRenders) {
  InstallRig rig;
  readyProgInstall(rig);
  ASSERT_TRUE(rig.read(impulse("<LOOKAHEAD>1000</LOOKAHEAD>")));
  ASSERT_TRUE(rig.install());
  CorePrcs& q = *rig.p;
  ASSERT_EQ(q.delayonlyon(), 1);
  ASSERT_EQ(q.delayonlylength(), 48);
  EXPECT_NEAR(q.delayonlygain()[0], 0.5, 1e-9);
  EXPECT_NEAR(q.delayonlygain()[1], 0.25, 1e-9);
  const int32_t latency = q.sizing().compensation;
  const auto x = noise(4000, 2);
  const auto y = rig.run<double>(x, {100, 33}, true);
  for (std::size_t i = 0; i < x.size(); ++i) {
    const int64_t k = static_cast<int64_t>(i) - latency;
    const double v = k >= 0 ? x[static_cast<std::size_t>(k)] : 0.0;
    ASSERT_NEAR(y[0][i], q.delayonlygain()[0] * v, 1e-12) << i;
    ASSERT_NEAR(y[1][i], -q.delayonlygain()[1] * v, 1e-12) << i;
  }
}

// A routing file named by the program is loaded once; a missing one leaves
// the routing not loaded.
TEST(ProgInstall, RoutingFile) {
  InstallRig rig;
  readyProgInstall(rig);
  ASSERT_TRUE(rig.read(one("<ROUTINGROMNAME>none.xml</ROUTINGROMNAME>")));
  rig.p->setbb(prcscode::bln::kRoutingLoaded, true, nullptr);
  ASSERT_TRUE(rig.install());
  EXPECT_EQ(rig.p->routingtable().rname(), CoreStrg("none.xml"));
  EXPECT_EQ(rig.p->routingtable().result, -2);
  EXPECT_EQ(rig.p->routingfileloaded(), 0);
}

namespace {

// rawset: raw set n of one leaf whose two slots give the levels (l.csv, dB)
// and values (v.csv) of a user curve's points.
std::string rawset(int n) {
  const std::string s = "RAW" + std::to_string(n);
  return "<" + s + "><ELEMENT><VECTOR><ELEMENT><FILENAME>l.csv</FILENAME></ELEMENT><ELEMENT><FILENAME>v.csv</FILENAME>"
         "</ELEMENT></VECTOR></ELEMENT></" + s + ">";
}

}  // namespace

// Clippers: a present clipper with a user curve is armed (its piecewise
// curve active, mode 1), one without stays unarmed; the per-block clipper
// parameters start from 0 whatever the previous program left. The highest
// blender, input-blender and module indices follow the program.
TEST(ProgInstall, ClippersAndStageIndices) {
  struct Case {
    const char* label;
    std::string keys;
    uint8_t out, in;            // clippers present
    uint8_t outarmed, inarmed;  // curves armed
    int32_t blend, inblend, ext;
  };
  const Case cases[] = {
      {"no stages", "", 0, 0, 0, 0, 0, 0, -1},
      {"output clipper without user curve", "<CLIPPER><X>1</X></CLIPPER>", 1, 0, 0, 0, 0, 0, -1},
      {"output clipper on raw set 1", "<CLIPPER><RAW1>1</RAW1></CLIPPER>" + rawset(1), 1, 0, 1, 0, 0, 0, -1},
      {"input clipper on raw set 2", "<INPUTCLIPPER><RAW2>1</RAW2></INPUTCLIPPER>" + rawset(2), 0, 1, 0, 1, 0, 0, -1},
      {"blender 3 and input blender 5", "<BLENDER3><A>1</A></BLENDER3><INPUTBLENDER5><A>1</A></INPUTBLENDER5>", 0, 0,
       0, 0, 2, 4, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    std::ofstream(rig.datadir + "l.csv") << "-20;-6;0;";
    std::ofstream(rig.datadir + "v.csv") << "1;0.5;0.25;";
    CorePrcs& q = *rig.p;
    // An earlier program leaves blender, input blender and module 8 as the
    // highest indices.
    ASSERT_TRUE(rig.read(one("<BLENDER8><A>1</A></BLENDER8><INPUTBLENDER8><A>1</A></INPUTBLENDER8>"
                             "<EXTERNAL8><FUN>basicdcoffset</FUN></EXTERNAL8>")));
    ASSERT_TRUE(rig.install());
    ASSERT_EQ(q.lastblender(), 7);
    ASSERT_EQ(q.lastinblender(), 7);
    ASSERT_EQ(q.lastmodule(), 7);
    PrcsHooks::clipprms(q, 3);
    ASSERT_TRUE(rig.read(one(c.keys)));
    ASSERT_TRUE(rig.install());
    EXPECT_EQ(q.outclipper(), c.out);
    EXPECT_EQ(q.inclipper(), c.in);
    EXPECT_EQ(q.program()->getclp(0)->parms.ready, c.outarmed);
    EXPECT_EQ(q.program()->getclp(1)->parms.ready, c.inarmed);
    if (c.outarmed) {
      EXPECT_EQ(q.program()->getclp(0)->mode, 1);
    }
    for (int32_t v : {q.stages().inclipprm[0], q.stages().inclipprm[1], q.stages().outclipprm[0], q.stages().outclipprm[1]}) EXPECT_EQ(v, 0);
    EXPECT_EQ(q.lastblender(), c.blend);
    EXPECT_EQ(q.lastinblender(), c.inblend);
    EXPECT_EQ(q.lastmodule(), c.ext);
  }
}

// The vectors' rate ratio (file rate over the rate they were brought to)
// reaches every node of every element's kernel tree; a gain-only program
// has ratio 1.
TEST(ProgInstall, RateRatioOnNodeTrees) {
  struct Case {
    const char* label;
    int filerate;   // rate of the element files
    bool gainonly;
    double ratio;
  };
  const Case cases[] = {
      {"files at the instance rate", 48000, false, 1.0},
      {"files at 44100 brought to 48000", 44100, false, 44100.0 / 48000.0},
      {"gain-only", 48000, true, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    InstallRig rig;
    readyProgInstall(rig);
    rig.wav("r.wav", taps(), taps(), c.filerate);
    const std::string body = c.gainonly ? "<NAME>G</NAME><A1><CONTROL><GAINPADFACTOR>0</GAINPADFACTOR></CONTROL></A1>"
                                        : "<NAME>R</NAME>" + element("H1", "r.wav") + element("H2", "r.wav");
    CorePrcs& q = *rig.p;
    q.program()->rateconversion = 10000000;  // convert kernels of any length
    ASSERT_TRUE(rig.read(body));
    // A tree left by an earlier program keeps no stale ratio.
    for (uint32_t i = 0; i < q.program()->elems.count(); ++i)
      if (q.program()->elems.at(i)->tree.valid()) q.program()->elems.at(i)->tree->setrr(-1.0);
    ASSERT_TRUE(rig.install());
    const double want = c.ratio;
    int trees = 0;
    std::function<void(const CoreNode&)> walk = [&](const CoreNode& n) {
      EXPECT_DOUBLE_EQ(n.rratio, want) << n.name.text();
      if (n.leaf) return;
      for (uint32_t k = 0; k < n.child.count(); ++k)
        if (*n.child.at(k) != nullptr) walk(**n.child.at(k));
    };
    for (uint32_t i = 0; i < q.program()->elems.count(); ++i) {
      const CoreElem& e = *q.program()->elems.at(i);
      if (!e.tree.valid()) continue;
      ++trees;
      walk(*e.tree);
    }
    EXPECT_EQ(trees > 0, !c.gainonly);
  }
}

// The single-element view through a loaded program of three elements over
// k.wav (element k convolves the input raised to k + 1, so each one's part
// of the output has its own size). The
// loader enables the view; bool get 14 selects element 1, which plays alone
// once a program period has passed; a negative index clears the view and
// every element plays again. A one-element program never enables the view.
TEST(ProgInstall, SingleElementView) {
  namespace bc = prcscode::bln;
  namespace dc = prcscode::dbl;
  InstallRig rig;
  readyProgInstall(rig, "<HDIM>4</HDIM>", true);
  std::string body = "<NAME>Three</NAME>";
  for (int k = 1; k <= 3; ++k) {
    const std::string h = "H" + std::to_string(k);
    body += "<" + h + "><ELEMENT><VECTOR><COMMON><LENGTH>1000</LENGTH></COMMON><ELEMENT><FILENAME>k.wav"
            "</FILENAME></ELEMENT></VECTOR></ELEMENT></" + h + ">";
  }
  ASSERT_TRUE(rig.read(body));
  ASSERT_TRUE(rig.install());
  CorePrcs& q = *rig.p;
  ASSERT_EQ(q.unitsinuse(), 3);
  const int32_t latency = q.sizing().compensation;
  // The impulse (0.5) comes after a silence that outlasts the work ring and
  // a program period, so a switch armed before it has run by then.
  const double a = 0.5;
  const std::size_t at = static_cast<std::size_t>(q.sizing().work) + 4096;
  std::vector<double> x(at + 2048, 0.0);
  x[at] = a;
  auto left = [&] { return rig.run<double>(x, {256, 37}, true)[0]; };
  // want: the left output of the elements in `which` (the gain g of the
  // unity controls measured once).
  auto want = [&](const std::vector<int>& which, double g) {
    std::vector<double> y(x.size(), 0.0);
    for (int k : which) {
      const CoreElem& e = *q.program()->elems.at(static_cast<uint32_t>(k));
      for (int32_t j = 1; j < e.iVirn2dim; ++j) y[at + static_cast<std::size_t>(latency + j - 1)] += g * std::pow(a, k + 1) * e.kernl[j];
    }
    return y;
  };
  auto same = [](const std::vector<double>& y, const std::vector<double>& w) {
    for (std::size_t i = 0; i < y.size(); ++i)
      if (std::fabs(y[i] - w[i]) > 1e-9) return testing::AssertionFailure() << "sample " << i << ": " << y[i] << " not " << w[i];
    return testing::AssertionSuccess();
  };
  const std::vector<double> all = left();
  const std::vector<double> unit = want({0, 1, 2}, 1.0);
  std::size_t peak = 0;
  for (std::size_t i = 0; i < unit.size(); ++i)
    if (std::fabs(unit[i]) > std::fabs(unit[peak])) peak = i;
  ASSERT_GT(std::fabs(unit[peak]), 0.1);
  const double g = all[peak] / unit[peak];
  ASSERT_NEAR(g, 1.0, 1e-3);
  EXPECT_TRUE(same(all, want({0, 1, 2}, g)));

  CoreCidx second{1, 0}, none{-1, 0};
  EXPECT_TRUE(q.getbb(bc::kElementView, &second));
  EXPECT_EQ(q.getbd(dc::kSelectedElement, nullptr), 2.0);
  EXPECT_TRUE(same(left(), want({1}, g)));

  EXPECT_TRUE(q.getbb(bc::kElementView, &none));
  EXPECT_EQ(q.getbd(dc::kSelectedElement, nullptr), 0.0);
  EXPECT_TRUE(same(left(), all));

  // One element: nothing to switch between, the view stays off.
  InstallRig solo;
  readyProgInstall(solo, "<HDIM>4</HDIM>", true);
  ASSERT_TRUE(solo.read(one()));
  ASSERT_TRUE(solo.install());
  CoreCidx first{0, 0};
  EXPECT_FALSE(solo.p->getbb(bc::kElementView, &first));
  EXPECT_EQ(solo.p->getbd(dc::kSelectedElement, nullptr), 0.0);
}
