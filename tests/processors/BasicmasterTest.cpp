// "basicmaster": chain order and skipped items, latency measured through the
// instance in every mode, transform picks and writes, the synchronous
// worker's re-preparation and the asynchronous worker's swaps.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "engine/processors/CoreEmfa.h"
#include "engine/processors/CoreEmfn.h"
#include "engine/processors/CoreMxfr.h"
#include "tests/processors/MasterRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

using Clock = std::chrono::steady_clock;

// Usable only after a successful preparation. The tests that set constant 6 to 1 cast the result
// further to CoreEmfa.
CoreEmfn& worker(CoreMins& m) { return *static_cast<CoreEmfn*>(m.stb().priv0); }

// start: prepares the master at 48 kHz / 64 and runs its first control tick.
int32_t start(rig::Program& p, CoreMins& m) {
  // The latency alone does not show success, since a failed preparation also returns 0 (see
  // MidSideParameterAbove32FailsInit). The tick after it makes the first application of the
  // transforms, so the tests find first picks already written or queued.
  const int32_t lat = m.prepr(48000, 64, p.fsys, 0);
  m.ctlup(0.0, 0, 0, 0);
  return lat;
}

// until: polls `done` every millisecond for up to 5 s.
template <class F>
bool until(F done) {
  // The condition is tried at least once, and the deadline is looked at only after it has failed.
  // Some callers process a block of audio inside `done`, so each poll may also move the signal
  // forward.
  const auto end = Clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes the four keys of number transform n. The target is an instance number and the slot a
// constant number, both counted from 1: numberTransform(1, "10;20;30", 2, 1, 0) makes parameter 1
// pick one of three values for consts.at(0) of instance 2. The type is the pick mode tested in
// NumberPicksFollowTheTable.
std::string numberTransform(int n, const char* table, int target, int slot, int type) {
  const std::string k = std::to_string(n);
  return "<TRANSFORM" + k + ">" + table + "</TRANSFORM" + k + "><EXTERNALTRANSFORM" + k + ">" +
         std::to_string(target) + "</EXTERNALTRANSFORM" + k + "><CONSTTRANSFORM" + k + ">" + std::to_string(slot) +
         "</CONSTTRANSFORM" + k + "><TYPETRANSFORM" + k + ">" + std::to_string(type) + "</TYPETRANSFORM" + k + ">";
}

// The list holds file names separated by semicolons, and slot 2 means docs.at(1).
std::string documentTransform(int n, const char* list, int target, int slot) {
  const std::string k = std::to_string(n);
  return "<TRANSFORM" + k + ">" + list + "</TRANSFORM" + k + "><EXTERNALTRANSFORM" + k + ">" +
         std::to_string(target) + "</EXTERNALTRANSFORM" + k + "><FILENAMEDOCUMENTTRANSFORM" + k + ">" +
         std::to_string(slot) + "</FILENAMEDOCUMENTTRANSFORM" + k + ">";
}

// Built from the byte count, so trailing zeros are kept and can be compared. An empty document is
// answered without calling at(0).
std::string bytesOf(const CoreVect<uint8_t>& d) {
  return d.count() ? std::string(reinterpret_cast<const char*>(d.at(0)), d.count()) : std::string();
}

}  // namespace

// ---- Chain ------------------------------------------------------------------

TEST(Basicmaster, ChainRunsMembersInOrderAndSkipsBadItems) {
  struct Row {
    const char* label;
    const char* chain;
    double out;  // members 1..3 append their digit: y = 10 y + digit
    int members;
  } rows[] = {
      {"1;3;2 in that order", "1;3;2", 132, 3},
      {"one member twice", "2;2", 22, 2},
      {"out of range, non-numeric and the master itself skipped", "0;13;x;10;3", 3, 1},
      {"a master whose chain leads back skipped", "9;1", 1, 1},
      {"empty chain", "", 0, 0},
  };
  // From an input of 0, the chain 1;3;2 gives 1, then 13, then 132, so the output spells the order
  // in which the members ran. A skipped item leaves no digit.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    rig::Program p;
    for (int n = 1; n <= 3; ++n) p.member(n, n, 0, 1);
    p.master(9, "10", {});  // loaded only: its chain names instance 10
    CoreMins& m = p.master(10, r.chain, {{1, 1}});
    ASSERT_EQ(start(p, m), 0);
    EXPECT_EQ(worker(m).members(), r.members);
    std::vector<double> l(8, 0.0), rr(8, 0.0);
    rig::run(m, l, rr);
    EXPECT_EQ(l[7], r.out);
    EXPECT_EQ(rr[7], r.out);
  }
}

