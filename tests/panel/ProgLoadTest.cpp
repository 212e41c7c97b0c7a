// Program reads, reloads and slot loads of the display on a scripted
// engine: the action messages they post, the queue that holds a request
// while a batch is pending or a lock is busy (and the audio thread's form,
// which allocates nothing), the slot loader's program rows, presets, mix
// values and set-ups, and the program page's drawings and posts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

std::vector<std::pair<int64_t, int32_t>> gPlCalls;
bool plRecord(int64_t ctx, int32_t code) {
  gPlCalls.emplace_back(ctx, code);
  return true;
}


// PlRig: a display over a one-instance fake engine, a skin of the test's
// own (GLOBAL entries and add-ons) and a message interface; the batch
// thread is not started.
struct PlRig {
  FakeEngine f{1};
  TempDir dir;
  KeptMsgs msgs;
  CapiCall cb = &plRecord;
  TestClock clock;

  std::unique_ptr<CoreDsif> make(const std::string& global = "", const std::string& addons = "") {
    auto d = paneldsif(f.engine, panelskin(dir.path(), "<SKIN><GLOBAL>" + global + "</GLOBAL>" + addons + "</SKIN>"),
                       {.clock = &clock, .messages = &msgs, .callback = &cb, .context = 7});
    f.clear();
    gPlCalls.clear();
    msgs.sent.clear();
    return d;
  }
  // posted: the action attributes sent, as "key=value".
  std::vector<std::string> posted() {
    std::vector<std::string> out;
    std::string key;
    for (const FakeCall& c : f.log()) {
      if (c.op != FakeOp::setbs) continue;
      if (c.code == 223) key = c.text;
      if (c.code == 224) out.push_back(key + "=" + c.text);
    }
    return out;
  }
  int actions() { return f.count(FakeOp::setbv, 225); }
};

using Attrs = std::vector<std::string>;

// kept: the selection text the engine keeps for slot n (text 496).
std::string kept(PlRig& r, int32_t n) {
  CoreCidx ix{n, -1};
  return r.f.engine->getbs(496, &ix, -1).text();
}

Attrs readAttrs(const std::string& program, const std::string& channel) {
  return {"LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=" + program, "MIDICHANNEL=" + channel, "ACTION=PROG",
          "NEXTSTEP=READPROGRAM"};
}
Attrs reloadAttrs(const std::string& step) {
  return {"LOADED=LOADED:", "LOADING=LOADING:", "ACTION=PROG", "NEXTSTEP=" + step};
}

TEST(DsifPosting, ProgramReadsAndReloadsPostWholeOrNotAtAll) {
  struct Case {
    const char* label;
    bool reload;
    int32_t program, channel;
    bool busy;
    Attrs attrs;
    bool callback;
  } cases[] = {
      {"program read, 16-bit channel", false, 1234, 65537, false, readAttrs("1234", "1"), true},
      {"slot loader's channel", false, 12, -1, false, readAttrs("12", "-1"), true},
      {"host channel", false, 3, 42, false, readAttrs("3", "42"), true},
      {"busy instance drops a read", false, 5, 1, true, {}, false},
      {"dynamic reload", true, 0, 0, false, reloadAttrs("DELAYEDCHUNK"), false},
      {"busy instance drops a reload", true, 0, 0, true, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    r.f.answer(FakeOp::getbb, 342, {c.busy ? 1.0 : 0.0});
    auto d = r.make();
    if (c.reload)
      d->dynrl(CoreStrg("DELAYEDCHUNK"));
    else
      d->nxtst(c.program, c.channel);
    EXPECT_EQ(r.posted(), c.attrs);
    EXPECT_EQ(r.actions(), c.attrs.empty() ? 0 : 1);
    EXPECT_EQ(d->pending(), c.busy ? CoreDsif::dsBOOT : CoreDsif::dsACTN);
    const std::vector<std::pair<int64_t, int32_t>> called =
        c.callback ? std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbLoad}}
                   : std::vector<std::pair<int64_t, int32_t>>{};
    EXPECT_EQ(gPlCalls, called);
    EXPECT_TRUE(d->postq().empty());
  }
}

