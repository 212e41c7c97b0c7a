// The master pages and the MIDI page of the display on a scripted engine:
// their drawings, that entering them writes nothing back, the setting each
// changed view writes, the mode switch between the two master pages and the
// MIDI slot table's writes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/plugin/ServerRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tools/demo/DemoLibrary.h"

namespace {

bool msNoCallback(int64_t, int32_t) { return true; }

// MsRig: a display over a fake engine of n instances whose control values
// (double 188) answer what was last written to them (double 190), with a
// skin folder of the test's own; an editing skin, so the link reaches
// instance 0 itself; the batch thread is not started.
struct MsRig {
  FakeEngine f;
  TempDir dir;
  KeptMsgs msgs;
  CapiCall cb = &msNoCallback;
  TestClock clock;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  std::map<int32_t, double> controls;

  explicit MsRig(int instances = 1) : f(instances) { edecho(f, controls); }

  // show: a display entering `state` with one tick; the log cleared after
  // it unless `keep`.
  std::unique_ptr<CoreDsif> show(int16_t state, bool keep = false) {
    auto d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN><GLOBAL></GLOBAL><EDIT>1</EDIT></SKIN>"),
                       {.clock = &clock, .messages = &msgs, .queue = queue, .callback = &cb, .context = 7});
    f.clear();
    d->setpend(state);
    d->update(false, false);
    if (!keep) f.clear();
    return d;
  }
  void click(int32_t col, int32_t row) { queue->push(panelclick(col, row)); }
  // skins: a skin folder with two skin files and a sub-folder; text 62
  // names `current` in it.
  void skins(const std::string& current) {
    dir.put("skins/B.T2S", "b");
    dir.put("skins/A.T2S", "a");
    dir.put("skins/other/x.txt", "x");
    f.text(62, dir / ("skins/" + current));
  }
  // master: engine values of the full master page, among them those an
  // entry that wrote its views back would have changed.
  void master() {
    f.text(47, "4.2");
    f.answer(FakeOp::getbb, 41, {1});
    f.answer(FakeOp::getbh, 48, {2});
    f.answer(FakeOp::getbh, 45, {0});
    f.answer(FakeOp::getbh, 50, {3});
    f.answer(FakeOp::getbh, 51, {6});
    f.answer(FakeOp::getbl, 158, {4007}, 0, -1);
    f.answer(FakeOp::getbl, 158, {21}, 1, -1);
    f.answer(FakeOp::getbd, 36, {2000000});
    f.answer(FakeOp::getbl, 52, {10000});
    f.answer(FakeOp::getbl, 65, {25000});
    f.answer(FakeOp::getbl, 70, {1000});
    f.answer(FakeOp::getbd, 19, {3000});
    f.answer(FakeOp::getbh, 43, {4});
    f.answer(FakeOp::getbh, 54, {9});
    f.answer(FakeOp::getbl, 30, {1500});
    f.answer(FakeOp::getbb, 21, {1});
    f.answer(FakeOp::getbl, 236, {3000});
    f.answer(FakeOp::getbh, 38, {3});
    f.answer(FakeOp::getbl, 10, {2666});
    f.answer(FakeOp::getbi, 44, {192000});
    f.answer(FakeOp::getbl, 42, {1});
  }
  // sets: the writes of the log (every set but the views' own control
  // traffic, 187 and 190, and the per-tick 403 and 180).
  std::vector<FakeCall> sets() {
    std::vector<FakeCall> out;
    for (const FakeCall& c : f.log()) {
      const bool set = c.op == FakeOp::setbd || c.op == FakeOp::setbb || c.op == FakeOp::setbl ||
                       c.op == FakeOp::setbh || c.op == FakeOp::setbi || c.op == FakeOp::setbs ||
                       c.op == FakeOp::setbv || c.op == FakeOp::mtrst;
      if (!set) continue;
      if ((c.op == FakeOp::setbd && c.code == 190) || (c.op == FakeOp::setbb && c.code == 187)) continue;
      if ((c.op == FakeOp::setbv && c.code == 403) || (c.op == FakeOp::setbh && c.code == 180)) continue;
      out.push_back(c);
    }
    return out;
  }
};