TEST(Basicmaster, MidSideParameterAbove32FailsInit) {
  rig::Program p;
  p.member(1, 1.0);
  CoreMins& m = p.master(10, "1", {{4, 33}});
  // The return value is 0 for the failure and for the good master below alike; loaded() and
  // prepared() tell them apart.
  EXPECT_EQ(m.prepr(48000, 64, p.fsys, 0), 0);
  EXPECT_FALSE(m.loaded());
  CoreMins& ok = p.master(11, "1", {{4, 32}});
  EXPECT_EQ(ok.prepr(48000, 64, p.fsys, 0), 0);
  EXPECT_TRUE(ok.prepared());
  EXPECT_NE(worker(ok).splitter(), nullptr);
}

// ---- Latency ----------------------------------------------------------------

TEST(Basicmaster, ImpulseLeavesAtTheReportedLatency) {
  struct Row {
    const char* label;
    int mode, factor, frames, c16;
    bool sub;
  } rows[] = {
      {"chain, fixed, frames 1", 0, 1, 1, 0, false},   {"chain, fixed, frames 16", 0, 1, 16, 0, false},
      {"chain, sub-block 16", 0, 1, 16, 0, true},      {"outside oversampler x1", 1, 1, 8, 0, false},
      {"outside oversampler x2", 1, 2, 8, 0, false},   {"outside oversampler x4", 1, 4, 8, 32, false},
      {"own oversampler x1, fixed", 2, 1, 8, 0, false}, {"own oversampler x2, fixed", 2, 2, 8, 16, false},
      {"own oversampler x2, sub-block 32", 2, 2, 8, 32, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    rig::Program p(1000, r.sub ? 1 : 0);
    // Member delays 2 + (3 + frames 5 gather 4) + 3 = 12 samples: a whole
    // number of base samples at every factor.
    p.member(1, 1.0, 2);
    // The fifth argument makes this member gather 5 frames, which adds 4 samples to its own delay
    // of 3. The chain's total of 12 divides evenly by the factors 1, 2 and 4, so the expected
    // latency never falls between two base samples.
    p.member(3, 1.0, 3, 0, 5);
    p.member(2, 1.0, 3);
    CoreMins& m = p.master(10, "1;3;2", {{1, r.frames}, {2, r.factor}, {3, r.mode}, {16, r.c16}, {18, 2}});
    // Makes sure that the rig supplied no kernel, so the one copied in below is the one in use. It
    // has to be in place before start() prepares the master.
    ASSERT_EQ(m.stb().waves.at(0)->count(), 0u);
    const std::vector<double> k = testsig::ovsKernel(r.factor);
    m.stb().waves.at(0)->resize(static_cast<uint32_t>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) *m.stb().waves.at(0)->at(static_cast<uint32_t>(i)) = k[i];
    const int32_t lat = start(p, m);
    ASSERT_TRUE(m.prepared());
    EXPECT_EQ(m.stb().subblk_on != 0, r.sub);
    std::vector<double> l(2048, 0.0), rr(2048, 0.0);
    // The two channels get impulses at different places and with opposite signs, so swapped or
    // mixed channels would show up in the positions below.
    l[300] = 1.0;
    rr[500] = -1.0;
    rig::run(m, l, rr);
    EXPECT_EQ(static_cast<int32_t>(testsig::loudest(l)) - 300, lat);
    EXPECT_EQ(static_cast<int32_t>(testsig::loudest(rr)) - 500, lat);
    // The wide tolerance leaves room for the oversamplers' band limit, which spreads the impulse
    // over neighbouring samples.
    EXPECT_NEAR(l[300 + static_cast<size_t>(lat)], 1.0, 0.2);
  }
}

// ---- Transforms -------------------------------------------------------------

TEST(Basicmaster, NumberPicksFollowTheTable) {
  // Entry i holds the value i, so a pick from this table reads directly as its index.
  std::vector<double> hundred;
  for (int i = 0; i < 100; ++i) hundred.push_back(i);
  struct Row {
    const char* label;
    std::vector<double> table;
    int mode;
    double v, want;
  } rows[] = {
      {"mode 1, 0.5 gives entry 50", hundred, 1, 0.5, 50},
      {"mode 1, 0.506 still entry 50", hundred, 1, 0.506, 50},
      {"mode 1, 0.994 entry 99", hundred, 1, 0.994, 99},
      {"mode 1, 1.0 clamps to the last", hundred, 1, 1.0, 99},
      {"mode 1, short table gives its last", {5, 6, 7}, 1, 0.5, 7},
      {"mode 1, negative gives the first", {5, 6, 7}, 1, -0.2, 5},
      {"mode 0, below half a step", {1, 2, 4}, 0, 0.24, 1},
      {"mode 0, half a step rounds up", {1, 2, 4}, 0, 0.25, 2},
      {"mode 0, top", {1, 2, 4}, 0, 1.0, 4},
      {"mode 0, above 1 clamps", {1, 2, 4}, 0, 3.0, 4},
      {"mode 0, negative", {1, 2, 4}, 0, -1.0, 1},
      {"mode 0, NaN", {1, 2, 4}, 0, std::nan(""), 1},
      {"other mode: first entry", {1, 2, 4}, 7, 0.9, 1},
      {"empty table, mode 0", {}, 0, 0.7, 0},
      {"empty table, mode 1", {}, 1, 0.7, 0},
      {"empty table, other mode", {}, 3, 0.7, 0},
  };
  // Mode 1 expects the index v * 100 cut to a whole number and held within the table: 0.506 gives
  // 50, and 0.5 on three entries is held at index 2, the value 7. Mode 0 spreads 0..1 over the
  // table and rounds: with three entries 0.24 * 2 = 0.48 gives index 0, while 0.25 * 2 = 0.5 gives
  // index 1.
  for (const Row& r : rows) {
    CoreMxfr x;
    x.table = r.table;
    x.mode = r.mode;
    EXPECT_EQ(x.pickn(r.v), r.want) << r.label;
  }
  CoreMxfr d;
  d.kind = CoreMxfr::kDocument;
  EXPECT_EQ(d.pickd(0.5), -1) << "empty list";
  d.docs = {CoreStrg("a"), CoreStrg("b"), CoreStrg("c")};
  // Documents follow the rounding of mode 0: over three names 0.74 * 2 = 1.48 gives index 1 and
  // 0.75 * 2 = 1.5 gives index 2.
  const std::pair<double, int> docs[] = {{0.2, 0}, {0.25, 1}, {-1.0, 0}, {0.74, 1}, {0.75, 2}, {1.0, 2}};
  for (auto [v, want] : docs) EXPECT_EQ(d.pickd(v), want) << v;
}

TEST(Basicmaster, TransformsWriteConstantsAndDocuments) {
  rig::Program p;
  p.member(1, 1.0);
  p.member(2, 1.0);
  p.write("a.txt", "alpha");
  p.write("b.txt", "bravo!");
  // Parameter n drives transform n, while the worker's calls count from 0, so number 6 is
  // transform(5). Numbers 1, 2, 6 and 7 have usable targets; 3, 4 and 5 each name something that
  // does not exist.
  const std::string xf = numberTransform(1, "10;20;30", 2, 1, 0) + documentTransform(2, "a.txt;b.txt", 1, 2) +
                         numberTransform(3, "1;2", 3, 1, 0) +      // target outside the chain
                         numberTransform(4, "1;2", 1, 49, 0) +     // constant 49 does not exist
                         documentTransform(5, "a.txt;b.txt", 1, 11) +  // document 11 does not exist
                         documentTransform(6, "b.txt;../x.txt", 1, 3) +
                         documentTransform(7, "a.txt;missing.txt", 1, 4);
  CoreMins& m = p.master(10, "1;2", {{1, 1}}, xf);
  start(p, m);
  CoreEmfn& w = worker(m);
  // Unusable transforms keep their place in the list, so the numbers of those after them do not
  // shift.
  ASSERT_EQ(w.transforms(), 7);
  CoreMins& one = *p.ins[0];
  CoreMins& two = *p.ins[1];
  // The first application always writes a number; a document only when the
  // pick leaves the first name.
  EXPECT_EQ(*two.stb().consts.at(0), 10.0);
  EXPECT_EQ(two.stb().docs.at(1)->count(), 0u);

  p.param(1, 1.0);
  p.param(2, 1.0);
  for (int i = 3; i <= 7; ++i) p.param(i, 1.0);
  // Setting a parameter writes nothing by itself; the control tick applies the new picks.
  m.ctlup(0.0, 0, 0, 0);
  EXPECT_EQ(*two.stb().consts.at(0), 30.0);
  // The document's bytes followed by two zeros.
  EXPECT_EQ(bytesOf(*one.stb().docs.at(1)), std::string("bravo!\0\0", 8));
  EXPECT_EQ(std::string(p.recs[0].curdoc(1).text()), "bravo!");
  // Slot 48 is the last constant. Transform 4 asked for 49, and this shows that the write was
  // dropped, not moved onto the last slot.
  EXPECT_EQ(*one.stb().consts.at(48 - 1), 0.0);
  // A name that leaves the folder and a missing file write nothing and keep
  // the current document, so the next application tries again.
  EXPECT_EQ(one.stb().docs.at(2)->count(), 0u);
  EXPECT_EQ(one.stb().docs.at(3)->count(), 0u);
  // Number 6 picked the name leading out of the folder, so its first name is still the current
  // one.
  EXPECT_EQ(std::string(w.transform(5).current.text()), "b.txt");
  EXPECT_EQ(std::string(w.transform(6).current.text()), "a.txt");
  // Still reported as changed, because the pick (missing.txt) differs from the current name
  // (a.txt) after the failed read.
  EXPECT_TRUE(w.xfchg(6));
  for (int i : {2, 3, 4}) EXPECT_FALSE(w.xfchg(i)) << "unusable transform " << i + 1;
  p.write("missing.txt", "late");
  // With the file now present, the pending pick succeeds without being forced. The four bytes of
  // the text and two zeros make six.
  EXPECT_TRUE(w.xfapp(6, one, false));
  EXPECT_EQ(bytesOf(*one.stb().docs.at(3)), std::string("late\0\0", 6));
  // The same pick again writes nothing unless forced.
  EXPECT_FALSE(w.xfapp(1, one, false));
  EXPECT_TRUE(w.xfapp(1, one, true));
}

TEST(Basicmaster, TransformListEndsAtTheFirstGapAndKeepsThirtyTwo) {
  rig::Program p;
  p.member(1, 1.0);
  // Number 2 is absent, so the list ends there and number 3 is not counted.
  std::string gap = numberTransform(1, "1", 1, 1, 0) + numberTransform(3, "1", 1, 1, 0);
  std::string many;
  for (int n = 1; n <= 40; ++n) many += numberTransform(n, "1;2", 1, 1, 0);
  CoreMins& a = p.master(10, "1", {}, gap);
  start(p, a);
  EXPECT_EQ(worker(a).transforms(), 1);
  CoreMins& b = p.master(11, "1", {}, many);
  start(p, b);
  EXPECT_EQ(worker(b).transforms(), 32);
}

// ---- Synchronous worker -------------------------------------------------------

TEST(Basicmaster, SyncTransformChangeRepreparesOnTheWorkerWithFadeToAlignedDry) {
  rig::Program p(1000);  // 48-sample monitoring fade
  p.member(1, 1.0, 4);   // gain member, 4 samples of delay
  CoreMins& m = p.master(10, "1", {{1, 1}}, numberTransform(1, "2;3;4", 1, 1, 0));
  ASSERT_EQ(start(p, m), 4);
  CoreEmfn& w = worker(m);
  std::vector<double> out, in;
  size_t n = 0;
  // block: 64 input samples of a ramp with one control tick, recorded.
  auto block = [&]() {
    // A ramp rather than a constant, so a dry signal shifted by a single sample gives a wrong
    // ratio. It restarts every 5000 samples, which keeps it below 0.5 but makes an occasional
    // input sample exactly 0.
    std::vector<double> l(64), r(64);
    for (size_t k = 0; k < 64; ++k, ++n) l[k] = r[k] = 1e-4 * static_cast<double>(n % 5000);
    in.insert(in.end(), l.begin(), l.end());
    rig::run(m, l, r, 64);
    out.insert(out.end(), l.begin(), l.end());
  };
  // Settled means that the worker's result has caught up with the number of changes and the fade
  // has ended. Either alone could be true while the other is still under way.
  auto settled = [&]() { return w.result() == w.changes() && w.crossfader()->state() == CoreLmod::kIdle; };
  // The first application wrote gain 2: one re-preparation already.
  ASSERT_TRUE(until([&]() {
    block();
    return settled() && w.changes() == 1;
  }));
  // Forgets the preparations made so far, so the records checked below belong to the second change
  // alone.
  rig::seen.clear();
  const size_t from = out.size();
  p.param(1, 1.0);  // gain 4
  ASSERT_TRUE(until([&]() {
    block();
    return settled() && w.changes() == 2;
  }));
  // Four more blocks, so that the recording ends well inside the steady part at the new gain.
  for (int i = 0; i < 4; ++i) block();
  {
    // The worker thread also writes these records, hence the lock.
    std::lock_guard<std::mutex> g(rig::seen.m);
    ASSERT_FALSE(rig::seen.inits.empty());
    for (auto id : rig::seen.inits) EXPECT_NE(id, std::this_thread::get_id()) << "prepared off the worker thread";
    EXPECT_EQ(rig::seen.gains.back(), 4.0);
  }
  // Before: twice the aligned input; then the aligned dry input alone for a
  // while (the hold); at the end four times it.
  auto ratio = [&](size_t i) { return in[i - 4] != 0.0 ? out[i] / in[i - 4] : -1.0; };
  // Starting 10 samples in keeps i - 4 within the recording; the loop then walks to the first
  // sample that is no longer twice the input.
  size_t i = from + 10;
  while (i < out.size() && std::fabs(ratio(i) - 2.0) < 1e-9) ++i;
  size_t held = 0, firstHeld = 0;
  for (size_t j = i; j < out.size(); ++j)
    if (std::fabs(ratio(j) - 1.0) < 1e-9) {
      if (held++ == 0) firstHeld = j;
    }
  EXPECT_GT(held, 1000u) << "the output held the aligned dry signal";
  // The dry stretch must begin later than the first deviation: at least one sample lies between
  // them, which a hard switch to dry would not give.
  EXPECT_GT(firstHeld, i);
  EXPECT_NEAR(ratio(out.size() - 1), 4.0, 1e-9);
  // Never outside the mix of the two: the re-prepared member starts from an
  // empty delay, so the first samples of the fade back dip a little below
  // the dry signal.
  for (size_t j = from; j < out.size(); ++j) {
    if (in[j - 4] == 0.0) continue;
    ASSERT_TRUE(ratio(j) >= 0.9 && ratio(j) <= 4.0 + 1e-9) << j << " " << out[j] << " " << in[j - 4];
  }
}

// ---- Asynchronous worker --------------------------------------------------------

TEST(Basicmaster, AsyncSwapsClonesAtOnceAndTheSlotFollows) {
  rig::Program p;
  p.member(1, 1.0);
  p.write("a.txt", "alpha");
  p.write("b.txt", "bravo!");
  CoreMins& m = p.master(10, "1", {{1, 1}, {6, 1}},
                         numberTransform(1, "1;2;4", 1, 1, 0) + documentTransform(2, "a.txt;b.txt", 1, 2));
  start(p, m);
  // The cast holds because constant 6 is 1 here, which selects the asynchronous worker.
  auto& w = static_cast<CoreEmfa&>(worker(m));
  ASSERT_FALSE(w.crossfading());
  // The first tick queued picks that differ from nothing written yet: one
  // swap happens; wait for it before changing anything.
  ASSERT_TRUE(until([&]() { return w.swaps() >= 1; }));
  // Cleared after the first swap has been seen, since its preparation would otherwise count as a
  // second clone below.
  rig::seen.clear();
  const int swaps = w.swaps();
  // Both parameters change before the single tick, so that the two picks reach the worker together
  // and can share one clone.
  p.param(1, 1.0);
  p.param(2, 1.0);
  m.ctlup(0.0, 0, 0, 0);
  ASSERT_TRUE(until([&]() { return w.swaps() > swaps; }));
  CoreHndl<CoreMins> live = w.member(0);
  // The chain now runs a clone. It carries the new gain of 4, and the program's record points to
  // it as the live instance, while the instance in p.ins keeps its old document.
  EXPECT_NE(live.get(), p.ins[0].get());
  EXPECT_EQ(*live->stb().consts.at(0), 4.0);
  EXPECT_EQ(p.recs[0].live(), live.get());
  EXPECT_EQ(std::string(p.recs[0].curdoc(1).text()), "bravo!");
  EXPECT_EQ(std::string(p.ins[0]->doctx(1).text()), "") << "the program's own instance is untouched";
  {
    std::lock_guard<std::mutex> g(rig::seen.m);
    ASSERT_EQ(rig::seen.inits.size(), 1u) << "one clone for both transforms";
    EXPECT_NE(rig::seen.inits[0], std::this_thread::get_id());
  }
  std::vector<double> l(16, 0.25), r(16, 0.25);
  rig::run(m, l, r);
  // 0.25 * 4 = 1.0, so the audio really goes through the clone.
  EXPECT_EQ(l[15], 1.0);
}

TEST(Basicmaster, AsyncTwoRequestsForOneTransformInOnePass) {
  rig::Program p;
  p.member(1, 1.0);
  CoreMins& m = p.master(10, "1", {{1, 1}, {6, 1}}, numberTransform(1, "2;3;4", 1, 1, 0));
  start(p, m);
  auto& w = static_cast<CoreEmfa&>(worker(m));
  ASSERT_TRUE(until([&]() { return w.swaps() >= 1; }));
  rig::seen.clear();
  // Counted after the first swap, so the difference checked below covers just the work requested
  // here.
  const int passes = w.passes();
  // The first argument counts transforms from 0. Over the table 2;3;4, 1.0 * 2 gives index 2 and
  // 0.5 * 2 gives index 1.
  w.setxv(0, 1.0);  // pick 4
  w.setxv(0, 0.5);  // pick 3: applied in order to the same clone
  w.work(true);
  // A fixed wait instead of until(), because the test must also notice a second pass, which
  // polling for the first one would miss.
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(w.passes(), passes + 1);
  std::lock_guard<std::mutex> g(rig::seen.m);
  // One recorded gain means that the clone was prepared once, after both writes. Had each request
  // made its own clone, 4 would appear before 3.
  ASSERT_EQ(rig::seen.gains.size(), 1u);
  EXPECT_EQ(rig::seen.gains[0], 3.0);
  EXPECT_EQ(*w.member(0)->stb().consts.at(0), 3.0);
}

TEST(Basicmaster, AsyncCrossfadeFollowsTheWeights) {
  rig::Program p;
  p.member(1, 1.0);
  // Fade 1000 µs = 48 samples after a delay of 500 µs = 24 samples.
  CoreMins& m = p.master(10, "1", {{1, 1}, {6, 1}, {9, 1000}, {10, 500}}, numberTransform(1, "1;2", 1, 1, 0));
  start(p, m);
  auto& w = static_cast<CoreEmfa&>(worker(m));
  ASSERT_TRUE(w.crossfading());
  // The first pick (1) already went through a crossfade record.
  ASSERT_TRUE(until([&]() { return w.nextchains() == 1; }));
  // 200 samples are more than the 24 of delay plus the 48 of fade, so the first crossfade is over
  // and its record gone before the measured one begins.
  std::vector<double> warm(200, 1.0), wr(200, 1.0);
  rig::run(m, warm, wr);
  ASSERT_EQ(w.nextchains(), 0);
  p.param(1, 1.0);  // gain 2
  m.ctlup(0.0, 0, 0, 0);
  // Waits until the new chain is queued. The fade moves only as audio is processed, so sample 0 of
  // the next run is its exact start.
  ASSERT_TRUE(until([&]() { return w.nextchains() == 1; }));
  std::vector<double> l(100, 1.0), r(100, 1.0);
  rig::run(m, l, r);
  // w = 1 before the delay, the ramp 1 .. 0 over 48 points, then 0:
  // output = w * 1 + (1 - w) * 2.
  for (size_t i = 0; i < 24; ++i) EXPECT_EQ(l[i], 1.0) << i;
  EXPECT_EQ(l[24], 1.0);
  // 48 points have 47 steps between them. Sample 24 still has weight 1, each following sample adds
  // 1/47 to the output, and sample 71 reaches weight 0, an output of 2.
  for (size_t i = 25; i < 72; ++i) EXPECT_NEAR(l[i] - l[i - 1], 1.0 / 47.0, 1e-12) << i;
  for (size_t i = 72; i < 100; ++i) EXPECT_EQ(l[i], 2.0) << i;
  // The record is used up, and the chain's own member is now the clone with gain 2.
  EXPECT_EQ(w.nextchains(), 0);
  EXPECT_EQ(*w.member(0)->stb().consts.at(0), 2.0);
}

TEST(Basicmaster, AsyncMonitoredSwapFadesToDryAndBack) {
  rig::Program p(1000);
  p.member(1, 1.0);
  // Constant 7 switches on the monitored swap, which fades to the dry signal and back around the
  // exchange.
  CoreMins& m = p.master(10, "1", {{1, 1}, {6, 1}, {7, 1}}, numberTransform(1, "2;4", 1, 1, 0));
  start(p, m);
  auto& w = static_cast<CoreEmfa&>(worker(m));
  std::vector<double> out;
  auto block = [&]() {
    // A constant input gives each stage its own level: 1.0 at gain 2, 0.5 when dry, 2.0 at gain 4.
    std::vector<double> l(64, 0.5), r(64, 0.5);
    rig::run(m, l, r);
    out.insert(out.end(), l.begin(), l.end());
    // Gives the worker thread time to run between blocks.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  ASSERT_TRUE(until([&]() {
    block();
    // Waiting for idle as well keeps the first swap's own dip out of the part that is measured.
    return w.swaps() >= 1 && w.crossfader()->state() == CoreLmod::kIdle;
  }));
  const size_t from = out.size();
  const int swaps = w.swaps();
  p.param(1, 1.0);
  m.ctlup(0.0, 0, 0, 0);
  ASSERT_TRUE(until([&]() {
    block();
    return w.swaps() > swaps && w.crossfader()->state() == CoreLmod::kIdle;
  }));
  block();
  // 1.0 before, the dry 0.5 while held, 2.0 after; one dip only.
  int dips = 0;
  bool inDry = false;
  for (size_t i = from; i < out.size(); ++i) {
    const bool dry = out[i] == 0.5;
    // Counts the entries into the dry level, not its samples. Exact comparison with 0.5 works
    // because the input is constant.
    if (dry && !inDry) ++dips;
    inDry = dry;
    ASSERT_TRUE(out[i] >= 0.5 && out[i] <= 2.0) << i;
  }
  EXPECT_EQ(dips, 1);
  EXPECT_EQ(out[from], 1.0);
  EXPECT_EQ(out.back(), 2.0);
}