TEST(DsifPosting, RequestsDuringABatchWaitForTheFirstPassAfterIt) {
  PlRig r;
  auto d = r.make();
  for (int32_t batch : {CoreDsif::dsBTCH, CoreDsif::dsBTCH2, CoreDsif::dsACTN}) {
    SCOPED_TRACE(batch);
    r.f.clear();
    d->setpend(batch);
    d->nxtst(7, 1);
    d->dynrl(CoreStrg("DYNAMICRELOAD"));
    EXPECT_EQ(r.actions(), 0) << "nothing posted while a batch is pending";
    EXPECT_FALSE(d->drainq());
    EXPECT_EQ(d->pending(), batch);
    d->setpend(CoreDsif::dsPROG);
    // A request made while others wait goes behind them.
    d->nxtst(8, 2);
    EXPECT_EQ(r.actions(), 0);
    EXPECT_TRUE(d->drainq());
    EXPECT_EQ(r.posted(), readAttrs("7", "1"));
    EXPECT_FALSE(d->drainq()) << "the posted action's batch is due first";
    d->setpend(CoreDsif::dsPROG);
    r.f.clear();
    EXPECT_TRUE(d->drainq());
    EXPECT_EQ(r.posted(), reloadAttrs("DYNAMICRELOAD"));
    d->setpend(CoreDsif::dsPROG);
    r.f.clear();
    EXPECT_TRUE(d->drainq());
    EXPECT_EQ(r.posted(), readAttrs("8", "2"));
    d->setpend(CoreDsif::dsPROG);
    EXPECT_FALSE(d->drainq()) << "the queue is empty";
  }
}

TEST(DsifPosting, ABusyLockQueuesInsteadOfWaiting) {
  PlRig r;
  auto d = r.make();
  // The update lock held (by a tick) and then the batch lock held (by a
  // batch step): neither request waits, both are posted by later passes.
  d->lock().acqre();
  d->nxtst(4, 0);
  EXPECT_EQ(r.actions(), 0);
  EXPECT_FALSE(d->drainq());
  d->lock().relse();
  EXPECT_TRUE(d->drainq());
  EXPECT_EQ(r.posted(), readAttrs("4", "0"));
}

TEST(DsifPosting, TheAudioThreadsFormAllocatesNothingAndTakesNoLock) {
  PlRig r;
  auto d = r.make();
  d->nxtsq(1, 1);  // the first push may touch what the guard would count
  ASSERT_TRUE(d->drainq());
  d->setpend(CoreDsif::dsPROG);
  r.f.clear();
  d->lock().acqre();  // a tick in progress does not hold the audio thread
  AllocGuard g(AllocGuard::Scope::Thread);
  d->nxtsq(205, 3);
  g.disarm();
  d->lock().relse();
  EXPECT_EQ(g.count(), 0) << g.report();
  EXPECT_EQ(r.actions(), 0);
  EXPECT_TRUE(d->drainq());
  EXPECT_EQ(r.posted(), readAttrs("205", "3"));
}

TEST(DsifPostQueue, OldestFirstAndTheNewestReplacesTheLastWhenFull) {
  DsifPost q;
  DsifPost::Item it;
  for (int32_t i = 1; i <= DsifPost::kEntries + 2; ++i) {
    it.program = i;
    EXPECT_TRUE(q.push(it));
  }
  EXPECT_EQ(q.replaced(), 2);
  std::vector<int32_t> got;
  while (q.pop(it)) got.push_back(it.program);
  EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 10}));
  EXPECT_TRUE(q.empty());
  // A reload's step text is cut to the room of an entry.
  it.reload = true;
  std::snprintf(it.text, sizeof it.text, "%s", std::string(40, 'x').c_str());
  ASSERT_TRUE(q.push(it));
  ASSERT_TRUE(q.pop(it));
  EXPECT_EQ(std::string(it.text), std::string(DsifPost::kText - 1, 'x'));
}

