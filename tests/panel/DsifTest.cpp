// The display interface on a scripted engine: its state table, what it
// takes from the skin and the engine when made, the boot ticks (with and
// without an editor), the common part's status block and evaluate-only
// ticks, the host callback, the input intake and the batch steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/Golden.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

std::vector<std::pair<int64_t, int32_t>> gCalls;
bool record(int64_t ctx, int32_t code) {
  gCalls.emplace_back(ctx, code);
  return true;
}

// DsifRig: a display over a one-instance fake engine, a skin read from a
// ROM.XML the test writes (none: the default skin) and a queue; the batch
// thread is stepped by the test.
struct DsifRig {
  FakeEngine f{1};
  TempDir dir;
  CoreHndl<CoreEvtq> queue{new CoreEvtq()};
  CapiCall cb = &record;
  TestClock clock;

  std::unique_ptr<CoreDsif> make(const std::string& global = "", int64_t context = 7) {
    gCalls.clear();
    auto d = paneldsif(f.engine, global.empty() ? panelskin() : panelskin(dir.path(), "<SKIN><GLOBAL>" + global + "</GLOBAL></SKIN>"),
                       {.clock = &clock, .queue = queue, .callback = &cb, .context = context});
    f.clear();
    return d;
  }
  // row: text row y of the screen.
  static std::string row(const CoreDsif& d, int y, int n = 58) { return rowtext(*d.screen(), 0, y, n); }
};

EvtqRec event(int16_t kind) {
  EvtqRec r;
  r.kind = kind;
  return r;
}
template <class T>
void put(EvtqRec& r, std::size_t off, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(&r) + off, &v, sizeof v);
}

TEST(CoreDsifTable, EventsLeadFromStateToState) {
  DsifRig r;
  auto d = r.make();
  struct Case {
    int32_t from;
    const char* event;
    int32_t to;
  } cases[] = {
      {17, "MAST", 19}, {18, "MAST", 19}, {24, "MAST", 19}, {2, "MAS2", 19}, {0, "MAST", 2},  {5, "MAS2", 5},
      {18, "LIST", 17}, {19, "LIST", 17}, {24, "LIST", 17}, {0, "LIST", 1},  {17, "PROG", 18}, {19, "PROG", 18},
      {24, "PROG", 18}, {2, "PROG", 0},   {17, "BTCH", 24}, {18, "BTCH", 24}, {19, "BTCH", 24}, {3, "BTCH", 23},
      {21, "BOOT", 0},  {21, "BOO2", 18}, {21, "BOO3", 20}, {21, "ERRR", 22}, {0, "BOOT", 0},  {0, "BOO2", 0},
      {5, "ERRR", 5},   {0, "PRO3", 20},  {18, "PRO3", 18}, {4, "EDIT", 6},  {4, "NOPE", 4},  {4, "", 4},
  };
  for (const Case& c : cases) EXPECT_EQ(d->trans(c.from, CoreStrg(c.event)), c.to) << c.from << " " << c.event;
}

TEST(CoreDsifMake, MenusGeometryAndBatchPriority) {
  {
    DsifRig r;
    r.f.answer(FakeOp::getbb, 350, {1});
    auto d = r.make();
    std::string names;
    for (int16_t s = 0; s < CorePgmn::kPositions; ++s) {
      CoreStrg t;
      uint8_t on = 0;
      d->menu(0).pages(s, t, on);
      names += std::string(t.text()) + ",";
    }
    EXPECT_EQ(names, "PROG,KERN,MIDI,DISK, , ,");
    EXPECT_FALSE(d->compact());
    EXPECT_EQ(d->proglist().size(), 12u);
    EXPECT_EQ(d->rows(), 14);
    EXPECT_EQ(d->statusw(), 49);
    EXPECT_EQ(d->cols(), 58);
    EXPECT_EQ(d->state(), CoreDsif::dsBOOT);
  }
  {
    DsifRig r;
    auto d = r.make("<DISPLAYX>1</DISPLAYX><DISPLAYMINICHARSY>10</DISPLAYMINICHARSY>");
    EXPECT_TRUE(d->compact());
    EXPECT_EQ(d->proglist().size(), 8u);
    EXPECT_EQ(d->screen()->lower(), 0);
  }
  const std::pair<int, int> prio[] = {{0, -2}, {1, -1}, {2, 0}, {3, 1}, {4, 2}, {9, -1}};
  for (const auto& p : prio) {
    DsifRig r;
    r.f.answer(FakeOp::getbh, 38, {static_cast<double>(p.first)});
    EXPECT_EQ(r.make()->priority(), p.second) << "LOADER PR " << p.first;
  }
}

