// The optimisation adjustment and the diagnostic of an engine instance:
// which slot every unit runs for a requested slot, the posting flags and
// blocks that follow, the ring positions kept at their distances, the delay
// compensation; the diagnostic timing fake slots with a scripted clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/CoreXml_.h"
#include "tests/core/AudioRig.h"
#include "tests/core/InstallRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/core/PrcsHooks.h"

namespace {

struct OptRig : InstallRig {
  // elems: n elements read (kernel sizes of a 48-sample kernel in blocks of
  // `block`, 16 unless given), with hybrid-source flags per element; the
  // last unit's element gets the same sizes.
  void elems(int n, std::vector<uint8_t> ot2 = {}, int32_t block = 16) {
    CoreProg& g = *p->program();
    g.hloaded = static_cast<int16_t>(n);
    ot2.resize(g.elems.count(), 0);
    for (uint32_t j = 0; j < g.elems.count(); ++j) {
      CoreElem& e = *g.elems.at(j);
      e.flag = 1;
      e.iVirn2dim = 48;
      e.iVirn3dim = 48;
      e.iVirn3blockdim = block;
      e.iVirn3paddim = 4 * block;
      e.forceot2 = ot2[j];
    }
  }
  bool adjust(int16_t a) {
    p->lckpd();
    const bool ok = p->optlk(a);
    p->ulkpd();
    return ok;
  }
  int16_t last() const { return static_cast<int16_t>(p->kernelunits().size() - 1); }
  // install: reads "<PROGRAM>" + body + "</PROGRAM>" and installs it with
  // the lock pair held, as the loader does; false when either step failed.
  bool install(const std::string& body) { return readinstall(*p, doc, body); }
  // program: installs a program of tap.size() elements (at least one),
  // element j over a vector of 8 frames where tap[j] is set (the
  // installation marks its unit one-tap) and of 48 otherwise; marked
  // FORCEHYBRID when `hybrid` (element 0 read twice, the second time for the
  // last unit), which puts the instance in hybrid mode. The rig is opened
  // with openp, so that the vectors are read from its data folder.
  void program(std::vector<uint8_t> tap, bool hybrid) {
    if (tap.empty()) tap.push_back(0);
    // Two taps each: a single impulse would make the program a delay, whose
    // elements all run as one tap.
    std::vector<double> shortk(8, 0.0), longk(48, 0.0);
    shortk[0] = longk[0] = 1.0;
    shortk[3] = longk[20] = 0.5;
    wav("short.wav", shortk, shortk);
    wav("long.wav", longk, longk);
    std::string body = std::string("<NAME>Taps</NAME>") + (hybrid ? "<FORCEHYBRID>1</FORCEHYBRID>" : "");
    for (std::size_t j = 0; j < tap.size(); ++j)
      body += element(("H" + std::to_string(j + 1)).c_str(), tap[j] != 0 ? "short.wav" : "long.wav");
    ASSERT_TRUE(install(body));
    ASSERT_EQ(p->plmode(), hybrid ? 1 : 0);
  }
};

}  // namespace