// ---------------------------------------------------------------- slots

const char* kPlMenu = "<PRESETSMENUMINX>4</PRESETSMENUMINX>";

TEST(DsifSlots, ProgramRowsAndPresets) {
  struct Case {
    const char* label;
    bool menu;         // the skin defines a presets menu
    int32_t preset;    // preset mode (int 506)
    std::string text;  // the chosen row
    Attrs attrs;       // posted attributes
    int32_t chunkof;   // the preset whose chunk is read (-1: none)
  } cases[] = {
      {"row reads its program", false, 0, "12 - Name", readAttrs("12", "-1"), -1},
      {"row without a dash", false, 0, "7Lead", readAttrs("7", "-1"), -1},
      {"preset without mix: its chunk, then the delayed chunk", true, 0, "12 - Name", reloadAttrs("DELAYEDCHUNK"), 12},
      {"preset mode 2: the engine numbers the text", true, 2, "Warm", reloadAttrs("DELAYEDCHUNK"), 44},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    r.f.answer(FakeOp::getbi, 506, {static_cast<double>(c.preset)});
    r.f.answer(FakeOp::getbi, 507, {44});
    auto d = r.make(c.menu ? kPlMenu : "");
    ASSERT_EQ(d->menumode(), c.menu);
    d->progshown = true;
    EXPECT_TRUE(d->ldslt(CoreStrg(c.text.c_str()), 0));
    EXPECT_EQ(r.posted(), c.attrs);
    const auto chunks = r.f.calls(FakeOp::getbs, 318);
    ASSERT_EQ(chunks.size(), c.chunkof < 0 ? 0u : 1u);
    if (c.chunkof >= 0) {
      EXPECT_EQ(chunks[0].index, c.chunkof);
    }
    const auto named = r.f.calls(FakeOp::setbs, 507);
    ASSERT_EQ(named.size(), c.preset == 2 ? 1u : 0u);
    if (c.preset == 2) {
      EXPECT_EQ(named[0].text, c.text);
    }
    // The row is kept as slot 0's selection.
    EXPECT_EQ(kept(r, 0), c.text);
  }
}