TEST(CoreDsifCallback, CallsOnlyWithAContextAndAFunction) {
  struct Case {
    const char* label;
    int64_t context;
    bool fn;
    bool called;
  } cases[] = {{"context and function", 9, true, true}, {"no context", 0, true, false}, {"empty slot", 9, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DsifRig r;
    if (!c.fn) r.cb = nullptr;
    auto d = r.make("", c.context);
    EXPECT_EQ(d->callb(5), c.called);
    EXPECT_EQ(gCalls.size(), c.called ? 1u : 0u);
  }
}

// boot: scripts `n` stages, the last one done; `failAtEnd`: the last one
// fails.
void boot(FakeEngine& f, int n, bool fast, bool page41, bool failAtEnd = false) {
  std::vector<double> stage, first, done, ok;
  for (int i = 0; i < n; ++i) {
    stage.push_back(i);
    first.push_back(i == 0);
    done.push_back(i == n - 1);
    ok.push_back(!(failAtEnd && i == n - 1));
  }
  f.answer(FakeOp::getbi, 145, stage);
  f.text(145, "STAGE");
  f.answer(FakeOp::getbb, 146, first);
  f.answer(FakeOp::getbb, 147, done);
  f.answer(FakeOp::getbb, 148, ok);
  f.answer(FakeOp::getbb, 22, {fast ? 1.0 : 0.0});
  f.answer(FakeOp::getbb, 41, {page41 ? 1.0 : 0.0});
}

TEST(CoreDsifBoot, OneStagePerTickWithOrWithoutAnEditor) {
  for (bool editor : {true, false}) {
    SCOPED_TRACE(editor ? "editor open" : "no editor");
    DsifRig r;
    boot(r.f, 3, false, true);
    // The instance reports its boot pending all along.
    r.f.answer(FakeOp::getbb, 46, {1});
    auto d = r.make();
    d->update(editor, false);
    EXPECT_EQ(r.f.count(FakeOp::setbb, 144), 1);
    EXPECT_EQ(DsifRig::row(*d, 0, 8), "STAGE   ") << "no number before stage 0";
    d->update(editor, false);
    EXPECT_EQ(DsifRig::row(*d, 1, 10), " 1  STAGE ");
    EXPECT_EQ(d->screen()->cell(1, 1).area, CoreTxta::kTitle);
    EXPECT_FALSE(d->booted());
    d->update(editor, false);
    EXPECT_EQ(r.f.count(FakeOp::setbb, 144), 3);
    EXPECT_TRUE(d->booted());
    EXPECT_EQ(gCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbBooted}}));
    EXPECT_EQ(d->pending(), CoreDsif::dsPROG);
    d->update(editor, false);
    EXPECT_EQ(d->state(), CoreDsif::dsPROG);
    // The program page shows: the host hears it after the boot.
    EXPECT_EQ(gCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbBooted}, {7, CoreDsif::kCbPage}}));
  }
}

