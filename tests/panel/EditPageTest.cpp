// The edit pages of the display on a scripted engine and on the real one:
// entering, redrawing and leaving a page writes nothing; what each field the
// user changes writes on the global, LFO and function pages (codes, selectors,
// conversions, the names written in place of the names shown); the values
// they show; the page-index buttons; their screens; and, over the demo
// library, a pad dragged on the panel reaching the engine and a tour of the
// edit pages leaving the engine's state as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/Levels.h"
#include "engine/core/PrcsCodes.h"
#include "engine/modulation/CoreShlb.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"

namespace {

// Names of the display's lists by index, as the engine knows them.
constexpr int kSrcMix1 = 19;      // "MIX1"
constexpr int kSrcLfo3 = 3;       // "LFO3"
constexpr int kSrcRateLfo1 = 60;  // shown "RTELFO1", named "RATELFO1"
constexpr int kSrcFun1 = 5;       // "FUN1"
constexpr int kSrcEvf1 = 30;      // "EVF1"
constexpr int kOpDbInv = 54;      // an operator whose shown name differs from its name

std::string opname(int i, bool shown) {
  CoreShlb lib;
  const CoreNent& e = *lib.entry(1, static_cast<uint32_t>(i));
  return shown ? e.sname.text() : e.name.text();
}

// GlRig: EdRig with the values of the global, LFO and function pages, among
// them those an entry that wrote its views back would have changed: a
// 250 ms rate with RATE S on, a dry level of 0, an unlisted source, a
// smoothing query that answers false and a sample rate of 0. The engine
// keeps the LFO rates written through 98 and 99 for 96 and 97 to read back,
// through an optional correction of the minimum.
struct GlRig : EdRig {
  std::map<std::pair<int32_t, int32_t>, double> rates;  // (96 or 97, LFO) -> rate
  std::function<double(int32_t lfo, double)> minfix;    // the engine's correction of a minimum