TEST(DsifSlots, MixPresetsSetOnlyMixControlsHoldingNumbers) {
  struct Case {
    const char* label;
    std::string doc;
    std::vector<std::pair<int32_t, double>> values;  // 156 {k, -1} := v
  } cases[] = {
      {"first, last, zero and a negative level",
       "<PROGRAM><MIX1>0</MIX1><MIX3>-1</MIX3><MIX128>1</MIX128><MIX4>-0.5</MIX4></PROGRAM>",
       {{0, 0.5}, {2, 0.0}, {127, 1.0}, {3, 0.25}}},
      {"controls out of range and texts skipped",
       "<PROGRAM><MIX0>1</MIX0><MIX999>1</MIX999><MIX129>1</MIX129><MIX2>abc</MIX2><MIXA>1</MIXA><OTHER>1</OTHER>"
       "<MIX5>inf</MIX5><MIX6>nan</MIX6><MIX7>2</MIX7></PROGRAM>",
       {{6, 1.5}}},
      {"no program node", "<OTHER><MIX1>1</MIX1></OTHER>", {}},
      {"no document", "MIX1 = 1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    // An editing skin: the link reaches instance 0 itself.
    auto d = r.make("", "<EDIT>1</EDIT>");
    d->mixpr(CoreStrg(c.doc.c_str()));
    std::vector<std::pair<int32_t, double>> values;
    for (const FakeCall& v : r.f.calls(FakeOp::setbd, 156)) values.emplace_back(v.index, v.value);
    EXPECT_EQ(values, c.values);
  }
}

TEST(DsifSlots, NothingBeforeReadyOrWithoutTheProgramPage) {
  {
    // Waiting for a boot (bool 515) that has not ended: nothing at all.
    PlRig r;
    r.f.answer(FakeOp::getbb, 515, {1});
    auto d = r.make();
    d->progshown = true;
    EXPECT_FALSE(d->ready());
    EXPECT_FALSE(d->ldslt(CoreStrg("12 - Name"), 0));
    d->ldpnd(true, true);
    EXPECT_TRUE(r.f.log().empty());
    EXPECT_TRUE(r.msgs.told.empty());
  }
  {
    // Ready, program page not shown: the selection is kept, nothing read.
    PlRig r;
    auto d = r.make();
    EXPECT_TRUE(d->ready());
    EXPECT_TRUE(d->ldslt(CoreStrg("12 - Name"), 0));
    EXPECT_EQ(r.actions(), 0);
    EXPECT_EQ(kept(r, 0), "12 - Name");
  }
  {
    // Slot 11 and beyond: neither the list nor text 496.
    PlRig r;
    auto d = r.make();
    EXPECT_TRUE(d->ldslt(CoreStrg("x"), 11));
    EXPECT_TRUE(d->ldslt(CoreStrg("x"), -1) == false);
    EXPECT_TRUE(r.f.log().empty());
    EXPECT_EQ(kept(r, 11), "");
  }
}

const char* kPlAddons =
    "<ADDONS><ADDON1><ADDONROOTNAME>amp</ADDONROOTNAME></ADDON1>"
    "<ADDON2><ADDONROOTNAME>dir</ADDONROOTNAME><DIRECT>1</DIRECT></ADDON2>"
    "<ADDON3><ADDONROOTNAME>keep</ADDONROOTNAME><PERSISTENTSUFFIX>_k.xml</PERSISTENTSUFFIX></ADDON3></ADDONS>";

TEST(DsifSlots, SetupsDirectValuesAndReloads) {
  struct Case {
    const char* label;
    int32_t slot;
    std::string text;
    bool reload;    // bool 495's answer
    bool result;
    std::vector<std::pair<std::pair<int32_t, int32_t>, double>> direct;  // 579 {mix-1, routing-1} := v
    std::string file;  // text 495 set ("-": none)
    bool kept;         // text 496 written
  } cases[] = {
      {"set-up the engine reloads for", 1, "Hot", true, true, {}, "hot", true},
      {"set-up the engine needs no reload for", 1, "Hot", false, false, {}, "hot", true},
      {"unknown set-up", 1, "Nope", false, false, {}, "0", true},
      {"direct type 0", 2, "T0", false, true, {{{1, 0}, 50.0}}, "-", true},
      {"direct type 1", 2, "T1", false, true, {{{0, 0}, 0.5}}, "-", true},
      {"direct type 2", 2, "T2", false, true, {{{0, 0}, 0.0}}, "-", true},
      {"a persistent store keeps its own selection", 3, "Box", false, false, {}, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    r.dir.put("setups/amp.xml", "<SETUP><A><FILENAME>Hot</FILENAME><ORIGINALFILENAME>hot</ORIGINALFILENAME></A></SETUP>");
    r.dir.put("setups/dir.xml",
              "<SETUP><A><FILENAME>T0</FILENAME><ORIGINALFILENAME>a</ORIGINALFILENAME><TYPE>0</TYPE>"
              "<DEFAULTVALUE>50</DEFAULTVALUE><MIX>2</MIX><ROUTING>1</ROUTING></A>"
              "<B><FILENAME>T1</FILENAME><ORIGINALFILENAME>b</ORIGINALFILENAME><TYPE>1</TYPE>"
              "<DEFAULTVALUE>50</DEFAULTVALUE><MIX>1</MIX><ROUTING>1</ROUTING></B>"
              "<C><FILENAME>T2</FILENAME><ORIGINALFILENAME>c</ORIGINALFILENAME><TYPE>2</TYPE>"
              "<DEFAULTVALUE>50</DEFAULTVALUE><MIX>1</MIX><ROUTING>1</ROUTING></C></SETUP>");
    r.dir.put("setups/keep.xml", "<SETUP><A><FILENAME>Box</FILENAME></A></SETUP>");
    r.f.text(493, r.dir / "setups/");
    r.f.text(555, r.dir / "persist/");
    r.f.text(359, "/x/song.cfg");
    r.f.answer(FakeOp::getbb, 495, {c.reload ? 1.0 : 0.0});
    auto d = r.make("", kPlAddons);
    ASSERT_EQ(d->ldslt(CoreStrg(c.text.c_str()), c.slot), c.result);
    std::vector<std::pair<std::pair<int32_t, int32_t>, double>> direct;
    for (const FakeCall& v : r.f.calls(FakeOp::setbd, 579)) direct.push_back({{v.index, v.sub}, v.value});
    EXPECT_EQ(direct, c.direct);
    const auto files = r.f.calls(FakeOp::setbs, 495);
    if (std::string(c.file) == "-") {
      EXPECT_TRUE(files.empty());
    } else {
      ASSERT_EQ(files.size(), 1u);
      EXPECT_EQ(files[0].text, c.file);
    }
    EXPECT_EQ(r.posted(), c.reload ? reloadAttrs("DELAYEDCHUNK") : Attrs{});
    EXPECT_EQ(kept(r, c.slot), c.kept ? c.text : "");
  }
}

TEST(DsifSlots, PendingSetupsReappliedAndTheEditorTold) {
  PlRig r;
  r.dir.put("setups/amp.xml", "<SETUP><A><FILENAME>Hot</FILENAME><ORIGINALFILENAME>hot</ORIGINALFILENAME></A></SETUP>");
  r.f.text(493, r.dir / "setups/");
  auto d = r.make("", kPlAddons);
  CoreCidx first{1, -1};
  r.f.engine->setbs(496, CoreStrg("Hot"), &first, -1);
  r.f.clear();
  d->ldpnd(false, true);
  const auto files = r.f.calls(FakeOp::setbs, 495);
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0].text, "hot");
  EXPECT_EQ(r.f.count(FakeOp::getbb, 526), static_cast<int>(files.size()));
  EXPECT_TRUE(r.msgs.told.empty()) << "no image changed, not asked to notify";
  r.f.clear();
  // Applied again (forced) the same selection gives the empty text; told
  // when asked to.
  d->ldpnd(true, false);
  EXPECT_EQ(r.f.count(FakeOp::setbs, 495), 0);
  EXPECT_EQ(r.msgs.told, (std::vector<int32_t>{100108}));
  ASSERT_FALSE(r.msgs.sent.empty());
  EXPECT_EQ(r.msgs.sent[0], (std::pair<int32_t, std::string>{100108, std::string(1, '\1')}));
}