TEST(CoreDsifBoot, FastBootEndsAndFailures) {
  struct Case {
    const char* label;
    bool page41;
    bool fail;
    int32_t next;
    int lines;  // stage lines shown
  } cases[] = {
      {"all stages in one tick, program page", true, false, CoreDsif::dsPROG, 3},
      {"all stages in one tick, second page set", false, false, CoreDsif::dsPROG2, 3},
      {"done and not ok: error without a stage line", true, true, CoreDsif::dsERRR, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DsifRig r;
    boot(r.f, 4, true, c.page41, c.fail);
    auto d = r.make();
    d->update(true, false);
    EXPECT_EQ(r.f.count(FakeOp::setbb, 144), 4);
    EXPECT_EQ(d->pending(), c.next);
    EXPECT_EQ(d->booted(), !c.fail);
    int shown = 0;
    for (int y = 0; y < d->rows(); ++y) shown += DsifRig::row(*d, y).find("STAGE") != std::string::npos;
    EXPECT_EQ(shown, c.lines);
  }
}

// A display past its boot, in state `s`.
std::unique_ptr<CoreDsif> booted(DsifRig& r, int32_t s, const std::string& global = "") {
  boot(r.f, 1, false, true);
  auto d = r.make(global);
  d->update(true, false);
  d->setpend(s);
  r.f.clear();
  gCalls.clear();
  return d;
}

TEST(CoreDsifCommon, StatusBlockAndEvaluateOnlyTicks) {
  DsifRig r;
  auto d = booted(r, CoreDsif::dsMAST);
  r.f.answer(FakeOp::getbh, 194, {-1});
  r.f.answer(FakeOp::getbh, 194, {3}, 1);
  r.f.answer(FakeOp::getbh, 194, {4}, 2);
  r.f.text(198, "gain out", 3);
  r.f.answer(FakeOp::getbd, 200, {12.5}, 3);
  r.f.text(203, "dB", 3);
  r.f.text(198, "Frequency", 4);
  r.f.answer(FakeOp::getbd, 200, {1234.5}, 4);
  d->update(true, true);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 403), 1);
  EXPECT_EQ(r.f.count(FakeOp::getbh, 194), 0) << "no status block";
  EXPECT_EQ(d->state(), CoreDsif::dsMAST);
  d->update(true, false);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 403), 1);
  const int16_t R = d->rows();
  const std::string names = DsifRig::row(*d, R, 49), values = DsifRig::row(*d, R + 1, 49),
                    units = DsifRig::row(*d, R + 2, 49);
  // Columns at 0, 7, 13, 19, 26, 32, 38, 44; names shortened and
  // upper-cased, values cut to five characters (four before a point).
  EXPECT_EQ(names, "  -    GAIN  FREQU   -      -     -     -     -  ");
  EXPECT_EQ(values, "       12.50 1234                                ");
  EXPECT_EQ(units, "        dB                                       ");
}

TEST(CoreDsifCommon, StateChangeEventsAndTheMenuLine) {
  DsifRig r;
  auto d = booted(r, CoreDsif::dsMAST);
  d->update(true, false);
  EXPECT_EQ(rowtext(*d->screen(), 20, d->rows() - 1, 8), ". MAST  ") << "the current page marked";
  // A click on the menu line over PROG (slot 0) moves to the program page;
  // later clicks of the same tick are dropped.
  for (int16_t x : {3, 13, 23}) {
    EvtqRec c = event(0);
    put<int32_t>(c, 8, x);
    put<int32_t>(c, 12, d->rows() - 1);
    r.queue->push(c);
  }
  d->update(true, false);
  EXPECT_EQ(d->pending(), CoreDsif::dsPROG);
  EXPECT_EQ(r.queue->count(), 0);
  // A click at column 59 selects nothing.
  d->setpend(CoreDsif::dsMAST);
  d->update(true, false);
  EvtqRec c = event(0);
  put<int32_t>(c, 8, 59);
  put<int32_t>(c, 12, d->rows() - 1);
  r.queue->push(c);
  d->update(true, false);
  EXPECT_EQ(d->pending(), CoreDsif::dsMAST);
  // State 25 becomes the batch state.
  d->setpend(CoreDsif::dsACTN);
  d->update(true, false);
  EXPECT_EQ(d->pending(), CoreDsif::dsBTCH);
}

// The log lines of the ticks, at level 3 (the demo's): a page change opens
// its tick with the update's start; every tick writes the state table's
// lookup and the update's end, in that order, tick after tick; below level
// 3 a tick writes nothing.
TEST(CoreDsifCommon, TicksLogTheirLookupAndEndAtLevelThree) {
  DsifRig r;
  auto d = booted(r, CoreDsif::dsMAST);
  const std::string m = std::to_string(CoreDsif::dsMAST);
  {
    LogCapture cap(3);
    for (int i = 0; i < 3; ++i) d->update(true, false);
    const std::string lookup = ">-------CoreStte: " + m + " -> " + m + "()<", end = ">-------CoreDsif update ends: " + m + "<";
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{">-------CoreDsif update starts: " + m + "<", lookup, end, lookup, end,
                                                     lookup, end}));
  }
  LogCapture quiet(2);
  d->setpend(CoreDsif::dsPROG);
  d->update(true, false);
  d->update(true, false);
  EXPECT_TRUE(quiet.lines().empty());
}

