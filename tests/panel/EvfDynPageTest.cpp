// The envelope-follower, envelope and dynamics edit pages of the display on
// a scripted engine: the time conversions between samples and
// microseconds, that entering a page or moving to another source writes
// nothing, each page's group of writes in its order with its selectors and
// apply command, the follower's minimum/maximum correction, the page
// index's limits, the option fields' edge values, and the drawings.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"

namespace {

// EvRig: a display over a one-instance fake engine whose control values
// (double 188) answer what was last written to them (double 190), on an
// editing skin (the link reaches instance 0 itself); the instance runs at
// 48 kHz unless a test says otherwise.
struct EvRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  std::map<int32_t, double> controls;

  EvRig() {
    f.script([this](const FakeCall& c, double& v, std::string&) {
      if (c.op == FakeOp::setbd && c.code == 190) controls[c.index] = c.value;
      if (c.op != FakeOp::getbd || c.code != 188 || controls.count(c.index) == 0) return false;
      v = controls[c.index];
      return true;
    });
    f.answer(FakeOp::getbi, 44, {48000});
  }
  // show: a display that entered `state` with one tick; the log cleared.
  std::unique_ptr<CoreDsif> show(int16_t state) {
    auto d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN><GLOBAL></GLOBAL><EDIT>1</EDIT></SKIN>"),
                       {.clock = &clock, .messages = &msgs, .queue = queue});
    d->setpend(state);
    d->update(false, false);
    f.clear();
    return d;
  }
  // press: a click at (col, row) taken by the next tick.
  void press(CoreDsif& d, int32_t col, int32_t row) {
    queue->push(panelclick(col, row));
    d.update(false, false);
  }
  // sets: the writes of the log, one line each ("code{index,sub}=value" or
  // "=text"), leaving out the views' own control traffic (187, 190) and the
  // per-tick PRM evaluation (403).
  std::string sets() {
    std::string out;
    for (const FakeCall& c : f.log()) {
      if (c.op == FakeOp::getbd || c.op == FakeOp::getbb || c.op == FakeOp::getbl || c.op == FakeOp::getbh ||
          c.op == FakeOp::getbi || c.op == FakeOp::getbs)
        continue;
      if ((c.op == FakeOp::setbd && c.code == 190) || (c.op == FakeOp::setbb && c.code == 187)) continue;
      if (c.op == FakeOp::setbv && c.code == 403) continue;
      out += std::to_string(c.code) + "{" + std::to_string(c.index) + "," + std::to_string(c.sub) + "}";
      if (c.op == FakeOp::setbs)
        out += "=" + c.text;
      else if (c.op != FakeOp::setbv)
        out += "=" + num(c.value);
      out += "\n";
    }
    return out;
  }
  static std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
  }
  // follower / envelope / dynamics: engine values of each page, every one
  // of them one an entry that wrote its views back would have sent.
  void follower(const CoreDsif& d) {
    f.answer(FakeOp::getbh, 112, {3});
    f.answer(FakeOp::getbd, 113, {0.25});
    f.answer(FakeOp::getbl, 114, {480});
    f.answer(FakeOp::getbl, 115, {4800});
    f.text(116, " " + lower(d, 2) + " ");
    f.answer(FakeOp::getbl, 117, {441});
    f.answer(FakeOp::getbl, 118, {96000});
    f.text(119, name(d, 3));
    f.text(252, "NO SUCH SOURCE");
    f.text(253, name(d, 1));
    f.answer(FakeOp::getbd, 259, {1000});
    f.answer(FakeOp::getbi, 260, {6});
    f.text(261, name(d, 4));
  }
  void envelope(const CoreDsif& d) {
    f.text(139, name(d, 1));
    f.text(140, lower(d, 2));
    for (int s = 0; s < 4; ++s) {
      f.answer(FakeOp::getbd, 134, {s == 0 ? -0.5 : 0.25 * s}, FakeEngine::kAny, s);
      f.answer(FakeOp::getbl, 137, {480.0 * (s + 1)}, FakeEngine::kAny, s);
      f.answer(FakeOp::getbh, 138, {s == 3 ? 12.0 : s + 1.0}, FakeEngine::kAny, s);
    }
    f.answer(FakeOp::getbd, 135, {0.5});
    f.text(141, name(d, 3));
    f.answer(FakeOp::getbd, 136, {0.75});
    f.text(142, "unlisted");
  }
  void dynamics(const CoreDsif& d) {
    for (int c = 0; c < 2; ++c) {
      f.text(126, name(d, 1 + c), c);
      f.answer(FakeOp::getbh, 129, {static_cast<double>(c)}, c);
      f.text(127, lower(d, 3), c);
      f.text(128, "nowhere", c);
      f.answer(FakeOp::getbh, 130, {4.0 + c}, c);
      f.answer(FakeOp::getbd, 131, {12.5 + c}, c);
      f.answer(FakeOp::getbd, 132, {3.0 + c}, c);
    }
  }
  // filled: a display showing `state` drawn again over the values of all
  // three pages, with two ticks (the writes left in the log).
  std::unique_ptr<CoreDsif> filled(int16_t state) {
    auto d = show(state);
    follower(*d);
    envelope(*d);
    dynamics(*d);
    d->redraw = true;
    d->update(false, false);
    d->update(false, false);
    return d;
  }
  static std::string name(const CoreDsif& d, std::size_t i) { return d.sources().at(i).text(); }
  static std::string lower(const CoreDsif& d, std::size_t i) {
    std::string t = name(d, i);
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
    auto d = r.show(CoreDsif::dsDYNS);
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
    auto d = r.filled(state);
    if (state != CoreDsif::dsDYNS) {
      r.press(*d, 56, 1);  // ">>"
      d->update(false, false);
      EXPECT_EQ(state == CoreDsif::dsEVFS ? d->evfindex() : d->envindex(), 1);
      // The redraw read the next source.
      const auto reads = r.f.calls(state == CoreDsif::dsEVFS ? FakeOp::getbl : FakeOp::getbd,
                                   state == CoreDsif::dsEVFS ? 114 : 134);
      ASSERT_FALSE(reads.empty());
      EXPECT_EQ(reads.back().index, 1);
      r.press(*d, 50, 1);  // "<<"
      d->update(false, false);
    }
    // Leaving for another edit page and coming back draws it again.
    d->setpend(state == CoreDsif::dsDYNS ? CoreDsif::dsEVFS : CoreDsif::dsDYNS);
    d->update(false, false);
    d->setpend(state);
    d->update(false, false);
    d->update(false, false);
    EXPECT_EQ(r.sets(), "");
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
  auto d = r.show(CoreDsif::dsEVFS);
  r.follower(*d);
  r.press(*d, 55, 1);
  r.press(*d, 55, 1);
  ASSERT_EQ(d->evfindex(), 2);
  d->update(false, false);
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
  const std::string src1 = EvRig::name(*d, 1), src2 = EvRig::name(*d, 2), src3 = EvRig::name(*d, 3),
                    src4 = EvRig::name(*d, 4), first = EvRig::name(*d, 0);
  EXPECT_EQ(r.sets(), "114{2,-1}=480\n115{2,-1}=4800\n116{2,-1}=" + src2 + "\n117{2,-1}=441\n118{2,-1}=96000\n" +
                          "119{2,-1}=" + src3 + "\n120{2,-1}=0.25\n112{2,-1}=7\n252{2,-1}=" + first +
                          "\n253{2,-1}=" + src1 + "\n259{2,-1}=1000\n260{2,-1}=6\n261{2,-1}=" + src4 + "\n121{2,-1}\n");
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
  auto d = r.show(CoreDsif::dsEVFS);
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
  EXPECT_EQ(hp[1].text, EvRig::name(*d, 2));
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
    auto d = r.show(CoreDsif::dsEVFS);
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
    auto d = r.show(c.state);
    for (int i = 0; i < c.nexts; ++i) r.press(*d, 55, 1);
    d->update(false, false);
    const int16_t before = c.state == CoreDsif::dsEVFS ? d->evfindex() : d->envindex();
    r.press(*d, c.col, 1);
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
  auto d = r.show(CoreDsif::dsENVS);
  r.envelope(*d);
  r.press(*d, 55, 1);
  ASSERT_EQ(d->envindex(), 1);
  d->update(false, false);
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
  const std::string a1 = EvRig::name(*d, 1), a2 = EvRig::name(*d, 2), a3 = EvRig::name(*d, 3),
                    first = EvRig::name(*d, 0);
  EXPECT_EQ(r.sets(),
            "134{1,0}=-1\n137{1,0}=480\n138{1,0}=1\n"
            "134{1,1}=0.25\n137{1,1}=960\n138{1,1}=2\n"
            "134{1,2}=0.5\n137{1,2}=1440\n138{1,2}=9\n"
            "134{1,3}=0.75\n137{1,3}=1920\n138{1,3}=0\n"
            "139{1,3}=" + a1 + "\n140{1,3}=" + a2 + "\n135{1,3}=0.5\n141{1,3}=" + a3 +
                "\n136{1,3}=0.5\n142{1,3}=" + first + "\n143{1,3}\n");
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
    auto d = r.show(CoreDsif::dsENVS);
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
  auto d = r.show(CoreDsif::dsDYNS);
  r.dynamics(*d);
  d->redraw = true;
  d->update(false, false);
  r.f.clear();
  // The second computer's curve: its seven fields and its apply command at
  // index 1; the first computer is not written.
  evchange(*d, 7 + 4, true, 3);
  d->update(false, false);
  d->update(false, false);
  const std::string s2 = EvRig::name(*d, 2), s3 = EvRig::name(*d, 3), first = EvRig::name(*d, 0);
  EXPECT_EQ(r.sets(), "129{1,-1}=1\n127{1,-1}=" + s3 + "\n126{1,-1}=" + s2 + "\n128{1,-1}=" + first +
                          "\n130{1,-1}=3\n131{1,-1}=13.5\n132{1,-1}=4\n133{1,-1}\n");
  // The type shows the option at its index kept within the list.
  struct Case {
    double type;
    const char* shown;
  } cases[] = {{0, "COMP"}, {1, "EXPN"}, {5, "EXPN"}, {-1, "COMP"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EvRig q;
    q.f.answer(FakeOp::getbh, 129, {c.type}, 1);
    auto e = q.show(CoreDsif::dsDYNS);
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
    auto d = r.filled(c.state);
    golden(TALVON_PANEL_GOLDEN_DIR, c.file, screendump(*d->screen()));
  }
}

}  // namespace
