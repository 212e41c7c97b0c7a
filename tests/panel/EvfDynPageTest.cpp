// The envelope-follower, envelope and dynamics edit pages of the display on
// a scripted engine: the time conversions between samples and
// microseconds, that entering a page or moving to another source writes
// nothing, each page's group of writes in its order with its selectors and
// apply command, the follower's minimum/maximum correction, the page
// index's limits, the option fields' edge values, and the drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TreePath.h"

namespace {

// EvRig: the edit pages' rig at 48 kHz (unless a test says otherwise),
// with the values of the follower, envelope and dynamics pages and their
// writes as text with the selectors' sub-indices.
struct EvRig : EdRig {
  EvRig() { f.answer(FakeOp::getbi, 44, {48000}); }
  // press: a click at (col, row) taken by the next tick.
  void press(int32_t col, int32_t row) {
    queue->push(panelclick(col, row));
    tick();
  }
  std::string writes() { return edjoin(sets(true)); }
  // follower / envelope / dynamics: engine values of each page, every one
  // of them one an entry that wrote its views back would have sent.
  void follower() {
    f.answer(FakeOp::getbh, 112, {3});
    f.answer(FakeOp::getbd, 113, {0.25});
    f.answer(FakeOp::getbl, 114, {480});
    f.answer(FakeOp::getbl, 115, {4800});
    f.text(116, " " + lower(2) + " ");
    f.answer(FakeOp::getbl, 117, {441});
    f.answer(FakeOp::getbl, 118, {96000});
    f.text(119, name(3));
    f.text(252, "NO SUCH SOURCE");
    f.text(253, name(1));
    f.answer(FakeOp::getbd, 259, {1000});
    f.answer(FakeOp::getbi, 260, {6});
    f.text(261, name(4));
  }
  void envelope() {
    f.text(139, name(1));
    f.text(140, lower(2));
    for (int s = 0; s < 4; ++s) {
      f.answer(FakeOp::getbd, 134, {s == 0 ? -0.5 : 0.25 * s}, FakeEngine::kAny, s);
      f.answer(FakeOp::getbl, 137, {480.0 * (s + 1)}, FakeEngine::kAny, s);
      f.answer(FakeOp::getbh, 138, {s == 3 ? 12.0 : s + 1.0}, FakeEngine::kAny, s);
    }
    f.answer(FakeOp::getbd, 135, {0.5});
    f.text(141, name(3));
    f.answer(FakeOp::getbd, 136, {0.75});
    f.text(142, "unlisted");
  }
  void dynamics() {
    for (int c = 0; c < 2; ++c) {
      f.text(126, name(1 + c), c);
      f.answer(FakeOp::getbh, 129, {static_cast<double>(c)}, c);
      f.text(127, lower(3), c);
      f.text(128, "nowhere", c);
      f.answer(FakeOp::getbh, 130, {4.0 + c}, c);
      f.answer(FakeOp::getbd, 131, {12.5 + c}, c);
      f.answer(FakeOp::getbd, 132, {3.0 + c}, c);
    }
  }
  // filled: the display showing `state` drawn again over the values of all
  // three pages, with two ticks (the writes left in the log).
  void filled(int16_t state) {
    show(state);
    follower();
    envelope();
    dynamics();
    d->redraw = true;
    tick();
    tick();
  }
  // at: the display showing source `index` of `state` (moved to with
  // ">>") over the follower's and envelope's values.
  void at(int16_t state, int index) {
    show(state);
    follower();
    envelope();
    for (int i = 0; i < index; ++i) press(55, 1);
    tick();
  }
  // name: source i as the engine names it; lower: the same in lower case.
  std::string name(std::size_t i) const { return d->sources().at(i).text(); }
  std::string lower(std::size_t i) const {
    std::string t = name(i);
    for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return t;
  }
};

TEST(EvfDynPage, TimeConversions) {
  // Samples to microseconds and back at the instance's rate; at a rate of
  // 0 or less both leave a count as it is. The product of microseconds and
  // rate overflows 32 bits at 5000 ms and 192 kHz.
  struct Case {
    double rate;
    int32_t samples;     // smpus argument
    double us;           // its result
    double back;         // ussmp argument
    int32_t backcount;   // its result
  } cases[] = {
      {48000, 480, 10000, 10000, 480},
      {192000, 960000, 5000000, 5000000, 960000},
      {44100, 441, 10000, 10000.9, 441},
      {48000, 1, 1000000.0 / 48000, 20.8, 0},
      {0, 480, 480, 480, 480},
      {-48000, 480, 480, 480, 480},
      {48000, -5, -5000000.0 / 48000, -5, -5},
      {48000, 0, 0, NAN, 0},
      {192000, 0, 0, 1e300, 412316860},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + std::to_string(c.samples));
    EvRig r;
    r.f.answer(FakeOp::getbi, 44, {c.rate});
    r.show(CoreDsif::dsDYNS);
    CoreDsif* d = r.d.get();
    EXPECT_DOUBLE_EQ(d->smpus(c.samples), c.us);
    EXPECT_EQ(d->ussmp(c.back), c.backcount);
  }
}