TEST(CoreDsifInput, WheelBypassAndProgramRequests) {
  DsifRig r;
  auto d = booted(r, CoreDsif::dsMAST);
  for (int32_t s : {1, 1, -3}) {
    EvtqRec w = event(3);
    put<int32_t>(w, 8, s);
    r.queue->push(w);
  }
  d->update(true, false);
  ASSERT_EQ(r.f.calls(FakeOp::setbi, 82).size(), 1u);
  EXPECT_EQ(r.f.calls(FakeOp::setbi, 82)[0].value, -1);
  for (int32_t s : {2, -2}) {
    EvtqRec w = event(3);
    put<int32_t>(w, 8, s);
    r.queue->push(w);
  }
  d->update(true, false);
  EXPECT_EQ(r.f.calls(FakeOp::setbi, 82).size(), 1u) << "a sum of 0 sends nothing";
  // Steps whose sum leaves the int range send the range's end.
  for (int32_t s : {INT32_MIN / 2 - 7, INT32_MIN / 2 - 7, 5}) {
    EvtqRec w = event(3);
    put<int32_t>(w, 8, s);
    r.queue->push(w);
  }
  d->update(true, false);
  ASSERT_EQ(r.f.calls(FakeOp::setbi, 82).size(), 2u);
  EXPECT_EQ(r.f.calls(FakeOp::setbi, 82)[1].value, INT32_MIN + 5);

  // A paired bypass key toggles 258 once.
  for (int i = 0; i < 2; ++i) {
    EvtqRec b = event(2);
    put<uint8_t>(b, 8, 1);
    r.queue->push(b);
  }
  d->update(true, false);
  d->update(true, false);
  EXPECT_EQ(r.f.count(FakeOp::setbb, 258), 1);

  // A program request with a follow-up: one load now, one on the next tick.
  r.f.clear();
  EvtqRec p = event(4);
  put<int32_t>(p, 8, 5);
  put<int32_t>(p, 12, 7);
  put<int32_t>(p, 28, -1);
  r.queue->push(p);
  d->setpend(CoreDsif::dsMAST);
  d->update(true, false);
  EXPECT_EQ(d->pending(), CoreDsif::dsBTCH);
  d->setpend(CoreDsif::dsMAST);
  d->update(true, false);
  std::vector<std::string> steps;
  for (const FakeCall& c : r.f.calls(FakeOp::setbs, 224))
    if (c.text.rfind("READ", 0) == 0) steps.push_back(c.text);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 2);
  EXPECT_EQ(steps, (std::vector<std::string>{"READPROGRAMNOMEMORY", "READPROGRAMNOMEMORY"}));
}

// request: a program request for program `program` with map values.
EvtqRec request(int32_t source, int32_t program, uint16_t map1, int16_t map2, bool coalesce = false) {
  EvtqRec p = event(4);
  p.sub = source;
  put<int32_t>(p, 8, program);
  put<int32_t>(p, 12, -1);
  put<uint16_t>(p, 20, map1);
  put<int16_t>(p, 22, map2);
  put<int32_t>(p, 28, -1);
  put<uint8_t>(p, 35, coalesce ? 1 : 0);
  return p;
}

std::vector<double> values(FakeEngine& f, FakeOp op, int32_t code) {
  std::vector<double> out;
  for (const FakeCall& c : f.calls(op, code)) out.push_back(c.value);
  return out;
}