// ---------------------------------------------------------- program page

// plPage: the engine's answers for the program page.
void plPage(FakeEngine& f) {
  f.text(56, "Warm Halls");
  f.text(64, "A warm hall with a long tail");
  f.text(5, "12345678MB");
  f.answer(FakeOp::getbi, 67, {3});
  f.answer(FakeOp::getbi, 44, {44100});
  f.answer(FakeOp::getbl, 6, {123456});
  f.answer(FakeOp::getbl, 10, {2500});
  f.answer(FakeOp::getbl, 28, {44100});
  f.answer(FakeOp::getbl, 29, {48000});
  f.answer(FakeOp::getbh, 74, {0});
  f.answer(FakeOp::getbh, 75, {2});
  f.answer(FakeOp::getbi, 166, {37});
  f.answer(FakeOp::getbb, 2, {1});
  f.answer(FakeOp::getbd, 3, {0.5});
  f.answer(FakeOp::getbd, 4, {1.0});
  // Entries 1, 4 and 9 take part: slots 0, 1 and 2.
  for (int i : {1, 4, 9}) f.answer(FakeOp::getbb, 196, {1}, i);
  f.text(197, "3", 1);
  f.text(198, "Size", 1);
  f.answer(FakeOp::getbd, 199, {0.5}, 1);
  f.answer(FakeOp::getbd, 200, {2.5}, 1);
  f.text(203, "sec", 1);
  f.text(197, "9", 4);
  f.text(198, "Damping", 4);
  f.text(201, "x", 4);
  f.answer(FakeOp::getbd, 200, {0.125}, 4);
  f.text(202, "%", 4);
  f.text(197, "", 9);
  f.text(198, "Mix", 9);
  f.answer(FakeOp::getbd, 199, {1.0}, 9);
  // The program list: 1, 3, 20, 150, 1200, then around again.
  const int progs[] = {1, 3, 20, 150, 1200};
  for (int k = 0; k < 5; ++k) {
    const int next = progs[(k + 1) % 5];
    for (int from = k == 0 ? -10 : progs[k - 1] + 1; from <= progs[k]; ++from) f.answer(FakeOp::getbi, 168, {double(progs[k])}, from, 1);
    (void)next;
    f.text(167, "Prog" + std::to_string(progs[k]), progs[k], 1);
  }
  for (int from = 1201; from <= 1210; ++from) f.answer(FakeOp::getbi, 168, {1}, from, 1);
}