  GlRig() {
    more = [this](const FakeCall& c, double& v) {
      if (c.op == FakeOp::setbd && (c.code == 98 || c.code == 99))
        rates[{c.code - 2, c.index}] = c.code == 98 && minfix ? minfix(c.index, c.value) : c.value;
      if (c.op != FakeOp::getbd || (c.code != 96 && c.code != 97)) return false;
      auto it = rates.find({c.code, c.index});
      if (it == rates.end()) return false;
      v = it->second;
      return true;
    };
    using O = FakeOp;
    // Global page.
    f.answer(O::getbd, 0, {0.5});
    f.answer(O::getbd, 1, {2.0});
    f.answer(O::getbl, 10, {250000});
    f.answer(O::getbb, 11, {1});
    f.answer(O::getbb, 57, {0});
    f.answer(O::getbd, 14, {3});
    f.answer(O::getbb, 14, {0});
    f.answer(O::getbd, 8, {0.25});
    f.text(9, "NO SUCH SOURCE");
    f.answer(O::getbd, 19, {10000});
    f.answer(O::getbl, 7, {1500});
    f.answer(O::getbd, 12, {0});
    f.text(13, " lfo2 ");
    f.text(39, "mix3");
    for (int k = 0; k < 8; ++k) {
      f.answer(O::getbb, 192, {double(k % 2)}, k);
      f.answer(O::getbd, 193, {(k + 1) / 9.0}, k);
    }
    f.answer(O::getbi, 44, {0});
    f.answer(O::getbi, 67, {7});
    // LFO page.
    f.answer(O::getbd, 94, {0.01});
    f.answer(O::getbd, 95, {20});
    const double qs[] = {3, -1, 64, 5};
    const char* shapes[] = {"+Sine", "rise s", "NO SHAPE", "Ramp"};
    for (int n = 0; n < 4; ++n) {
      rates[{96, n}] = 0.5 + n;
      rates[{97, n}] = 4 + n;
      f.answer(O::getbd, 92, {qs[n]}, n);
      f.text(89, n == 1 ? "evf1" : "LFO" + std::to_string(n + 1), n);
      f.text(90, shapes[n], n);
      f.answer(O::getbd, 93, {45.0 * n}, n);
      f.text(91, "MIX" + std::to_string(n + 1), n);
    }
    // Function page: A of 0 and B of 1 constants, the rest sources.
    for (int k = 0; k < 8; ++k) {
      f.answer(O::getbb, 108, {k == 0 ? 1.0 : 0.0}, k);
      f.answer(O::getbb, 109, {k == 1 ? 1.0 : 0.0}, k);
      f.text(110, k == 3 ? "EVF2" : "LFO1", k);
      f.text(111, k == 3 ? "LFO4" : "ENV1", k);
      f.text(103, k == 3 ? opname(kOpDbInv, false) : "a+b", k);
    }
    f.answer(O::getbd, 106, {0.0}, 0);
    f.answer(O::getbd, 107, {-1.0}, 1);
  }

};

// ------------------------------------------------------------- all pages

TEST(DsifEditPages, EnteringRedrawingAndLeavingWriteNothing) {
  // Each edit page in turn, twice round: entered, ticked, redrawn, left for
  // the next. Nothing is written, no apply command sent and the smoothing is
  // never asked, although the values are those that a write-back would
  // change (a capped rate, a dry level of 0, an unlisted source).
  struct Page {
    int16_t state;
    const char* title;
  } pages[] = {
      {CoreDsif::dsLFOS, "  EditMode: LFOs"},
      {CoreDsif::dsGLOB, "  EditMode: Global"},
      {CoreDsif::dsFUNS, "  EditMode: FUNs"},
      {CoreDsif::dsEVFS, "  EditMode: EVFs"},
      {CoreDsif::dsENVS, "  EditMode: ENVs"},
      {CoreDsif::dsDYNS, "  EditMode: DYNs"},
  };
  GlRig r;
  r.show(pages[0].state);
  for (int pass = 0; pass < 2; ++pass) {
    for (const Page& p : pages) {
      SCOPED_TRACE(p.title);
      r.d->setpend(p.state);
      r.tick();
      r.tick();
      r.d->redraw = true;
      r.tick();
      r.tick();
      const std::string title = p.title;
      EXPECT_EQ(rowtext(*r.d->screen(), 0, 0, static_cast<int>(title.size())), title);
      EXPECT_EQ(edjoin(r.sets()), "");
      EXPECT_EQ(r.f.count(FakeOp::getbb, 14), 0) << "no smoothing query";
      EXPECT_EQ(r.d->pending(), p.state);
      r.f.clear();
    }
  }
}

TEST(DsifEditPages, ShownValues) {
  // What the views show on entry: decibels floored at -192.64, the rate
  // capped at 200 ms, sources and shapes found trimmed and in any case (an
  // unlisted one shows the first entry), the Q option nearest the engine's
  // number (the first of two equally near), a source's display name and an
  // operator's short name.
  struct Case {
    int16_t state, view;
    std::string shown;
  } cases[] = {
      {CoreDsif::dsGLOB, 0, "-6.0206"},
      {CoreDsif::dsGLOB, 1, "6.0206"},
      {CoreDsif::dsGLOB, 2, "200"},
      {CoreDsif::dsGLOB, 3, "ON "},
      {CoreDsif::dsGLOB, 4, "CUBIC"},
      {CoreDsif::dsGLOB, 5, "25"},
      {CoreDsif::dsGLOB, 6, "OFF"},
      {CoreDsif::dsGLOB, 7, "1.5"},
      {CoreDsif::dsGLOB, 8, "-192.64"},
      {CoreDsif::dsGLOB, 9, "LFO2"},
      {CoreDsif::dsGLOB, 12, "OFF"},
      {CoreDsif::dsGLOB, 13, "ON "},
      {CoreDsif::dsGLOB, 20, "-0.333333"},
      {CoreDsif::dsGLOB, 26, "MIX3"},
      {CoreDsif::dsLFOS, 0, "0.5"},
      {CoreDsif::dsLFOS, 1, "4"},
      {CoreDsif::dsLFOS, 2, "2"},
      {CoreDsif::dsLFOS, 9, "-1"},
      {CoreDsif::dsLFOS, 16, "64"},
      {CoreDsif::dsLFOS, 23, "4"},
      {CoreDsif::dsLFOS, 3, "LFO1"},
      {CoreDsif::dsLFOS, 10, "EVF1"},
      {CoreDsif::dsLFOS, 4, "+Sine"},
      {CoreDsif::dsLFOS, 11, "Rise S"},
      {CoreDsif::dsLFOS, 18, "Sine"},
      {CoreDsif::dsLFOS, 19, "90"},
      {CoreDsif::dsLFOS, 20, "MIX3"},
      {CoreDsif::dsFUNS, 0, "0"},
      {CoreDsif::dsFUNS, 1, "ENV1"},
      {CoreDsif::dsFUNS, 4, "-1"},
      {CoreDsif::dsFUNS, 9, "EVF2"},
      {CoreDsif::dsFUNS, 11, opname(kOpDbInv, true)},
      {CoreDsif::dsFUNS, 2, "a+b"},
  };
  for (int16_t state : {CoreDsif::dsGLOB, CoreDsif::dsLFOS, CoreDsif::dsFUNS}) {
    GlRig r;
    r.show(state);
    for (const Case& c : cases) {
      if (c.state != state) continue;
      SCOPED_TRACE(std::to_string(state) + " view " + std::to_string(c.view));
      EXPECT_EQ(r.shown(c.view), c.shown);
    }
  }
}

TEST(DsifEditPages, Screens) {
  struct Case {
    int16_t state;
    const char* file;
  } cases[] = {
      {CoreDsif::dsGLOB, "edit_glob.txt"},
      {CoreDsif::dsLFOS, "edit_lfos.txt"},
      {CoreDsif::dsFUNS, "edit_funs.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    GlRig r;
    r.show(c.state);
    r.tick();
    golden(TALVON_PANEL_GOLDEN_DIR, c.file, screendump(*r.d->screen()));
  }
}

TEST(DsifEditPages, ExitAndPageIndex) {
  // EXIT leads to the program page.
  {
    GlRig r;
    r.show(CoreDsif::dsGLOB);
    r.queue->push(panelclick(53, 0));
    r.tick();
    EXPECT_EQ(r.d->pending(), CoreDsif::dsPROG);
  }
  // The page-index buttons move the index by one within 0..max; a change
  // asks for a redraw; the index plus one is shown at 53, 1.
  struct Case {
    int16_t start, max, col, to;
    const char* shown;
  } cases[] = {
      {0, 15, 51, 0, "1 "},    // "<<" at the first
      {3, 15, 50, 2, "3 "},    // "<<"
      {0, 15, 56, 1, "2 "},    // ">>"
      {14, 15, 55, 15, "16"},  // ">>" to the last
      {15, 15, 56, 15, "16"},  // ">>" at the last
      {1, 1, 55, 1, "2 "},     // ">>" at the last of two
      {5, 15, 53, 5, "6 "},    // between the buttons
  };
  GlRig r;
  r.show(CoreDsif::dsGLOB);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + " col " + std::to_string(c.col));
    r.d->redraw = false;
    r.d->clickx = c.col;
    r.d->clicky = 1;
    int16_t index = c.start;
    EXPECT_EQ(r.d->edindex(index, c.max), c.to != c.start);
    EXPECT_EQ(index, c.to);
    EXPECT_EQ(r.d->redraw, c.to != c.start);
    EXPECT_EQ(rowtext(*r.d->screen(), 53, 1, 2), c.shown);
  }
}