TEST(Basicmaster, ReleasingWhileAPassWaitsForTheLoadLockReturnsPromptly) {
  rig::Program p;
  p.member(1, 1.0);
  CoreMins& m = p.master(10, "1", {{1, 1}, {6, 1}}, numberTransform(1, "1;2", 1, 1, 0));
  // Taken before the master starts, so that the worker's first pass is bound to find the lock
  // held.
  ASSERT_TRUE(p.fsys->ldlock->tryac());
  start(p, m);
  auto& w = static_cast<CoreEmfa&>(worker(m));
  // Without this wait the release could come before the worker reaches the lock, and the test
  // would then show nothing.
  ASSERT_TRUE(until([&]() { return w.loadwaits() > 0; }));
  const auto t0 = Clock::now();
  // This thread gives the lock back only after the call has returned, so a release that waited for
  // the pass to get the lock would never end.
  m.unlod();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
  EXPECT_LT(ms, 5000);  // a release that waited would wait as long as the lock is held
  p.fsys->ldlock->relse();
}

TEST(Basicmaster, AudioPathAllocatesNothing) {
  struct Row {
    const char* label;
    std::vector<std::pair<int, double>> consts;
    bool fading;
  } rows[] = {
      {"synchronous, mid/side", {{1, 1}, {4, 2}}, false},
      {"synchronous, outside oversampler x2", {{1, 16}, {2, 2}, {3, 1}}, false},
      {"asynchronous, in a crossfade", {{1, 1}, {6, 1}, {9, 10000000}}, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    rig::Program p;
    p.member(1, 1.0, 3);
    p.member(2, 0.5, 0, 0, 8);
    CoreMins& m = p.master(10, "1;2", r.consts, numberTransform(1, "1;2", 1, 1, 0));
    start(p, m);
    std::vector<double> l(256, 0.25), rr(256, 0.25);
    // A first run outside the guard takes any work that happens only once.
    rig::run(m, l, rr, 64);
    if (r.fading) {
      auto& w = static_cast<CoreEmfa&>(worker(m));
      // The fade lasts 10000000 µs, 480000 samples at 48 kHz. The 512 samples of both runs cannot
      // finish it, so the guarded run is certain to be inside the crossfade.
      ASSERT_TRUE(until([&]() { return w.nextchains() == 1; }));
    }
    // Counts this thread only, so that allocations on the worker thread do not fail the test.
    AllocGuard g(AllocGuard::Scope::Thread);
    rig::run(m, l, rr, 64);
    // Disarmed before the check, whose failure message may itself allocate.
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
}