// plShow: a display on the program page after its entry tick.
std::unique_ptr<CoreDsif> plShow(PlRig& r, CoreHndl<CoreEvtq>& queue, int16_t state = CoreDsif::dsPROG,
                                 const std::string& global = "", const std::string& extra = "") {
  plPage(r.f);
  auto d = paneldsif(r.f.engine, panelskin(r.dir.path(), "<SKIN><GLOBAL>" + global + "</GLOBAL>" + extra + "</SKIN>"),
                     {.clock = &r.clock, .messages = &r.msgs, .queue = queue, .callback = &r.cb, .context = 7});
  gPlCalls.clear();
  d->setpend(state);
  d->update(false, false);
  r.f.clear();
  return d;
}

TEST(DsifProgPage, EntryShowsThePageAndTellsTheHost) {
  PlRig r;
  CoreHndl<CoreEvtq> q(new CoreEvtq());
  auto d = plShow(r, q);
  EXPECT_TRUE(d->progshown.load());
  EXPECT_TRUE(d->booted());
  EXPECT_EQ(gPlCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbPage}}));
  EXPECT_EQ(d->selslot(), -1);
  EXPECT_FALSE(d->rebuild()) << "the popup menu was built from the engine's codes";
  golden(TALVON_PANEL_GOLDEN_DIR, "prog_detail.txt", screendump(*d->screen()));
  // Bool 373 hands the page to the third set, which draws without the
  // callback.
  PlRig r3;
  CoreHndl<CoreEvtq> q3(new CoreEvtq());
  r3.f.answer(FakeOp::getbb, 373, {1});
  auto d3 = plShow(r3, q3);
  EXPECT_EQ(d3->pending(), CoreDsif::dsPRO3);
  d3->update(false, false);
  EXPECT_EQ(d3->state(), CoreDsif::dsPRO3);
  EXPECT_TRUE(gPlCalls.empty());
  EXPECT_TRUE(d3->progshown.load());
  golden(TALVON_PANEL_GOLDEN_DIR, "prog_state20.txt", screendump(*d3->screen()));
}