std::string str(const std::vector<FakeCall>& calls) {
  std::string out;
  for (const FakeCall& c : calls)
    out += "op" + std::to_string(static_cast<int>(c.op)) + " " + std::to_string(c.code) + "{" +
           std::to_string(c.index) + "," + std::to_string(c.sub) + "}=" + std::to_string(c.value) + " " + c.text +
           " @" + std::to_string(c.inst) + "\n";
  return out;
}

TEST(DsifMastPage, Drawings) {
  {
    MsRig r;
    r.master();
    r.skins("B.T2S");
    auto d = r.show(CoreDsif::dsMAST);
    d->update(false, false);
    EXPECT_EQ(d->skins(), (std::vector<CoreStrg>{CoreStrg("A.T2S"), CoreStrg("B.T2S"), CoreStrg("other")}));
    golden(TALVON_PANEL_GOLDEN_DIR, "mast_full.txt", screendump(*d->screen()));
  }
  {
    MsRig r;
    r.master();
    r.f.answer(FakeOp::getbb, 304, {1});
    auto d = r.show(CoreDsif::dsMAST);
    d->update(false, false);
    EXPECT_FALSE(d->views()->view(19).valid()) << "no skin view";
    golden(TALVON_PANEL_GOLDEN_DIR, "mast_noskin.txt", screendump(*d->screen()));
  }
  {
    // No skin path: nothing is listed (not the current directory).
    MsRig r;
    r.master();
    r.f.text(62, "");
    auto d = r.show(CoreDsif::dsMAST);
    EXPECT_TRUE(d->skins().empty());
  }
  {
    MsRig r;
    r.master();
    auto d = r.show(CoreDsif::dsMAST2);
    d->update(false, false);
    golden(TALVON_PANEL_GOLDEN_DIR, "mast_simple.txt", screendump(*d->screen()));
  }
}

TEST(DsifMastPage, EntryWritesNothingBack) {
  for (int16_t state : {CoreDsif::dsMAST, CoreDsif::dsMAST2, CoreDsif::dsMIDI}) {
    SCOPED_TRACE(state);
    MsRig r(3);
    r.master();
    r.skins("GONE.T2S");
    auto d = r.show(state, true);
    for (int i = 0; i < 3; ++i) d->update(false, false);
    // Re-entering draws the page again.
    d->redraw = true;
    d->update(false, false);
    d->update(false, false);
    EXPECT_EQ(str(r.sets()), "");
    EXPECT_EQ(d->pending(), state);
  }
}