TEST(CoreDsifInput, RequestOrderMapValuesAndConversions) {
  DsifRig r;
  // The link addresses the instance itself (its indexed values are not
  // routed across instances).
  r.f.answer(FakeOp::getbb, 443, {1});
  auto d = booted(r, CoreDsif::dsMAST);
  // Five coalescing requests of one source: only the last is taken.
  for (uint16_t i = 1; i <= 5; ++i) r.queue->push(request(3, 2, static_cast<uint16_t>(10 + i), 1, true));
  d->update(true, false);
  EXPECT_EQ(values(r.f, FakeOp::setbh, 498), (std::vector<double>{15}));
  EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 0) << "a second map value posts nothing";
  EXPECT_EQ(r.queue->count(), 0);

  // A host key goes before a waiting program request.
  r.f.clear();
  r.queue->push(request(1, 2, 21, 1));
  EvtqRec k = event(5);
  put<int32_t>(k, 8, 0);
  r.queue->push(k);
  d->update(true, false);
  EXPECT_EQ(r.f.count(FakeOp::setbh, 498), 0);
  d->update(true, false);
  EXPECT_EQ(values(r.f, FakeOp::setbh, 498), (std::vector<double>{21}));

  // Map values with a state index: 498, 532 and 589 (from 587), then the
  // load; a request past the button table is not remapped.
  r.f.clear();
  r.f.answer(FakeOp::getbi, 587, {77});
  EvtqRec m = request(1, 400, 6, 0);
  put<int32_t>(m, 28, 2);
  r.queue->push(m);
  d->setpend(CoreDsif::dsMAST);
  d->update(true, false);
  EXPECT_EQ(values(r.f, FakeOp::setbh, 498), (std::vector<double>{6}));
  EXPECT_EQ(values(r.f, FakeOp::setbh, 532), (std::vector<double>{0}));
  EXPECT_EQ(values(r.f, FakeOp::setbi, 589), (std::vector<double>{77}));
  EXPECT_EQ(r.f.count(FakeOp::setbv, 225), 1);
  for (const FakeCall& c : r.f.calls(FakeOp::getbi, 67)) EXPECT_EQ(c.index, -1) << "no remap read";
  std::vector<std::pair<std::string, int32_t>> posted;
  for (const FakeCall& c : r.f.calls(FakeOp::setbs, 224)) posted.emplace_back(c.text, c.index);
  EXPECT_EQ(posted, (std::vector<std::pair<std::string, int32_t>>{
                        {"LOADED:", -1}, {"LOADING:", -1}, {"400", 399}, {"LIST", -1}, {"READPROGRAMNOMEMORY", -1}}));

  // A tempo value with conversion and a tempo of 0 is stored unconverted.
  r.f.clear();
  EvtqRec t = event(7);
  put<int32_t>(t, 8, 4);
  put<int32_t>(t, 12, 1);
  put<double>(t, 16, 120.0);
  r.queue->push(t);
  d->setpend(CoreDsif::dsMAST);
  d->update(true, false);
  EXPECT_EQ(values(r.f, FakeOp::setbd, 575), (std::vector<double>{120.0}));
}

TEST(CoreDsifBatch, DrainsTheLinesAndMovesOn) {
  DsifRig r;
  auto d = booted(r, CoreDsif::dsBTCH2);
  d->update(true, false);
  EXPECT_EQ(r.f.count(FakeOp::setbv, 222), 1) << "batch start on entry";
  EXPECT_NE(DsifRig::row(*d, 0).find("BatchMode"), std::string::npos);
  r.f.answer(FakeOp::getbb, 226, {0, 0, 0, 1});
  r.f.text(226, "loading");
  r.f.text(221, "STATUS 3/4");
  // A reply that names no transition leaves the display in its batch state.
  r.f.text(224, "NONE");
  d->batchstep();
  EXPECT_EQ(d->batchlog()->count(), 3);
  EXPECT_EQ(d->pending(), CoreDsif::dsBTCH2);
  d->update(true, false);
  golden(TALVON_PANEL_GOLDEN_DIR, "batch.txt", screendump(*d->screen()));
  gCalls.clear();
  r.f.text(224, "MAST");
  d->batchstep();
  EXPECT_EQ(d->batchlog()->count(), 3) << "the batch had ended: no further lines";
  EXPECT_EQ(d->pending(), CoreDsif::dsMAST2);
  EXPECT_TRUE(gCalls.empty());
  d->update(true, false);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int64_t, int32_t>>{{7, CoreDsif::kCbBatch}}));
  EXPECT_EQ(d->state(), CoreDsif::dsMAST2);
  // Outside the batch states a wake-up does nothing.
  r.f.clear();
  d->batchstep();
  EXPECT_EQ(r.f.count(FakeOp::getbb, 226), 0);
}

}  // namespace

// The event-stream fuzz target runs over its seeds (here, and under the
// sanitizers in CI).
#include "tests/panel/fuzz/paneltick.cpp"

namespace {

TEST(CoreDsifFuzz, SeedStreamsRunThroughTicks) {
  const std::filesystem::path seeds = std::filesystem::path(TALVON_PANEL_GOLDEN_DIR) / ".." / "fuzz" / "paneltick.seeds";
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(seeds)) {
    std::ifstream in(e.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    ++n;
  }
  EXPECT_GE(n, 3);
}

}  // namespace