TEST(EvfDynPage, EntryAndIndexRedrawsWriteNothing) {
  // Values an entry that wrote its views back would send: an unlisted
  // source, a level that joins, a curve outside the list, times at a rate
  // of 0 (where a time turned back into samples became 0 before).
  for (int16_t state : {CoreDsif::dsEVFS, CoreDsif::dsENVS, CoreDsif::dsDYNS}) {
    SCOPED_TRACE(state);
    EvRig r;
    r.f.answer(FakeOp::getbi, 44, {0});
    r.filled(state);
    CoreDsif* d = r.d.get();
    if (state != CoreDsif::dsDYNS) {
      r.press(56, 1);  // ">>"
      d->update(false, false);
      EXPECT_EQ(state == CoreDsif::dsEVFS ? d->evfindex() : d->envindex(), 1);
      // The redraw read the next source.
      const auto reads = r.f.calls(state == CoreDsif::dsEVFS ? FakeOp::getbl : FakeOp::getbd,
                                   state == CoreDsif::dsEVFS ? 114 : 134);
      ASSERT_FALSE(reads.empty());
      EXPECT_EQ(reads.back().index, 1);
      r.press(50, 1);  // "<<"
      d->update(false, false);
    }
    // Leaving for another edit page and coming back draws it again.
    d->setpend(state == CoreDsif::dsDYNS ? CoreDsif::dsEVFS : CoreDsif::dsDYNS);
    d->update(false, false);
    d->setpend(state);
    d->update(false, false);
    d->update(false, false);
    EXPECT_EQ(r.writes(), "");
    EXPECT_EQ(d->state(), state);
  }
}

// evchange: view i of the display set to a step (`step`) or a value.
void evchange(CoreDsif& d, int16_t i, bool step, double arg) {
  CoreHndl<CorePvew> v = d.views()->view(i);
  ASSERT_TRUE(v.valid()) << i;
  if (step)
    v->setix(static_cast<int32_t>(arg));
  else
    v->setvl(arg);
}