TEST(DsifProgPage, KeptTextsShowTheValuesOfTheirTick) {
  // The page keeps its number texts between ticks and makes one again when
  // its value differs. After each sequence of ticks (each setting the
  // engine's answers it names), the screen must be the one a display shows
  // that starts on the page at the last tick's values, whose texts are all
  // made from them.
  struct Answer {
    FakeOp op;
    int32_t code;
    double value;
  };
  using Tick = std::vector<Answer>;
  const double nan = std::nan("");
  struct Case {
    const char* label;
    std::vector<Tick> ticks;
    bool differs;  // the last screen differs from the first
  } cases[] = {
      {"no value changes", {{}, {}}, false},
      {"the vector total changes", {{{FakeOp::getbl, 6, 987}}}, true},
      {"the kernel count goes up and back", {{{FakeOp::getbh, 75, 5}}, {{FakeOp::getbh, 75, 2}}}, false},
      {"no element is selected", {{{FakeOp::getbh, 74, -1}}}, true},
      {"the measure changes twice", {{{FakeOp::getbi, 166, 100}}, {{FakeOp::getbi, 166, 5}}}, true},
      {"both gains move, one comes back",
       {{{FakeOp::getbd, 3, 0.25}, {FakeOp::getbd, 4, 2.0}}, {{FakeOp::getbd, 3, 0.5}}},
       true},
      {"a gain of zero, then of minus zero", {{{FakeOp::getbd, 3, 0.0}}, {{FakeOp::getbd, 3, -0.0}}}, true},
      {"a gain that is no number", {{{FakeOp::getbd, 4, nan}}}, true},
      {"the file rate, then the rate change", {{{FakeOp::getbl, 28, 96000}}, {{FakeOp::getbl, 29, 44100}}}, true},
      {"a rate of millions, then another", {{{FakeOp::getbl, 29, 2000000}}, {{FakeOp::getbl, 29, 3000000}}}, true},
      {"every value at once",
       {{{FakeOp::getbl, 6, 42},
         {FakeOp::getbh, 75, 7},
         {FakeOp::getbi, 166, 3},
         {FakeOp::getbd, 3, 0.125},
         {FakeOp::getbd, 4, 0.75}}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    CoreHndl<CoreEvtq> q(new CoreEvtq());
    auto d = plShow(r, q);
    d->update(false, false);  // past the entry tick, which marks the page's own menu entry
    const std::string first = screendump(*d->screen());
    Tick last;
    for (const Tick& t : c.ticks) {
      for (const Answer& a : t) {
        r.f.answer(a.op, a.code, {a.value});
        last.push_back(a);
      }
      d->update(false, false);
    }
    PlRig fresh;
    plPage(fresh.f);
    for (const Answer& a : last) fresh.f.answer(a.op, a.code, {a.value});
    auto ref = paneldsif(fresh.f.engine, panelskin(fresh.dir.path(), "<SKIN><GLOBAL></GLOBAL></SKIN>"),
                         {.clock = &fresh.clock, .messages = &fresh.msgs, .callback = &fresh.cb, .context = 7});
    ref->setpend(CoreDsif::dsPROG);
    ref->update(false, false);
    ref->update(false, false);
    const std::string shown = screendump(*d->screen());
    EXPECT_EQ(shown, screendump(*ref->screen()));
    EXPECT_EQ(shown != first, c.differs);
  }
}

TEST(DsifProgPage, MenuLineAfterAPageChangeIsTheNewPagesOwn) {
  // The menu line keeps its centred texts; after the page (and its menu)
  // changes, the line must be the one of a display that starts there.
  const int16_t pages[] = {CoreDsif::dsMEMO, CoreDsif::dsMAST, CoreDsif::dsPROG2, CoreDsif::dsPROG};
  for (int16_t page : pages) {
    SCOPED_TRACE(page);
    PlRig r;
    CoreHndl<CoreEvtq> q(new CoreEvtq());
    auto d = plShow(r, q);
    d->setpend(page);
    d->update(false, false);
    d->update(false, false);
    PlRig fresh;
    CoreHndl<CoreEvtq> fq(new CoreEvtq());
    auto ref = plShow(fresh, fq, page);
    ref->update(false, false);
    const int y = d->rows() - 1;
    for (int x = 0; x < d->cols(); ++x) {
      SCOPED_TRACE(x);
      EXPECT_EQ(d->screen()->cell(x, y), ref->screen()->cell(x, y));
    }
  }
}

TEST(DsifProgPage, ReducedAndCompactDrawings) {
  {
    PlRig r;
    CoreHndl<CoreEvtq> q(new CoreEvtq());
    auto d = plShow(r, q, CoreDsif::dsPROG2);
    EXPECT_TRUE(gPlCalls.empty()) << "no callback in state 18";
    golden(TALVON_PANEL_GOLDEN_DIR, "prog_state18.txt", screendump(*d->screen()));
  }
  {
    PlRig r;
    CoreHndl<CoreEvtq> q(new CoreEvtq());
    auto d = plShow(r, q, CoreDsif::dsPROG, "<DISPLAYX>1</DISPLAYX><DISPLAYMINICHARSY>10</DISPLAYMINICHARSY>");
    ASSERT_TRUE(d->compact());
    golden(TALVON_PANEL_GOLDEN_DIR, "prog_compact.txt", screendump(*d->screen()));
  }
}

TEST(DsifProgPage, ButtonsPostTheirActions) {
  struct Case {
    const char* label;
    int32_t col, row;
    Attrs attrs;
    const char* event;  // the state the tick leads to
  } cases[] = {
      {"reload", 51, 1, {"LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=3", "ACTION=PROG", "NEXTSTEP=READPROGRAM_2"},
       "BTCH"},
      {"save", 41, 1, {"SAVING=SAVING...", "ACTION=PROG", "NEXTSTEP=SAVEPROGRAM"}, "BTCH"},
      {"edit", 51, 3, {}, "EDIT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PlRig r;
    CoreHndl<CoreEvtq> q(new CoreEvtq());
    auto d = plShow(r, q);
    q->push(panelclick(c.col, c.row));
    d->update(false, false);
    EXPECT_EQ(r.posted(), c.attrs);
    EXPECT_EQ(d->pending(), d->trans(CoreDsif::dsPROG, CoreStrg(c.event)));
  }
}

TEST(DsifProgPage, ListViewPicksAndScrolls) {
  PlRig r;
  CoreHndl<CoreEvtq> q(new CoreEvtq());
  auto d = plShow(r, q);
  q->push(panelclick(55, 0));
  d->update(false, false);
  EXPECT_FALSE(d->progview());
  d->update(false, false);  // drawn again as the list
  golden(TALVON_PANEL_GOLDEN_DIR, "prog_list.txt", screendump(*d->screen()));
  EXPECT_EQ(d->proglist()[0], 1);
  EXPECT_EQ(d->proglist()[4], 1200);
  r.f.clear();
  gPlCalls.clear();
  // Row 3 lists program 20.
  q->push(panelclick(40, 3));
  d->update(false, false);
  EXPECT_EQ(r.posted(),
            (Attrs{"LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=20", "ACTION=PROG", "NEXTSTEP=READPROGRAM"}));
  EXPECT_EQ(gPlCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbLoad}}));
  EXPECT_EQ(d->selprog(), 20);
}