// ------------------------------------------------------------ global page

TEST(DsifGlobPage, ChangedFieldsWrite) {
  struct Case {
    const char* label;
    int16_t view;
    bool option;  // choose option `arg`, else move to position `arg`
    double arg;
    std::function<void(GlRig&)> prep;
    EdWrites writes;
  } cases[] = {
      {"PAD IN +6 dB", 0, false, 0.575, nullptr, {"setbd 0{-1}=1.99526"}},
      {"PAD OUT -20 dB", 1, false, 0.25, nullptr, {"setbd 1{-1}=0.1"}},
      {"RATE with RATE S on", 2, false, 0.5, nullptr, {"setbl 10{-1}=100125"}},
      {"RATE with RATE S off", 2, false, 0.5,
       [](GlRig& r) {
         r.f.answer(FakeOp::getbb, 11, {0});
         r.f.answer(FakeOp::getbl, 10, {12500});
       },
       {}},
      {"RATE S on: the rate shown, in microseconds", 3, true, 1,
       [](GlRig& r) {
         r.f.answer(FakeOp::getbb, 11, {0});
         r.f.answer(FakeOp::getbl, 10, {12500});
       },
       {"setbb 11{-1}=1", "setbl 10{-1}=12500"}},
      {"RATE S off", 3, true, 0, nullptr, {"setbb 11{-1}=0"}},
      {"RATE down to 0.046 ms with bool 57", 2, false, 0.0, [](GlRig& r) { r.f.answer(FakeOp::getbb, 57, {1}); },
       {"setbl 10{-1}=46"}},
      {"FEEDBK 40 %", 5, false, 0.4, nullptr, {"setbd 8{-1}=0.4"}},
      {"FEEDBK SC", 6, true, kSrcLfo3, nullptr, {"setbs 9{-1}=LFO3"}},
      {"AHEAD 1.5 to 2.5 ms: a move of exactly one", 7, false, 0.25, nullptr, {"setbl 7{-1}=2500"}},
      {"AHEAD 0.36 ms is 360 us (0.36 * 1000 falls just below)", 7, false, 0.036, nullptr, {"setbl 7{-1}=360"}},
      {"DRY -96.25 dB", 8, false, 0.5, nullptr, {"setbd 12{-1}=1.53993e-05"}},
      {"DRY SC: the name, not the display name", 9, true, kSrcRateLfo1, nullptr, {"setbs 13{-1}=RATELFO1"}},
      {"MIX3 value, switch OFF", 20, false, 0.75, nullptr, {"setbd 189{2}=0.5"}},
      {"MIX3 value, switch ON", 20, false, 0.75, [](GlRig& r) { r.f.answer(FakeOp::getbb, 192, {1}, 2); },
       {"setbd 191{2}=0.5"}},
      {"MIX3 switched ON", 12, true, 1, nullptr, {"setbd 191{2}=-0.333333"}},
      {"MIX4 switched OFF", 13, true, 0, nullptr, {"setbd 189{3}=-0.111111"}},
      {"AHEAD SC", 26, true, kSrcMix1, nullptr, {"setbs 39{-1}=MIX1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GlRig r;
    if (c.prep) c.prep(r);
    r.show(CoreDsif::dsGLOB);
    if (c.option)
      r.choose(c.view, static_cast<int>(c.arg));
    else
      r.move(c.view, c.arg);
    EXPECT_EQ(edjoin(r.sets()), edjoin(c.writes));
    // Written once: the next ticks write nothing.
    r.f.clear();
    r.tick();
    r.tick();
    EXPECT_EQ(edjoin(r.sets()), "");
  }
}

TEST(DsifGlobPage, RateFollowsTheEngine) {
  // With RATE S off the rate view is back at the engine's rate on the tick
  // it was moved; with RATE S on at the rate the engine took.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    GlRig r;
    r.f.answer(FakeOp::getbb, 11, {on ? 1.0 : 0.0});
    r.f.answer(FakeOp::getbl, 10, {12500});
    r.show(CoreDsif::dsGLOB);
    r.move(2, 0.5);
    EXPECT_NEAR(r.view(2).getvl(), 12.5, 1e-9);
  }
}

TEST(DsifGlobPage, SmoothingChoiceReloadsWhenItCannotTakeEffect) {
  struct Case {
    int index;       // SMOOTH option chosen
    bool answer;     // bool 14's answer
    EdWrites writes;   // besides the query
    int16_t next;
  } cases[] = {
      {0, false,
       {"setbv 225{-1}", "setbs 223{-1}=LOADED", "setbs 224{-1}=LOADED:", "setbs 223{-1}=LOADING",
        "setbs 224{-1}=LOADING:", "setbs 223{-1}=NEWPROGRAM", "setbs 224{-1}=7", "setbs 223{-1}=ACTION",
        "setbs 224{-1}=GLOB", "setbs 223{-1}=NEXTSTEP", "setbs 224{-1}=READPROGRAM"},
       CoreDsif::dsBTCH},
      {5, true, {}, CoreDsif::dsGLOB},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    GlRig r;
    r.f.answer(FakeOp::getbb, 14, {c.answer ? 1.0 : 0.0});
    r.show(CoreDsif::dsGLOB);
    r.choose(4, c.index);
    const auto asked = r.f.calls(FakeOp::getbb, 14);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].index, c.index - 1);
    EXPECT_EQ(asked[0].sub, -1);
    EXPECT_EQ(edjoin(r.sets()), edjoin(c.writes));
    EXPECT_EQ(r.d->pending(), c.next);
  }
}