TEST(DsifMastPage, ChangedViewsWriteTheirSettings) {
  struct Case {
    const char* label;
    int16_t view;
    bool step;      // select a step (else set a value)
    double arg;
    FakeOp op;
    int32_t code, index;
    double value;   // the value written
  } cases[] = {
      {"METERS to every instance", 1, true, 4, FakeOp::mtrst, 4, -1, 0},
      {"QUALITY", 3, true, 2, FakeOp::setbh, 45, -1, 3},
      {"OPT TIMED differing", 4, true, 0, FakeOp::setbh, 50, -1, 1},
      {"L TIMED in microseconds", 5, false, 12.5, FakeOp::setbl, 158, 0, 12500},
      {"OPT FREQD", 6, true, 4, FakeOp::setbh, 51, -1, 5},
      {"L FREQD in microseconds", 7, false, 1.5, FakeOp::setbl, 158, 1, 1500000},
      {"PROG RATE", 8, false, 20, FakeOp::setbl, 52, -1, 20000},
      {"GUI RATE", 9, false, 40, FakeOp::setbl, 65, -1, 40000},
      {"OFFSET", 10, false, 1.5, FakeOp::setbl, 70, -1, 1500},
      {"AHEAD", 11, false, 2, FakeOp::setbd, 19, -1, 2000},
      {"KERNELS", 12, true, 2, FakeOp::setbh, 54, -1, 3},
      {"RATE CNV", 13, false, 2.5, FakeOp::setbl, 30, -1, 2500},
      {"SCAN BOOT", 14, true, 1, FakeOp::setbb, 20, -1, 1},
      {"BOOT", 15, true, 0, FakeOp::setbb, 21, -1, 0},
      {"GHOST MODE", 16, true, 1, FakeOp::setbb, 35, -1, 1},
      {"DSPBUFFER 1024", 17, true, 3, FakeOp::setbl, 236, -1, 1024},
      {"LOADER PR", 18, true, 0, FakeOp::setbh, 38, -1, 0},
      {"SKIN to every instance", 19, true, 0, FakeOp::setbs, 62, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MsRig r(3);
    r.master();
    r.skins("B.T2S");
    auto d = r.show(CoreDsif::dsMAST);
    CoreHndl<CorePvew> v = d->views()->view(c.view);
    ASSERT_TRUE(v.valid());
    if (c.step)
      v->setix(static_cast<int32_t>(c.arg));
    else
      v->setvl(c.arg);
    d->update(false, false);
    const std::vector<FakeCall> sets = r.sets();
    // The link writes to its instance; METERS and SKIN reach all three.
    const bool all = c.view == 1 || c.view == 19;
    ASSERT_EQ(sets.size(), all ? 3u : 1u) << str(sets);
    for (std::size_t i = 0; i < sets.size(); ++i) {
      const FakeCall& s = sets[i];
      EXPECT_EQ(s.op, c.op);
      EXPECT_EQ(s.inst, static_cast<int>(i));
      EXPECT_EQ(s.code, c.code);
      EXPECT_EQ(s.index, c.index);
      if (c.op == FakeOp::setbs)
        EXPECT_EQ(s.text, "A.T2S") << "the chosen option";
      else
        EXPECT_EQ(s.value, c.value);
    }
    if (c.view == 18) {
      EXPECT_EQ(d->priority(), -2) << "the batch thread's priority follows";
    }
  }
}

TEST(DsifMastPage, ModeAndMarks) {
  // The current mode changes nothing; the other one writes bool 41 and
  // moves to the other master page.
  struct Case {
    int16_t state;
    int32_t step;
    bool writes;
    int16_t next;
  } cases[] = {
      {CoreDsif::dsMAST, 1, false, CoreDsif::dsMAST},
      {CoreDsif::dsMAST, 0, true, CoreDsif::dsMAST2},
      {CoreDsif::dsMAST2, 0, false, CoreDsif::dsMAST2},
      {CoreDsif::dsMAST2, 1, true, CoreDsif::dsMAST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.state) + " step " + std::to_string(c.step));
    MsRig r;
    r.master();
    // The engine's mode is the other one, so the view changes either way.
    r.f.answer(FakeOp::getbb, 41, {1.0 - c.step});
    auto d = r.show(c.state);
    d->views()->view(0)->setix(c.step);
    d->update(false, false);
    const auto w = r.f.calls(FakeOp::setbb, 41);
    ASSERT_EQ(w.size(), c.writes ? 1u : 0u);
    if (c.writes) {
      EXPECT_EQ(w[0].value, c.step);
    }
    d->update(false, false);
    EXPECT_EQ(d->state(), c.next);
  }
  // OPT TIMED equal to the engine's value is not written; OPT FREQD marks
  // an unusable choice with a blinking "!"; the "!" at (11, 5) follows
  // 32-bit 42 every tick; a six-digit rate shows five digits.
  MsRig r;
  r.master();
  r.f.answer(FakeOp::getbb, 157, {0}, 5, -1);
  auto d = r.show(CoreDsif::dsMAST);
  d->views()->view(4)->setix(2);
  d->views()->view(6)->setix(4);
  d->update(false, false);
  EXPECT_TRUE(r.f.calls(FakeOp::setbh, 50).empty());
  const CoreScrn& s = *d->screen();
  EXPECT_EQ(s.cell(11, 6).ch, '!');
  EXPECT_NE(s.cell(11, 6).attr, 0);
  EXPECT_EQ(s.cell(11, 5).ch, '!');
  EXPECT_EQ(rowtext(s, 48, 0, 8), "19200 Hz");
  r.f.answer(FakeOp::getbl, 42, {0});
  d->update(false, false);
  EXPECT_EQ(s.cell(11, 5).ch, ' ');
}