TEST(DsifProgPage, SlotsAndTheirControls) {
  PlRig r;
  CoreHndl<CoreEvtq> q(new CoreEvtq());
  // An editing skin: the link reaches instance 0 itself (the engine's
  // routing tables stay out of the way of the fake's log).
  auto d = plShow(r, q, CoreDsif::dsPROG, "", "<EDIT>1</EDIT>");
  EXPECT_EQ(d->slotc(0), 2) << "key 3 drags control 2";
  EXPECT_EQ(d->slotc(1), -1) << "key 9 drags nothing";
  EXPECT_EQ(d->slotc(2), -1) << "no key";
  EXPECT_EQ(d->slotc(3), -1) << "no fourth entry";
  // A click on slot 0's row selects it; while held, its control is dragged.
  r.f.answer(FakeOp::getbd, 193, {0.25}, 2);
  q->push(panelclick(3, d->rows() - 5));
  d->update(false, false);
  EXPECT_EQ(d->selslot(), 0);
  const auto dragged = r.f.calls(FakeOp::setbd, 193);
  ASSERT_EQ(dragged.size(), 1u);
  EXPECT_EQ(dragged[0].index, 2);
  // Slot 1 has no control: the selection clears.
  q->push(panelclick(3, d->rows() - 4));
  d->update(false, false);
  EXPECT_EQ(d->selslot(), -1);
}

}  // namespace