TEST(EvfDynPage, FollowerGroup) {
  EvRig r;
  r.at(CoreDsif::dsEVFS, 2);
  CoreDsif* d = r.d.get();
  ASSERT_EQ(d->evfindex(), 2);
  const CoreScrn& s = *d->screen();
  EXPECT_EQ(rowtext(s, 53, 1, 2), "3 ");
  EXPECT_EQ(rowtext(s, 14, 3, 5), "10 ms") << "480 samples at 48 kHz";
  EXPECT_EQ(rowtext(s, 14, 6, 5), "10 ms") << "441 samples, 9.1875 ms, shown whole";
  EXPECT_EQ(rowtext(s, 26, 10, 1), "6") << "the order found by its text";
  r.f.clear();
  // A new detector type writes the whole group, the balance to its write
  // code, the times as the counts they were read as (441 samples are
  // 9.1875 ms and would come back as 440), sources by name (the unlisted
  // one as the first), then the apply command.
  evchange(*d, 0, true, 7);
  d->update(false, false);
  const std::string src1 = r.name(1), src2 = r.name(2), src3 = r.name(3), src4 = r.name(4), first = r.name(0);
  EXPECT_EQ(r.writes(), edjoin({"setbl 114{2,-1}=480", "setbl 115{2,-1}=4800", "setbs 116{2,-1}=" + src2,
                                "setbl 117{2,-1}=441", "setbl 118{2,-1}=96000", "setbs 119{2,-1}=" + src3,
                                "setbd 120{2,-1}=0.25", "setbh 112{2,-1}=7", "setbs 252{2,-1}=" + first,
                                "setbs 253{2,-1}=" + src1, "setbd 259{2,-1}=1000", "setbi 260{2,-1}=6",
                                "setbs 261{2,-1}=" + src4, "setbv 121{2,-1}"}));
  // Moved fields are converted: 5000 ms at 48 kHz, 50 %, order "8".
  r.f.clear();
  evchange(*d, 2, false, 5000);
  d->update(false, false);
  evchange(*d, 7, false, 50);
  d->update(false, false);
  evchange(*d, 11, true, 3);
  d->update(false, false);
  d->update(false, false);
  const auto times = r.f.calls(FakeOp::setbl, 115);
  const auto bal = r.f.calls(FakeOp::setbd, 120);
  const auto order = r.f.calls(FakeOp::setbi, 260);
  ASSERT_EQ(times.size(), 3u);
  EXPECT_EQ(times[0].value, 240000);
  ASSERT_EQ(bal.size(), 3u);
  EXPECT_DOUBLE_EQ(bal[1].value, 0.5);
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[2].value, 8);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 121), 3);
}

TEST(EvfDynPage, FollowerAsksUpToTheFirstChange) {
  // Two fields changed in one tick: the group is written on this tick and
  // again on the next, for the second one.
  EvRig r;
  r.show(CoreDsif::dsEVFS);
    CoreDsif* d = r.d.get();
  evchange(*d, 10, false, 200);
  evchange(*d, 12, true, 2);
  d->update(false, false);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 121), 1);
  d->update(false, false);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 121), 2);
  d->update(false, false);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 121), 2);
  const auto hp = r.f.calls(FakeOp::setbs, 261);
  ASSERT_EQ(hp.size(), 2u);
  EXPECT_EQ(hp[1].text, r.name(2));
}