TEST(DsifMastPage, EntryValuesOfTheViews) {
  // DSPBUFFER shows the power of two at or below the length, "128" outside
  // 128 to 8192 (0 and below without a logarithm); L FREQD's maximum is
  // double 36 as read on entry (its position is 1 there).
  struct Case {
    int32_t buffer;
    const char* shown;
    double maxus;  // double 36, microseconds
  } cases[] = {
      {0, "128", 2000000}, {-5, "128", 2000000}, {100, "128", 1000000}, {16384, "128", 1000000},
      {3000, "2048", 500000}, {1024, "1024", 500000}, {8192, "8192", 2000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    MsRig r;
    r.master();
    r.f.answer(FakeOp::getbl, 236, {static_cast<double>(c.buffer)});
    r.f.answer(FakeOp::getbd, 36, {c.maxus});
    auto d = r.show(CoreDsif::dsMAST);
    CoreHndl<CorePvew> v = d->views()->view(17);
    EXPECT_EQ(v->stptx(v->stepi()).trim(), CoreStrg(c.shown));
    CoreHndl<CorePvew> l = d->views()->view(7);
    l->setvl(c.maxus * 0.000001);
    EXPECT_DOUBLE_EQ(l->position(), 1.0);
  }
}

TEST(DsifMastPage, SaveReachesTheLinksInstance) {
  for (int16_t state : {CoreDsif::dsMAST, CoreDsif::dsMAST2, CoreDsif::dsMIDI}) {
    SCOPED_TRACE(state);
    MsRig r;
    auto d = r.show(state);
    r.click(52, 1);
    d->update(false, false);
    EXPECT_EQ(r.f.count(FakeOp::setbv, 79), 1);
  }
}

// Over a remote engine (linked to the test engine server, which serves the
// demo library) SAVE stores the settings of every instance too: the server
// sees command 79 for the link's instance and for all instances.
TEST(DsifMastPage, SaveOfARemoteEngineReachesEveryInstance) {
  TempDir lib;
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(lib.path(), "talvoncore", error)) << error;
  ServerRig server(lib.path(), "", -1);
  ASSERT_GT(server.port(), 0);
  MsRig r;
  auto d = r.show(CoreDsif::dsMAST);
  ASSERT_TRUE(r.f.engine->conct(CoreStrg("127.0.0.1"), server.port()));
  ASSERT_TRUE(r.f.engine->remote());
  d->update(false, false);
  server.clear();
  r.click(52, 1);
  d->update(false, false);
  // A command without a reply may still be on its way when the call returns.
  const auto saves = [&] {
    std::vector<std::string> out;
    for (const std::string& l : server.record())
      if (l.find("type=setbv code=79 ") != std::string::npos) out.push_back(l.substr(l.find("sel=")));
    return out;
  };
  ASSERT_TRUE(until([&] { return saves().size() >= 2; })) << ::testing::PrintToString(server.record());
  const std::vector<std::string> got = saves();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].substr(0, 6), "sel=0 ") << "the link's instance";
  EXPECT_EQ(got[1].substr(0, 7), "sel=-1 ") << "every instance";
  EXPECT_EQ(r.f.count(FakeOp::setbv, 79), 0) << "nothing reaches the local instances";
}