// --------------------------------------------------------------- LFO page

TEST(DsifLfoPage, ChangedFieldsWriteAtTheirLfo) {
  // Fields of LFO 3 (index 2): the rate source is written with 100 (read
  // with 89), the Q as the chosen option's number, shapes and sources by
  // name.
  struct Case {
    const char* label;
    int16_t field;
    bool option;
    double arg;
    EdWrites writes;
  } cases[] = {
      {"minimum rate", 0, false, 0.25, {"setbd 98{2}=5.0075"}},
      {"maximum rate", 1, false, 0.5, {"setbd 99{2}=10.005"}},
      {"Q 8", 2, true, 4, {"setbd 92{2}=8"}},
      {"Q -1", 2, true, 0, {"setbd 92{2}=-1"}},
      {"rate source", 3, true, kSrcEvf1, {"setbs 100{2}=EVF1"}},
      {"shape", 4, true, 6, {"setbs 90{2}=Rise S"}},
      {"phase", 5, false, 0.5, {"setbd 93{2}=180"}},
      {"phase source", 6, true, kSrcRateLfo1, {"setbs 91{2}=RATELFO1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GlRig r;
    r.show(CoreDsif::dsLFOS);
    const auto v = static_cast<int16_t>(14 + c.field);
    if (c.option)
      r.choose(v, static_cast<int>(c.arg));
    else
      r.move(v, c.arg);
    EXPECT_EQ(edjoin(r.sets()), edjoin(c.writes));
    r.f.clear();
    r.tick();
    r.tick();
    EXPECT_EQ(edjoin(r.sets()), "");
  }
}

TEST(DsifLfoPage, ACorrectedMinimumIsShownAndWrittenOnceMore) {
  // The engine keeps a minimum no higher than its maximum (4 for LFO 1).
  GlRig r;
  r.minfix = [&r](int32_t lfo, double v) { return std::min(v, r.rates[{97, lfo}]); };
  r.show(CoreDsif::dsLFOS);
  r.move(0, 0.5);
  EXPECT_EQ(edjoin(r.sets()), edjoin({"setbd 98{0}=10.005"}));
  EXPECT_NEAR(r.view(0).getvl(), 4.0, 1e-9) << "shown at once";
  r.f.clear();
  r.tick();
  EXPECT_EQ(edjoin(r.sets()), edjoin({"setbd 98{0}=4"}));
  r.f.clear();
  r.tick();
  r.tick();
  EXPECT_EQ(edjoin(r.sets()), "");
}

// ---------------------------------------------------------- function page

TEST(DsifFunPage, AChangeWritesTheWholeFunction) {
  // Both operands as texts (a "%G" number or a source name) and the
  // operator's full name, at the function's index.
  const std::string op = opname(kOpDbInv, false);
  struct Case {
    const char* label;
    int16_t view;
    int how;  // 0: choose option arg, 1: move the number to arg, 2: move the option part to arg
    double arg;
    EdWrites writes;
  } cases[] = {
      {"B of function 4 to a source", 10, 0, kSrcFun1,
       {"setbs 104{3}=EVF2", "setbs 105{3}=FUN1", "setbs 103{3}=" + op}},
      {"operator of function 4", 11, 0, 9, {"setbs 104{3}=EVF2", "setbs 105{3}=LFO4", "setbs 103{3}=a*b"}},
      {"constant B of function 2", 4, 1, 0.625, {"setbs 104{1}=LFO1", "setbs 105{1}=0.25", "setbs 103{1}=a+b"}},
      {"constant A of function 1 to a source", 0, 2, (kSrcMix1 + 0.5) / 155,
       {"setbs 104{0}=MIX1", "setbs 105{0}=ENV1", "setbs 103{0}=a+b"}},
      {"source A of function 3 to a constant", 6, 1, 0.75,
       {"setbs 104{2}=0.5", "setbs 105{2}=ENV1", "setbs 103{2}=a+b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    GlRig r;
    r.show(CoreDsif::dsFUNS);
    ASSERT_EQ(r.d->sources().size(), 155u);
    if (c.how == 0)
      r.choose(c.view, static_cast<int>(c.arg));
    else
      r.move(c.view, c.arg, c.how == 1);
    EXPECT_EQ(edjoin(r.sets()), edjoin(c.writes));
    r.f.clear();
    r.tick();
    r.tick();
    EXPECT_EQ(edjoin(r.sets()), "");
  }
}

TEST(DsifFunPage, ConstantReadouts) {
  // A constant's level in decibels beside it; a blank for a source, also
  // once the engine reports the operand is no longer a constant.
  GlRig r;
  r.show(CoreDsif::dsFUNS);
  EXPECT_EQ(rowtext(*r.d->screen(), 13, 2, 8), "(-6.0)  ");
  EXPECT_EQ(rowtext(*r.d->screen(), 31, 3, 8), "(-192.6)");
  EXPECT_EQ(rowtext(*r.d->screen(), 13, 3, 8), "        ");
  EXPECT_EQ(rowtext(*r.d->screen(), 31, 2, 8), "        ");
  r.f.answer(FakeOp::getbb, 108, {0}, 0);
  r.tick();
  EXPECT_EQ(rowtext(*r.d->screen(), 13, 2, 8), "        ");
}

// ------------------------------------------------- end to end, real engine

TEST(DsifEditPages, DemoLibraryPadDraggedOnThePanel) {
  EdLive live;
  live.start();
  CoreEnln& e = *live.d->link();
  e.setbd(0, dbtolin(-3.0), nullptr);
  live.d->setpend(CoreDsif::dsGLOB);
  live.tick();
  live.tick();
  ASSERT_NEAR(live.d->views()->view(0)->getvl(), -3.0, 1e-9);
  // A click on PAD IN with the pointer held, a drag of 10 units upwards
  // (9.6 dB over the 80 dB range), the release.
  pointer(live.msgs, 100, 200, true);
  live.queue->push(panelclick(12, 1));
  live.tick();
  pointer(live.msgs, 100, 190, true);
  live.tick();
  pointer(live.msgs, 100, 190, false);
  live.tick();
  live.tick();
  EXPECT_NEAR(lintodb(e.getbd(0, nullptr)), 6.6, 1e-6);
}

// Wheel steps on the panel move the control the editor last touched (32-bit
// set 83) on the engine: the steps of one tick are summed and the control
// moves by their square times its step, up or down, held to 0..1.
TEST(DsifEditPages, DemoLibraryWheelStepsTheTouchedControl) {
  EdLive live;
  live.start();
  CoreEnln& e = *live.d->link();
  CoreCidx gain{8, 0};
  e.setbd(prcscode::dbl::kCtlNorm, 0.5, &gain);
  e.setbl(prcscode::i32::kTouchedControl, 8, nullptr);
  ASSERT_NEAR(e.getbd(prcscode::dbl::kCtlNorm, &gain), 0.5, 1e-12);
  const struct {
    std::vector<int32_t> steps;
    double want;
  } ticks[] = {
      {{1, 1}, 0.5 + 4.0 / 128.0},
      {{-3}, 0.5 + 4.0 / 128.0 - 9.0 / 128.0},
      {{100}, 1.0},
  };
  for (const auto& t : ticks) {
    for (int32_t s : t.steps) live.queue->push(CoreEvrc::wheel(s));
    live.tick();
    EXPECT_NEAR(e.getbd(prcscode::dbl::kCtlNorm, &gain), t.want, 1e-12);
  }
}

TEST(DsifEditPages, DemoLibraryTourOfTheEditPagesKeepsTheState) {
  // The edit states that exist, each entered, ticked, redrawn and left.
  const int16_t states[] = {CoreDsif::dsLFOS, CoreDsif::dsGLOB, CoreDsif::dsFUNS, CoreDsif::dsEVFS,
                            CoreDsif::dsENVS, CoreDsif::dsDYNS, CoreDsif::dsPRMS, CoreDsif::dsPARM};
  EdLive live;
  live.start();
  // The engine's first state document after the boot orders its parts
  // differently from every later one: the comparison starts from a later one.
  live.chunk();
  const std::vector<uint8_t> before = live.chunk();
  ASSERT_FALSE(before.empty());
  for (int16_t s : states) {
    SCOPED_TRACE(s);
    live.d->setpend(s);
    live.tick();
    live.tick();
    live.d->redraw = true;
    live.tick();
    live.tick();
    EXPECT_EQ(live.d->state(), s);
  }
  live.d->setpend(CoreDsif::dsPROG);
  live.tick();
  live.tick();
  const std::vector<uint8_t> after = live.chunk();
  EXPECT_EQ(std::string(after.begin(), after.end()), std::string(before.begin(), before.end()));
}

}  // namespace