TEST(EvfDynPage, FollowerMinimumAboveMaximum) {
  // Raising a minimum above its maximum writes both (the maximum as it
  // was), then, on the next tick, the maximum again equal to the minimum;
  // the tick after that writes nothing.
  struct Case {
    const char* label;
    int16_t minview;
    int32_t mincode, maxcode;
    double maxcount;  // the maximum as it was, samples
  } cases[] = {
      {"attack", 1, 114, 115, 4800},
      {"release", 4, 117, 118, 9600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EvRig r;
    r.f.answer(FakeOp::getbl, c.mincode, {480});
    r.f.answer(FakeOp::getbl, c.maxcode, {c.maxcount});
    r.show(CoreDsif::dsEVFS);
    CoreDsif* d = r.d.get();
    evchange(*d, c.minview, false, 500);
    d->update(false, false);
    auto mins = r.f.calls(FakeOp::setbl, c.mincode);
    auto maxs = r.f.calls(FakeOp::setbl, c.maxcode);
    ASSERT_EQ(mins.size(), 1u);
    ASSERT_EQ(maxs.size(), 1u);
    EXPECT_EQ(mins[0].value, 24000);
    EXPECT_EQ(maxs[0].value, c.maxcount);
    EXPECT_DOUBLE_EQ(d->views()->view(static_cast<int16_t>(c.minview + 1))->getvl(), 500);
    d->update(false, false);
    maxs = r.f.calls(FakeOp::setbl, c.maxcode);
    ASSERT_EQ(maxs.size(), 2u);
    EXPECT_EQ(maxs[1].value, 24000);
    d->update(false, false);
    EXPECT_EQ(r.f.count(FakeOp::setbv, 121), 2);
  }
}

TEST(EvfDynPage, PageIndexLimits) {
  // "<<" and ">>" stop at the first and last source; a move draws the page
  // again for the new source; the index is kept while another page shows.
  struct Case {
    int16_t state;
    int nexts;       // ">>" clicks first
    int32_t col;     // then this button
    int16_t index;   // the index after it
    const char* readout;
  } cases[] = {
      {CoreDsif::dsEVFS, 0, 50, 0, "1 "},  {CoreDsif::dsEVFS, 15, 55, 15, "16"}, {CoreDsif::dsEVFS, 3, 50, 2, "3 "},
      {CoreDsif::dsENVS, 0, 50, 0, "1 "},  {CoreDsif::dsENVS, 1, 55, 1, "2 "},   {CoreDsif::dsENVS, 1, 50, 0, "1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " after " + std::to_string(c.nexts));
    EvRig r;
    r.show(c.state);
    CoreDsif* d = r.d.get();
    for (int i = 0; i < c.nexts; ++i) r.press(55, 1);
    d->update(false, false);
    const int16_t before = c.state == CoreDsif::dsEVFS ? d->evfindex() : d->envindex();
    r.press(c.col, 1);
    const int16_t after = c.state == CoreDsif::dsEVFS ? d->evfindex() : d->envindex();
    EXPECT_EQ(after, c.index);
    EXPECT_EQ(d->redraw, after != before) << "a redraw only for a move";
    d->update(false, false);
    EXPECT_EQ(rowtext(*d->screen(), 53, 1, 2), c.readout);
    d->setpend(CoreDsif::dsDYNS);
    d->update(false, false);
    d->setpend(c.state);
    d->update(false, false);
    EXPECT_EQ(rowtext(*d->screen(), 53, 1, 2), c.readout);
  }
}

TEST(EvfDynPage, EnvelopeGroup) {
  EvRig r;
  r.at(CoreDsif::dsENVS, 1);
  CoreDsif* d = r.d.get();
  ASSERT_EQ(d->envindex(), 1);
  const CoreScrn& s = *d->screen();
  EXPECT_EQ(rowtext(s, 10, 4, 4), "JOIN") << "a start level below 0";
  EXPECT_EQ(rowtext(s, 40, 7, 7), "LINEAR ") << "curve 12";
  EXPECT_EQ(rowtext(s, 40, 4, 7), "CURVE 1");
  // Drawing reads the activation sources at sub-index -1, the other
  // envelope-wide fields at 3.
  for (const auto& [op, code, sub] : {std::tuple{FakeOp::getbs, 139, -1}, std::tuple{FakeOp::getbs, 140, -1},
                                      std::tuple{FakeOp::getbd, 135, 3}, std::tuple{FakeOp::getbs, 142, 3}}) {
    const auto reads = r.f.calls(op, code);
    ASSERT_FALSE(reads.empty()) << code;
    EXPECT_EQ(reads.back().index, 1) << code;
    EXPECT_EQ(reads.back().sub, sub) << code;
  }
  r.f.clear();
  // Two fields changed in one tick: every view is asked, so the group is
  // written once: level, time and curve of each stage, then the
  // envelope-wide fields and the apply command at sub-index 3. The joining
  // level is written as -1, curve 12 as the "LINEAR" it showed.
  evchange(*d, 16, true, 9);
  evchange(*d, 12, false, 0.5);
  d->update(false, false);
  d->update(false, false);
  const std::string a1 = r.name(1), a2 = r.name(2), a3 = r.name(3), first = r.name(0);
  EXPECT_EQ(r.writes(), edjoin({"setbd 134{1,0}=-1", "setbl 137{1,0}=480", "setbh 138{1,0}=1",
                                "setbd 134{1,1}=0.25", "setbl 137{1,1}=960", "setbh 138{1,1}=2",
                                "setbd 134{1,2}=0.5", "setbl 137{1,2}=1440", "setbh 138{1,2}=9",
                                "setbd 134{1,3}=0.75", "setbl 137{1,3}=1920", "setbh 138{1,3}=0",
                                "setbs 139{1,3}=" + a1, "setbs 140{1,3}=" + a2, "setbd 135{1,3}=0.5",
                                "setbs 141{1,3}=" + a3, "setbd 136{1,3}=0.5", "setbs 142{1,3}=" + first,
                                "setbv 143{1,3}"}));
}

TEST(EvfDynPage, EnvelopeStartLevel) {
  // A start level below 0 shows "JOIN" and is written as -1; one at or
  // above 0 shows as a number and is written as shown.
  struct Case {
    double level;
    const char* shown;
    double written;
  } cases[] = {{-0.5, "JOIN", -1}, {-1, "JOIN", -1}, {0, "0", 0}, {0.4, "0.4", 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    EvRig r;
    r.f.answer(FakeOp::getbd, 134, {c.level});
    r.show(CoreDsif::dsENVS);
    CoreDsif* d = r.d.get();
    EXPECT_EQ(rowtext(*d->screen(), 10, 4, 4).substr(0, std::string(c.shown).size()), c.shown);
    evchange(*d, 14, true, 2);
    d->update(false, false);
    const auto w = r.f.calls(FakeOp::setbd, 134);
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].sub, 0);
    EXPECT_DOUBLE_EQ(w[0].value, c.written);
  }
}

TEST(EvfDynPage, DynamicsGroups) {
  EvRig r;
  r.show(CoreDsif::dsDYNS);
  CoreDsif* d = r.d.get();
  r.dynamics();
  d->redraw = true;
  d->update(false, false);
  r.f.clear();
  // The second computer's curve: its seven fields and its apply command at
  // index 1; the first computer is not written.
  evchange(*d, 7 + 4, true, 3);
  d->update(false, false);
  d->update(false, false);
  const std::string s2 = r.name(2), s3 = r.name(3), first = r.name(0);
  EXPECT_EQ(r.writes(), edjoin({"setbh 129{1,-1}=1", "setbs 127{1,-1}=" + s3, "setbs 126{1,-1}=" + s2,
                                "setbs 128{1,-1}=" + first, "setbh 130{1,-1}=3", "setbd 131{1,-1}=13.5",
                                "setbd 132{1,-1}=4", "setbv 133{1,-1}"}));
  // The type shows the option at its index kept within the list.
  struct Case {
    double type;
    const char* shown;
  } cases[] = {{0, "COMP"}, {1, "EXPN"}, {5, "EXPN"}, {-1, "COMP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EvRig q;
    q.f.answer(FakeOp::getbh, 129, {c.type}, 1);
    q.show(CoreDsif::dsDYNS);
    CoreDsif* e = q.d.get();
    EXPECT_EQ(rowtext(*e->screen(), 25, 3, 4), c.shown);
  }
}

TEST(EvfDynPage, Drawings) {
  struct Case {
    int16_t state;
    const char* file;
  } cases[] = {
      {CoreDsif::dsEVFS, "edit_evfs.txt"},
      {CoreDsif::dsENVS, "edit_envs.txt"},
      {CoreDsif::dsDYNS, "edit_dyns.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EvRig r;
    r.filled(c.state);
    CoreDsif* d = r.d.get();
    golden(TALVON_PANEL_GOLDEN_DIR, c.file, screendump(*d->screen()));
  }
}

}  // namespace