TEST(DsifMidiPage, DrawingAndSlots) {
  MsRig r;
  // Slot 2 (label 3) is marked; control 4 listens to slot 3 with a long
  // name, control 1 to slot 1 but is not shown.
  int32_t slot = 0;
  r.f.script([&slot](const FakeCall& c, double& v, std::string& t) {
    if (c.op == FakeOp::setbh && c.code == 180) slot = static_cast<int32_t>(c.value);
    if (c.op == FakeOp::getbi && c.code == 183) return v = 10 + slot, true;
    if (c.op == FakeOp::getbi && c.code == 184) return v = 1 + slot, true;
    if (c.op == FakeOp::getbi && c.code == 185) return v = 100 + slot, true;
    if (c.op == FakeOp::getbb && c.code == 181) return v = slot == 2 ? 1 : 0, true;
    if (c.op == FakeOp::getbb && c.code == 196) return v = c.index == 4 || c.index == 6 ? 1 : 0, true;
    if (c.op == FakeOp::getbs && c.code == 197) return t = c.index == 4 ? "3" : c.index == 1 ? "1" : "5", true;
    if (c.op == FakeOp::getbs && c.code == 198) return t = c.index == 4 ? "Resonance Amount" : "Drive", true;
    if (c.op == FakeOp::getbb && c.code == 59) return v = 1, true;
    if (c.op == FakeOp::getbd && c.code == 34) return v = 123.456789, true;
    return false;
  });
  auto d = r.show(CoreDsif::dsMIDI);
  d->update(false, false);
  golden(TALVON_PANEL_GOLDEN_DIR, "midi.txt", screendump(*d->screen()));
  const CoreScrn& s = *d->screen();
  EXPECT_EQ(rowtext(s, 38, 4, 11), "Resonance  ") << "names cut to 10";
  EXPECT_EQ(rowtext(s, 38, 6, 5), "Drive") << "control 6 listens to slot 5";
  EXPECT_EQ(rowtext(s, 38, 2, 3), "(-)");
  EXPECT_EQ(rowtext(s, 4, 4, 2), "->");
  EXPECT_EQ(rowtext(s, 32, 4, 1), " ") << "a marked slot's button is blank";
  EXPECT_EQ(rowtext(s, 0, 1, 2), "IN");
  // "IN" is drawn every tick.
  slot = 0;
  r.f.script([&slot](const FakeCall& c, double& v, std::string&) {
    if (c.op == FakeOp::setbh && c.code == 180) slot = static_cast<int32_t>(c.value);
    if (c.op == FakeOp::getbb && c.code == 181) return v = slot == 2 ? 1 : 0, true;
    return false;
  });
  d->update(false, false);
  EXPECT_EQ(rowtext(s, 0, 1, 2), "  ");
  // The slot button of slot 5 (row 7) sends 179 := 5 at {-1, -1}.
  r.f.clear();
  r.click(32, 7);
  d->update(false, false);
  const auto w = r.f.calls(FakeOp::setbh, 179);
  ASSERT_EQ(w.size(), 1u);
  EXPECT_EQ(w[0].value, 5);
  EXPECT_EQ(w[0].index, -1);
  EXPECT_EQ(w[0].sub, -1);
  // Slot 3's field (row 5) edited to 74 sends 179 := 3 at {74, -1} once.
  r.f.clear();
  r.click(9, 5);
  d->update(false, false);
  for (char k : std::string("74\r")) {
    EvtqRec e;
    e.kind = 1;
    std::memcpy(&e.value, &k, 1);
    r.queue->push(e);
  }
  d->update(false, false);
  d->update(false, false);
  const auto edit = r.f.calls(FakeOp::setbh, 179);
  ASSERT_EQ(edit.size(), 1u);
  EXPECT_EQ(edit[0].value, 3);
  EXPECT_EQ(edit[0].index, 74);
  EXPECT_EQ(edit[0].sub, -1);
}

TEST(DsifMastPage, ModeSwitchOnTheRealEngine) {
  // The demo library's engine, driven as the editor drives the display: a
  // press on the MODE field (a click event, the pointer held) and a drag of
  // the pointer up or down choose the other mode on either master page,
  // which writes the engine's mode and moves to the other master page.
  TempDir dir;
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
  CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg((dir.path() + "/").c_str()), DemoLibrary::kRate,
                                      CoreStrg("talvoncore"), nullptr, nullptr, nullptr, 0));
  CoreEngn& e = *ctx->engine();
  TempDir skin;
  TestClock clock;
  KeptMsgs msgs;
  CoreHndl<CoreEvtq> queue(new CoreEvtq());
  auto dp = paneldsif(ctx->engine(), panelskin(skin.path(), "<SKIN><GLOBAL></GLOBAL></SKIN>"),
                      {.clock = &clock, .messages = &msgs, .queue = queue});
  CoreDsif& d = *dp;
  const bool start = e.getbb(41, nullptr, -1);
  d.setpend(start ? CoreDsif::dsMAST : CoreDsif::dsMAST2);
  d.update(false, false);
  const int32_t x = 20, low = 400, high = 0;  // the pointer's column and far ends
  for (bool guru : {!start, start, !start}) {
    SCOPED_TRACE(guru);
    d.update(false, false);
    // Press on the field (column 14, row 3) at one end, drag to the other.
    const int32_t from = guru ? low : high, to = guru ? high : low;
    ASSERT_EQ(pointer(msgs, x, from, true), 0);
    queue->push(panelclick(14, 3, x, from));
    d.update(false, false);
    ASSERT_EQ(pointer(msgs, x, to, true), 0);
    d.update(false, false);
    ASSERT_EQ(pointer(msgs, x, to, false), 0);
    d.update(false, false);
    EXPECT_EQ(e.getbb(41, nullptr, -1), guru);
    d.update(false, false);
    EXPECT_EQ(d.state(), guru ? CoreDsif::dsMAST : CoreDsif::dsMAST2);
  }
}

}  // namespace