TEST(OptAdjust, SlotChoice) {
  struct Case {
    const char* label;
    int16_t a;
    uint8_t forceot2;   // the program's FORCEOT2
    uint8_t hybrid;     // FORCEHYBRID
    int16_t smooth;     // crossfade curve
    int16_t ofreqd;     // default slot of players not made yet
    int n;
    std::vector<uint8_t> tap, ot2;
    std::vector<int16_t> slots;  // chosen per element
    int16_t lastslot;            // chosen for the last unit, -1 none
  };
  const Case cases[] = {
      {"a 3, element 2 one-tap", 3, 0, 0, -1, 20, 3, {0, 0, 1}, {}, {3, 3, 17}, -1},
      {"FORCEOT2, a 30", 30, 1, 0, -1, 20, 3, {}, {}, {20, 20, 20}, -1},
      {"FORCEOT2, block slot 9, element 1 one-tap", 9, 1, 0, -1, 20, 3, {0, 1, 0}, {}, {9, 17, 9}, -1},
      {"FORCEOT2, direct slot 3", 3, 1, 0, -1, 20, 2, {}, {}, {20, 20}, -1},
      {"element 1 hybrid source, a 3", 3, 0, 0, -1, 20, 3, {}, {0, 1, 0}, {3, 20, 3}, -1},
      {"element 1 hybrid source, a 10", 10, 0, 0, -1, 20, 3, {}, {0, 1, 0}, {10, 10, 10}, -1},
      {"hybrid, a 3", 3, 0, 1, -1, 20, 2, {}, {1, 1}, {3, 20}, 20},
      {"hybrid, a 9", 9, 0, 1, -1, 20, 2, {1, 0}, {1, 1}, {17, 9}, 9},
      {"crossfade partner", 9, 0, 0, 0, 20, 1, {}, {}, {9}, 9},
      {"a -1", -1, 0, 0, -1, 20, 2, {}, {}, {-1, -1}, -1},
      {"FORCEOT2, default slot 27", 30, 1, 0, -1, 27, 1, {}, {}, {27}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptRig rig;
    rig.openp("<DSPBUFFER>512</DSPBUFFER><OFREQD>" + std::to_string(c.ofreqd) + "</OFREQD>");
    CorePrcs& q = *rig.p;
    ASSERT_EQ(q.configuration().OFREQD, c.ofreqd);
    if (c.hybrid || !c.tap.empty()) rig.program(c.tap, c.hybrid != 0);
    q.program()->forceot2 = c.forceot2;
    q.program()->smooth = c.smooth;
    rig.elems(c.n, c.ot2);
    EXPECT_TRUE(rig.adjust(c.a));
    for (int j = 0; j < c.n; ++j) {
      SCOPED_TRACE("unit " + std::to_string(j));
      const int16_t s = c.slots[static_cast<std::size_t>(j)];
      EXPECT_EQ(q.unitslots()[static_cast<std::size_t>(j)], s);
      // A slot outside the table is never indexed: the player falls back.
      const bool valid = s >= 0 && s < CoreKmtb::kSlots;
      EXPECT_EQ(q.kernelunits()[static_cast<std::size_t>(j)].player()->slot(), valid ? s : 3);
    }
    for (int j = c.n; j < rig.last(); ++j) EXPECT_EQ(q.unitslots()[static_cast<std::size_t>(j)], -1) << j;
    EXPECT_EQ(q.unitslots()[static_cast<std::size_t>(rig.last())], c.lastslot);
    EXPECT_EQ(q.configuration().OTIMED, c.a);
  }
}

// Each element's three 16-bit kernel parameters reach its unit; the last
// unit (hybrid element or crossfade partner) plays none.
TEST(OptAdjust, KernelParameters) {
  struct Case {
    const char* label;
    uint8_t hybrid;
    int16_t smooth;
  };
  const Case cases[] = {{"crossfade partner", 0, 0}, {"hybrid element", 1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptRig rig;
    rig.openp("<DSPBUFFER>512</DSPBUFFER>");
    CorePrcs& q = *rig.p;
    if (c.hybrid) rig.program({}, true);
    q.program()->smooth = c.smooth;
    rig.elems(2);
    for (int16_t j = 0; j < 2; ++j) {
      CoreElem& e = *q.program()->elems.at(static_cast<uint32_t>(j));
      e.syncbegin = static_cast<int16_t>(10 * j + 1);
      e.syncend = static_cast<int16_t>(10 * j + 2);
      e.syncaddmid = static_cast<int16_t>(10 * j + 3);
    }
    CoreElem& h = *q.program()->elems.at(static_cast<uint32_t>(rig.last()));
    h.syncbegin = h.syncend = h.syncaddmid = 7;
    ASSERT_TRUE(rig.adjust(3));
    for (int16_t j = 0; j < 2; ++j)
      for (int16_t i = 0; i < 3; ++i)
        EXPECT_EQ(q.kernelunits()[static_cast<std::size_t>(j)].params[i], 10 * j + i + 1) << "unit " << j << " value " << i;
    for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(q.kernelunits()[static_cast<std::size_t>(rig.last())].params[i], -1) << i;
  }
}

// Whole-block posting, the internal block and the keep-block flag. On a
// threaded instance the posting before comes from the adjustments before:
// one with slot 3 flagged to run on the worker turns it on, one over a
// kept block above THREADSMINDIM too. An instance without a worker never
// has it on, so the flag the adjustment leaves alone there is set by hand.
TEST(OptAdjust, Posting) {
  struct Case {
    const char* label;
    bool threaded;
    const char* keys;
    uint8_t keep;        // a gain-pad program installed (it keeps the unit block), a largest block of 4096 before
    uint8_t gpuflag;     // slot 3 flagged to run on the worker
    uint8_t prior;       // an adjustment with slot 3 flagged to run on the worker before
    uint8_t before;      // whole-block posting before
    int32_t largest;
    uint8_t whole;
  };
  const Case cases[] = {
      {"threaded, small units", true, "", 0, 0, 1, 1, 1, 0},
      {"threaded, kept block above THREADSMINDIM", true, "<AUTOTHREAD>0</AUTOTHREAD>", 1, 0, 0, 1, 4096, 1},
      {"threaded, kept block under a raised THREADSMINDIM", true,
       "<AUTOTHREAD>0</AUTOTHREAD><THREADSMINDIM>8192</THREADSMINDIM>", 1, 0, 1, 1, 4096, 0},
      {"threaded, slot for the worker", true, "", 0, 1, 0, 0, 1, 1},
      {"inline, slot for the worker keeps it off", false, "", 0, 1, 0, 0, 1, 0},
      {"inline keeps it on", false, "", 0, 0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptRig rig;
    // The kept block's cases run on 4096-sample blocks, which unit blocks
    // of 4096 need.
    CorePrcs& q = rig.open(std::string(c.keep ? "<DSPBUFFER>4096</DSPBUFFER>" : "<DSPBUFFER>512</DSPBUFFER>") +
                           (c.threaded ? "<THREADS>1</THREADS>" : "") + c.keys);
    ASSERT_EQ(q.threaded(), c.threaded);
    // A gain-pad program's installation keeps the largest unit block
    // through the adjustments that follow: one over units of 4096-sample
    // blocks leaves 4096 for those after it.
    if (c.keep) {
      ASSERT_TRUE(rig.install("<NAME>Gain</NAME><A1><MUTE>0</MUTE></A1>"));
      rig.elems(2, {}, 4096);
      ASSERT_TRUE(rig.adjust(9));
      ASSERT_EQ(q.sizing().largest, 4096);
    }
    rig.elems(2);
    // Players made, then slot 3 of each flagged as a worker slot (or not).
    ASSERT_TRUE(rig.adjust(3));
    auto worker = [&](uint8_t on) {
      for (int j = 0; j < 2; ++j)
        const_cast<CoreKslt&>(q.kernelunits()[static_cast<std::size_t>(j)].player()->table()[3]).gpu = on;
    };
    if (c.prior) {
      worker(1);
      ASSERT_TRUE(rig.adjust(3));
      worker(0);
    }
    worker(c.gpuflag);
    if (!c.threaded && c.before) PrcsHooks::wholeblock(q, true);
    ASSERT_EQ(q.postswhole(), c.before);
    EXPECT_TRUE(rig.adjust(3));
    EXPECT_EQ(q.sizing().largest, c.largest);
    EXPECT_EQ(q.postsall(), c.gpuflag);
    EXPECT_EQ(q.postswhole(), c.whole);
    EXPECT_EQ(q.sizing().internal, c.whole ? q.sizing().delay : c.largest);
    EXPECT_EQ(q.largestslotsize(), 2);  // the direct slot's size value
  }
}

// After the adjustment the processed and scheduled indices stand on the
// processing latency and the other positions keep their distances. The
// ring stands mid-run: frames played in host blocks of 100 move every
// position on (runs of 512 processed, the rest staged; past the ring's end
// with 32144 frames for the input write index alone, with 40000 for all).
TEST(OptAdjust, RingDistancesKept) {
  for (int32_t played : {1000, 32144, 40000}) {
    SCOPED_TRACE("played " + std::to_string(played));
    OptRig rig;
    CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER>");
    PrcsRig::silence(q, played, 100);
    rig.elems(1);
    const int32_t work = q.sizing().work;
    auto ring = [&](int32_t v) { return ((v % work) + work) % work; };
    const PrcsSizes before = q.sizing();
    ASSERT_NE(before.processed, before.procLatency);
    ASSERT_EQ(before.scheduled, before.processed);
    ASSERT_TRUE(rig.adjust(3));
    EXPECT_EQ(q.sizing().processed, q.sizing().procLatency);
    EXPECT_EQ(q.sizing().scheduled, q.sizing().procLatency);
    EXPECT_EQ(ring(q.sizing().inWrite - q.sizing().processed), ring(before.inWrite - before.processed));
    EXPECT_EQ(ring(q.sizing().outRead - q.sizing().processed), ring(before.outRead - before.processed));
    EXPECT_EQ(ring(q.sizing().fill - q.sizing().processed), ring(before.fill - before.processed));
  }
}

// The compensation block, and the delay compensation it drives.
TEST(OptAdjust, CompensationBlock) {
  struct Case {
    const char* label;
    const char* keys;
    int32_t sub;
    int32_t dry;  // the program's latency: 1 ms at 48 kHz, none under zero latency (no look-ahead)
  };
  const Case cases[] = {
      {"latency: the largest unit block", "", 16, 48},
      {"zero latency: the host buffer bounds it", "<ZEROLATENCY>1</ZEROLATENCY><HOSTBUFFER>8</HOSTBUFFER>", 8, 0},
      {"zero latency, forced minimum block",
       "<ZEROLATENCY>1</ZEROLATENCY><HOSTBUFFER>64</HOSTBUFFER><FORCEZEROLATENCYMINBLOCK>32</FORCEZEROLATENCYMINBLOCK>",
       32, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptRig rig;
    rig.openp(std::string("<DSPBUFFER>512</DSPBUFFER>") + c.keys);
    CorePrcs& q = *rig.p;
    // A one-element program with feedback through a delayer and a 1 ms
    // look-ahead: its installation turns the delay compensation on and
    // sets the dry delay to the program's latency.
    std::vector<double> k(48, 0.0);
    k[0] = 1.0;
    k[20] = 0.5;
    rig.wav("k.wav", k, k);
    ASSERT_TRUE(rig.install("<NAME>Echo</NAME><FEEDBACKFACTOR>50</FEEDBACKFACTOR><DELAYER><DELAY>10000</DELAY></DELAYER>"
                            "<LOOKAHEAD>1000</LOOKAHEAD>" + element("H1", "k.wav")));
    ASSERT_EQ(q.delaycompon(), 1);
    ASSERT_EQ(q.sizing().dryDelay, c.dry);
    rig.elems(1);
    ASSERT_TRUE(rig.adjust(9));
    ASSERT_EQ(q.sizing().largest, 16);
    EXPECT_EQ(q.sizing().subBlock, c.sub);
    EXPECT_EQ(q.delayunit()->rec.offset, -(c.dry + c.sub));
  }
}

// Every set-up player takes the instance's player option and its element's
// three bus values (begin, end, add-mid); the crossfade partner on the last
// unit takes none of element 0's.
TEST(OptAdjust, PlayerOptionAndBusValues) {
  const struct {
    const char* label;
    uint8_t option;
    int16_t bus[3];  // element 1's SYNCBEGIN, SYNCEND, SYNCADDMID
  } rows[] = {
      {"no option, no bus", 0, {-1, -1, -1}},
      {"option, bus 2..5 add-mid 1", 1, {2, 5, 1}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    OptRig rig;
    CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER>");
    rig.elems(2);
    for (uint32_t j = 0; j < q.program()->elems.count(); ++j) {
      CoreElem& e = *q.program()->elems.at(j);
      e.syncbegin = static_cast<int16_t>(j == 1 ? r.bus[0] : 7);
      e.syncend = static_cast<int16_t>(j == 1 ? r.bus[1] : 8);
      e.syncaddmid = static_cast<int16_t>(j == 1 ? r.bus[2] : 0);
    }
    q.program()->smooth = 0;
    PrcsHooks::playeropt(q, r.option);
    ASSERT_TRUE(rig.adjust(9));
    const struct {
      int16_t unit;
      int16_t bus[3];
    } want[] = {{0, {7, 8, 0}}, {1, {r.bus[0], r.bus[1], r.bus[2]}}, {rig.last(), {-1, -1, -1}}};
    for (const auto& w : want) {
      SCOPED_TRACE("unit " + std::to_string(w.unit));
      CoreKply* k = q.kernelunits()[static_cast<std::size_t>(w.unit)].player();
      ASSERT_NE(k, nullptr);
      EXPECT_EQ(k->ws().force, r.option);
      EXPECT_EQ(k->kd().bus0, w.bus[0]);
      EXPECT_EQ(k->kd().bus1, w.bus[1]);
      EXPECT_EQ(k->kd().busSpec, w.bus[2]);
    }
  }
}

// A unit whose player cannot be set up fails the adjustment; the others are
// still set up.
TEST(OptAdjust, FailedUnit) {
  OptRig rig;
  CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  rig.elems(2);
  q.program()->elems.at(0)->iVirn3blockdim = 1024;  // above the DSP buffer
  EXPECT_FALSE(rig.adjust(9));
  EXPECT_EQ(q.sizing().largest, 16);
  EXPECT_EQ(q.kernelunits()[1].player()->slot(), 9);
}

namespace {

// Script: a clock whose readings around the i-th timed slot differ by
// deltas[i].
struct Script {
  static inline std::vector<int64_t> deltas;
  static inline int64_t now = 0;
  static inline int calls = 0;
  static int64_t clock() {
    if (calls++ % 2 == 1) now += deltas[static_cast<std::size_t>((calls - 1) / 2) % deltas.size()];
    return now;
  }
  static void set(std::vector<int64_t> d) {
    deltas = std::move(d);
    now = 1000;
    calls = 0;
  }
};

int32_t quiet(double*, double*, double* outL, double* outR, const double*, const double*, double*, double*, int32_t,
              int32_t, void*) {
  *outL = *outR = 0.0;
  return 0;
}

// fakes: unit 0's slots 1-5 process nothing and pass their test; `block`
// marks slots as block slots, `huge` gives slots a block above the DSP
// buffer.
void fakes(CorePrcs& q, std::vector<int> block = {}, std::vector<int> huge = {}) {
  q.lckpd();
  q.plset(0, 3, 1, 1, 1, 1, 1, -1, -1, -1);
  q.ulkpd();
  for (int s = 1; s <= 5; ++s) {
    auto& r = const_cast<CoreKslt&>(q.kernelunits()[0].player()->table()[s]);
    r.process = &quiet;
    r.test = nullptr;
    r.blockKind = std::count(block.begin(), block.end(), s) ? 1 : 0;
    if (std::count(huge.begin(), huge.end(), s)) r.block = 100000;
  }
}

std::vector<std::string> tested(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& l : lines)
    if (l.find("testing optimization") != std::string::npos || l.find("diagnostic") != std::string::npos)
      out.push_back(l);
  return out;
}

}  // namespace

TEST(OptDiagnostic, PicksFastest) {
  struct Case {
    const char* label;
    std::vector<int> block, huge;
    std::vector<int64_t> deltas;  // per timed slot, in order
    int16_t best;
    std::vector<int> timed;
    std::vector<int> logged;  // tried (the timed ones when empty)
  };
  const Case cases[] = {
      {"all five", {}, {}, {50, 30, 70, 10, 40}, 4, {1, 2, 3, 4, 5}, {}},
      {"first is fastest", {}, {}, {5, 30, 70, 10, 40}, 1, {1, 2, 3, 4, 5}, {}},
      {"a tie keeps the earlier", {}, {}, {20, 20, 30, 30, 30}, 1, {1, 2, 3, 4, 5}, {}},
      {"block slots are not timed", {4}, {}, {50, 30, 70, 40}, 2, {1, 2, 3, 5}, {}},
      {"a slot that cannot be set up is not timed", {}, {2}, {50, 70, 10, 40}, 4, {1, 3, 4, 5}, {1, 2, 3, 4, 5}},
      {"none usable", {1, 2, 3, 4, 5}, {}, {1}, 0, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER><OTIMED>9</OTIMED>");
    fakes(q, c.block, c.huge);
    Script::set(c.deltas);
    PrcsHooks::diagclock(q, &Script::clock);
    LogCapture log(9);
    q.diagn();
    EXPECT_EQ(q.configuration().OTIMED, c.best);
    std::vector<std::string> want{">diagnostic starts<"};
    for (int s : c.logged.empty() ? c.timed : c.logged) want.push_back(">testing optimization " + std::to_string(s) + "<");
    want.emplace_back(">diagnostic ends<");
    EXPECT_EQ(tested(log.lines()), want);
    EXPECT_EQ(Script::calls, 2 * static_cast<int>(c.timed.size()));
  }
}

// The test signal's length: LTIMED at the sample rate, up to a power of two.
TEST(OptDiagnostic, SignalLength) {
  struct Case {
    const char* label;
    int32_t us;
    int32_t c;
  };
  const Case cases[] = {
      {"10000 us at 48 kHz", 10000, 512},
      {"1000 us at 48 kHz", 1000, 64},
      {"30 us at 48 kHz: 1 becomes 2", 30, 2},
      {"10 us at 48 kHz: 0", 10, 0},
      {"LTIMED 0", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    AudioRig rig;
    // The configuration text "0" is its missing value; "0.0" is a zero.
    CorePrcs& q =
        rig.open("<DSPBUFFER>512</DSPBUFFER><LTIMED>" + (c.us == 0 ? std::string("0.0") : std::to_string(c.us)) + "</LTIMED>");
    ASSERT_EQ(q.currentrate(), 48000);
    ASSERT_EQ(q.configuration().LTIMED, c.us);
    fakes(q);
    Script::set({3, 2, 1, 4, 5});
    PrcsHooks::diagclock(q, &Script::clock);
    q.diagn();
    // Without a signal nothing is timed and no slot wins.
    EXPECT_EQ(q.configuration().OTIMED, c.c > 0 ? 3 : 0);
    // The last slot timed kept its set-up with the signal's length.
    EXPECT_EQ(q.kernelunits()[0].player()->shortLen(), c.c > 0 ? c.c : 1);
  }
}

// The real slots on a real clock: some direct slot wins and unit 0 keeps a
// player.
TEST(OptDiagnostic, RealSlots) {
  AudioRig rig;
  CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER>");
  q.diagn();
  EXPECT_GE(q.configuration().OTIMED, 1);
  EXPECT_LE(q.configuration().OTIMED, 5);
  ASSERT_NE(q.kernelunits()[0].player(), nullptr);
}

// The settings that run the adjustment again: the optimisation type (below 1:
// the configured one) and, under zero latency, the host buffer.
TEST(OptAdjust, Settings) {
  struct Case {
    const char* label;
    int16_t value;
    int16_t otimed;
  };
  const Case cases[] = {{"slot 9", 9, 9}, {"0 keeps OTIMED", 0, 10}, {"-4 keeps OTIMED", -4, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OptRig rig;
    CorePrcs& q = rig.open("<DSPBUFFER>512</DSPBUFFER><OTIMED>10</OTIMED>");
    rig.elems(1);
    q.setbh(prcscode::i16::kOtimed, c.value, nullptr);
    EXPECT_EQ(q.configuration().OTIMED, c.otimed);
    ASSERT_NE(q.kernelunits()[0].player(), nullptr);
    EXPECT_EQ(q.kernelunits()[0].player()->slot(), c.otimed);
    EXPECT_EQ(q.sizing().largest, 16);
  }
  for (int zl = 0; zl < 2; ++zl) {
    SCOPED_TRACE(zl ? "zero latency" : "latency");
    OptRig rig;
    rig.open(std::string("<DSPBUFFER>512</DSPBUFFER><OTIMED>9</OTIMED><HOSTBUFFER>64</HOSTBUFFER>") +
                 (zl ? "<ZEROLATENCY>1</ZEROLATENCY>" : ""),
             true);
    CorePrcs& q = *rig.p;
    rig.elems(1);
    ASSERT_TRUE(rig.adjust(9));
    ASSERT_EQ(q.sizing().subBlock, 16);
    q.setbi(prcscode::int_::kHostBuffer, 8, nullptr);
    EXPECT_EQ(q.sizing().subBlock, zl ? 8 : 16);
  }
}
