/*
 * Builds small processing graphs from fake instances in a HostRig, runs blocks through the host
 * and compares the samples, latency figures, calls and counters with values worked out by hand.
 * The usual order is to add instances, place them as nodes, attach steps, call resol to settle the
 * graph, and then call procs. The fakes scale their input by a known gain and record what they are
 * told, so a wrong route shows up as a wrong factor and a skipped instance as a block count of
 * zero. The rows of kGraphs serve the table test and, by index, two later tests.
 */
#include "engine/plugin/CoreMhst.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/runtime/LogHook.h"
#include "tests/plugin/HostRig.h"
#include "tests/support/AllocGuard.h"

namespace {

// One graph and what it makes of the input: out = gain * in delayed by
// `delay` samples (added to the prior output when adding); an empty graph
// (gain 0) clears when replacing and leaves the outputs when adding.
struct GraphRow {
  const char* label;
  // Runs on a fresh rig before resol, so it only adds instances, nodes and steps. Nodes and steps
  // name an instance by the order in which it was added, starting at 0.
  std::function<void(HostRig&)> build;
  double gain;
  // Counts only delay that really reaches the samples. Latency that a fake merely reports does not
  // shift its output, so most rows keep 0 here.
  int delay;
};

// Other tests pick rows by position: kGraphs[4] is the copy and add steps, kGraphs[6] the mixer
// delay. Insert new rows at the end, or adjust those indices too.
const GraphRow kGraphs[] = {
    {"empty graph", [](HostRig&) {}, 0.0, 0},
    {"one instance", [](HostRig& r) { r.add(1.5); r.node(0, 0, 0, 0); }, 1.5, 0},
    {"two stages in series",
     [](HostRig& r) {
       r.add(2);
       r.add(3);
       // The arguments after the instance are stage, input slot and output slot. Both nodes use
       // slot 0, so stage 1 reads what stage 0 wrote there: 2 * 3 = 6.
       r.node(0, 0, 0, 0);
       r.node(1, 1, 0, 0);
     },
     6.0, 0},
    {"two nodes on one slot: replace then add",
     [](HostRig& r) {
       r.add(2);
       r.add(3);
       r.node(0, 0, 0, 0);
       // Both nodes sit in stage 0 and write slot 0. The first replaces its content and the second
       // adds to it, giving 2x + 3x = 5x; if the second replaced as well, the result would be 3x.
       r.node(1, 0, 0, 0);
     },
     5.0, 0},
    {"copy step then add step",
     [](HostRig& r) {
       r.add(2);
       r.add(3);
       r.add(1);
       r.node(0, 0, 0, 0);
       r.node(1, 0, 0, 1);
       // Node 2 reads slot 2, which no node writes, so its input comes from its steps alone. The
       // first copies 2x over the slot, the second adds 3x, and the gain of 1 passes on 5x. In the
       // opposite order the copy would wipe out the sum.
       r.node(2, 1, 2, 0);
       r.step(2, "true dummy replacing", 0);
       r.step(2, "true dummy sum", 1);
     },
     5.0, 0},
    {"mixer pass",
     [](HostRig& r) {
       r.add(2);
       r.add(9);
       r.node(0, 0, 0, 0);
       // The mixer node's instance has a gain of 9, yet the expected gain stays 2: the signal
       // passes the stage without that instance's output. A result of 18 would mean it had been
       // run into the path.
       r.node(1, 1, 0, 0, true, 0);
     },
     2.0, 0},
    {"mixer delay is L - P",
     [](HostRig& r) {
       r.add(1, 10);
       r.add(9, 5);
       r.add(1, 7);
       r.node(0, 0, 0, 0);
       // Here the mixer stage also delays. The latency from this node to the end is 5 + 7 = 12 and
       // the latency after it is 7, so the signal is held back 12 - 7 = 5 samples, which is the
       // latency the bypassed instance reports.
       r.node(1, 1, 0, 0, true, 1);
       r.node(2, 2, 0, 0);
     },
     1.0, 5},
};

template <class T>
void runGraph(const GraphRow& row, bool replacing, int subblock) {
  // The trace names the row and variant in a failure message, since the assertion itself gives
  // only channel and frame. A failed ASSERT leaves just this call, so the remaining combinations
  // still run.
  SCOPED_TRACE(std::string(row.label) + (replacing ? ", replacing" : ", adding") +
               (sizeof(T) == 8 ? ", double" : ", float") + ", sub-block " + std::to_string(subblock));
  HostRig r;
  row.build(r);
  r.host.resol();
  // With 16, the 64 frames are handled in four pieces, and the mixer's 5-sample delay has to carry
  // samples over from one piece to the next. With 0, prepr is not called at all.
  if (subblock > 0) r.host.prepr(subblock);
  const int frames = 64;
  const T fill = T(0.5);
  Block<T> b(frames, 2, fill);
  const std::vector<std::vector<T>> in = b.in;  // the graph may work in place in the inputs
  r.host.procs(BlockCtx{.in = b.inp.data(),
                        .out = b.outp.data(),
                        .frames = frames,
                        .format = sizeof(T) == 8 ? SampleFormat::f64 : SampleFormat::f32,
                        .replacing = replacing,
                        .hostChannels = 2});
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < frames; ++i) {
      // Each run has a new rig, so the delay line starts out silent and the first row.delay frames
      // expect zero input.
      const double x = i >= row.delay ? static_cast<double>(in[c][i - row.delay]) : 0.0;
      // When adding, the 0.5 already in the outputs must survive: a gain of 2 on an input of 0.1
      // gives 0.2 + 0.5 = 0.7. When replacing, any remainder of the 0.5 is an error.
      const double want = row.gain * x + (replacing ? 0.0 : static_cast<double>(fill));
      ASSERT_NEAR(static_cast<double>(b.out[c][i]), want, 1e-5) << "channel " << c << " frame " << i;
    }
}

TEST(CoreMhstTest, GraphTable) {
  for (const GraphRow& row : kGraphs)
    for (bool replacing : {true, false})
      for (int sub : {0, 16}) {
        runGraph<float>(row, replacing, sub);
        runGraph<double>(row, replacing, sub);
      }
}

TEST(CoreMhstTest, LatencyFiguresAndMixerDelay) {
  HostRig r;
  kGraphs[6].build(r);
  r.host.resol();
  // The three stages run in series, so their latencies add up: 10 + 5 + 7 = 22.
  EXPECT_EQ(r.host.latency(), 22);
  // Returns the value of the latest setbl call with this code, or -1 if there was none, so earlier
  // figures that were later overwritten do not matter.
  auto last = [&](int i, int32_t code) {
    double v = -1;
    for (auto& c : r.fakes[i]->calls())
      if (c.sw == "setbl" && c.code == code) v = c.value;
    return v;
  };
  // Code 431 carries the latency from the instance to the end of the graph, its own included, and
  // 432 the part that comes after it. Working backwards: 7 and 0, then 5 + 7 = 12 and 7, then 10 +
  // 12 = 22 and 12.
  EXPECT_EQ(last(2, 431), 7);
  EXPECT_EQ(last(2, 432), 0);
  EXPECT_EQ(last(1, 431), 12);
  EXPECT_EQ(last(1, 432), 7);
  EXPECT_EQ(last(0, 431), 22);
  EXPECT_EQ(last(0, 432), 12);
  EXPECT_TRUE(r.links[1]->delay.active);
  EXPECT_EQ(r.links[1]->delay.set->delay(), 5);
}

TEST(CoreMhstTest, AlignmentTakesTheSmallestNonNegativeValue) {
  struct Row {
    const char* label;
    int32_t extdelay1, extdelay2;
    int32_t latency;
    bool aligned;
  };
  // The smallest value that is not negative is taken off the 20 of the first instance: 10 and 4
  // give 16, -3 and 6 give 14. With only negative values nothing is taken off.
  const Row rows[] = {{"10 and 4 align to 4", 10, 4, 20 - 4, true},
                      {"all negative: not aligned", -1, -5, 20, false},
                      {"one negative value is ignored", -3, 6, 20 - 6, true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HostRig r;
    r.add(1, 20).i32[569] = row.extdelay1;
    r.add(1, 30).i32[569] = row.extdelay2;
    r.node(0, 0, 0, 0);
    r.node(1, 0, 0, 1);
    r.host.resol();
    EXPECT_EQ(r.host.latcy(true), row.latency);
    // The alignment is sent to both instances, once each, including the one whose own value was
    // larger or negative. Without an alignment the code is not sent at all.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(r.fakes[i]->count("setbl", 569), row.aligned ? 1u : 0u);
    if (row.aligned) {
      // The last call being 432 shows that the latency figures follow the alignment rather than
      // precede it.
      EXPECT_EQ(r.fakes[1]->calls().back().code, 432);
    }
  }
}

TEST(CoreMhstTest, LatccRecomputesOnlyBelowOne) {
  HostRig r;
  PassFake& f = r.add(1, 0);
  r.node(0, 0, 0, 0);
  r.host.resol();
  EXPECT_EQ(r.host.latency(), 0);
  f.i32[49] = 12;
  // Counting the reads of code 49 tells a fresh computation from a stored figure, which the
  // returned number alone could not prove.
  const size_t before = f.count("getbl", 49);
  EXPECT_EQ(r.host.latcc(false), 12);  // stored 0: recomputed
  EXPECT_EQ(f.count("getbl", 49), before + 1);
  f.i32[49] = 30;
  EXPECT_EQ(r.host.latcc(false), 12);  // stored 12: kept
  EXPECT_EQ(f.count("getbl", 49), before + 1);
  // Unlike latcc, latcy asks the instance again even though a figure of 12 is stored.
  EXPECT_EQ(r.host.latcy(false), 30);
}

TEST(CoreMhstTest, DelayedBypassDelaysByTheHostLatency) {
  for (bool dbl : {false, true}) {
    HostRig r;
    // A gain of 7 makes it plain if the instance's output leaks into the bypass, which should
    // carry the input unscaled and 64 samples late.
    r.add(7, 64);
    r.node(0, 0, 0, 0);
    r.host.resol();
    ASSERT_EQ(r.host.latency(), 64);
    r.host.dbypass(true);
    const int frames = 256;
    Block<double> bd(frames);
    Block<float> bf(frames);
    if (dbl)
      r.host.procs(BlockCtx{.in = bd.inp.data(),
                            .out = bd.outp.data(),
                            .frames = frames,
                            .format = SampleFormat::f64,
                            .hostChannels = 2});
    else
      r.host.procs(BlockCtx{.in = bf.inp.data(), .out = bf.outp.data(), .frames = frames, .hostChannels = 2});
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < frames; ++i) {
        const double got = dbl ? bd.out[c][i] : bf.out[c][i];
        const double want = i >= 64 ? (dbl ? bd.in[c][i - 64] : bf.in[c][i - 64]) : 0.0;
        ASSERT_NEAR(got, want, 1e-6) << (dbl ? "double" : "float") << " channel " << c << " frame " << i;
      }
    EXPECT_EQ(r.fakes[0]->blocks.load(), 0);
  }
}

TEST(CoreMhstTest, TicksEveryPeriodCountedPerInstance) {
  HostRig r;
  for (int i = 0; i < 2; ++i) {
    r.add(1).ints[44] = 48000;
    r.node(i, 0, 0, i);
  }
  r.host.resol();
  // At the 48000 set above, a period of 10000 microseconds is 48000 * 0.01 = 480 samples.
  r.host.settk(10000);  // 480 samples
  Block<float> b(256);
  std::vector<int> tickedOn;
  for (int blk = 1; blk <= 6; ++blk) {
    const size_t before = r.fakes[1]->count("setbl", 608);
    r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 256, .hostChannels = 2});
    if (r.fakes[1]->count("setbl", 608) > before) tickedOn.push_back(blk);
  }
  // One block of 256 falls short of 480 and two make 512, so the tick comes with every second
  // block.
  EXPECT_EQ(tickedOn, (std::vector<int>{2, 4, 6}));
  for (auto& f : r.fakes) {
    std::vector<double> vals;
    for (auto& c : f->calls())
      if (c.sw == "setbl" && c.code == 608) vals.push_back(c.value);
    // Each instance has its own count. A shared counter would give one of them 1, 3, 5 and the
    // other 2, 4, 6.
    EXPECT_EQ(vals, (std::vector<double>{1, 2, 3}));
  }
}

// The log hook is a plain function pointer and cannot capture, so it reaches the test's local
// vector through this pointer, which is null outside that test.
std::vector<std::string>* gLog = nullptr;
void keepLog(const char* text) {
  if (gLog) gLog->push_back(text);
}

TEST(CoreMhstTest, StepWithoutSourceIsSkippedAndLogged) {
  std::vector<std::string> log;
  gLog = &log;
  LogHookFn old = setLogHook(&keepLog);
  HostRig r;
  r.add(2);
  r.add(1);
  r.node(0, 0, 0, 0);
  r.node(1, 1, 0, 0);
  r.step(1, "true dummy replacing", 5);  // stage 0 has no node 5
  r.host.resol();
  // The old hook goes back before gLog is cleared and the vector goes out of scope, so nothing is
  // written to a dead log.
  setLogHook(old);
  gLog = nullptr;
  EXPECT_EQ(r.host.unsourced(), 1);
  EXPECT_EQ(r.links[1]->steps[0].source, nullptr);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("without a source"), std::string::npos);
  Block<double> b(32);
  const auto in = b.in;
  r.host.procs(
      BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 32, .format = SampleFormat::f64, .hostChannels = 2});
  // Dropping the step leaves the node itself in place: it still reads slot 0, so the output is 2 *
  // 1 times the input.
  EXPECT_DOUBLE_EQ(b.out[0][31], 2 * in[0][31]);
}

// A step whose channel count (the engine's four) exceeds the two channels of
// the host array it writes: only the two existing channels are written.
TEST(CoreMhstTest, FourChannelStepIntoTwoChannelHostArray) {
  HostRig r;
  r.add(1);  // 0: stage 0
  r.add(3);  // 1: stage 0, its own output slot
  r.add(1);  // 2: stage 1 into the host-bound slot
  r.add(1);  // 3: stage 1 into an owned slot
  r.add(1);  // 4: stage 2 reading the host-bound slot, fed by a step from node 1
  r.node(0, 0, 0, 0);
  r.node(1, 0, 0, 1);
  r.node(2, 1, 0, 0);
  r.node(3, 1, 1, 1);
  r.node(4, 2, 0, 0);
  r.step(4, "true dummy replacing", 1);
  r.host.resol();
  {
    Block<double> wide(48, 4);  // an earlier block with four host channels
    r.host.procs(BlockCtx{.in = wide.inp.data(),
                          .out = wide.outp.data(),
                          .frames = 48,
                          .format = SampleFormat::f64,
                          .channels = 4,
                          .hostChannels = 4});
  }
  Block<double> b(48, 2);
  const auto in = b.in;
  r.host.procs(BlockCtx{.in = b.inp.data(),
                        .out = b.outp.data(),
                        .frames = 48,
                        .format = SampleFormat::f64,
                        .channels = 4,
                        .hostChannels = 2});
  // The factor 3 proves the step ran: it brings in the signal that node 1 scaled by 3. Without it,
  // node 4 would read slot 0, where the gains of 1 leave the plain input.
  for (int c = 0; c < 2; ++c) EXPECT_DOUBLE_EQ(b.out[c][47], 3 * in[c][47]) << "channel " << c;
}

TEST(CoreMhstTest, InstanceFaultEndsTheBlockAsSilence) {
  HostRig r;
  r.add(2);
  // The fault comes in stage 1, after stage 0 has already produced output, so the block must
  // discard work that is half done.
  r.add(2).raise = true;
  r.node(0, 0, 0, 0);
  r.node(1, 1, 0, 0);
  r.host.resol();
  Block<float> b(64, 2, 0.25f);
  r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 64, .hostChannels = 2});
  EXPECT_EQ(r.host.faults(), 1);
  for (int c = 0; c < 2; ++c) EXPECT_EQ(b.out[c][10], 0.0f);
  Block<float> a(64, 2, 0.25f);
  r.host.procs(BlockCtx{.in = a.inp.data(), .out = a.outp.data(), .frames = 64, .replacing = false, .hostChannels = 2});
  // The count grows with each failing block, which also shows that a fault does not stop the host
  // from trying the next one.
  EXPECT_EQ(r.host.faults(), 2);
  EXPECT_EQ(a.out[0][10], 0.25f);  // adding: the host's outputs stay
}

TEST(CoreMhstTest, SilentClearsWithoutRunning) {
  HostRig r;
  r.add(2);
  r.node(0, 0, 0, 0);
  r.host.resol();
  r.host.silent(true);
  Block<double> b(16, 2, 0.5);
  r.host.procs(
      BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 16, .format = SampleFormat::f64, .hostChannels = 2});
  EXPECT_EQ(b.out[1][3], 0.0);
  EXPECT_EQ(r.fakes[0]->blocks.load(), 0);
}

TEST(CoreMhstTest, ProcessingAllocatesNothing) {
  HostRig r;
  kGraphs[4].build(r);  // steps, three instances
  r.add(1);
  r.add(1);
  // Extends the borrowed graph, whose three instances fill stages 0 and 1, with stages 2 and 3.
  r.node(3, 2, 0, 0, true, 1);  // a mixer delay stage
  r.node(4, 3, 0, 0);
  r.host.resol();
  r.host.prepr(128);
  Block<double> bd(1000, 4);
  Block<float> bf(1000, 4);
  // This first block runs outside the guard, so setup on first use may allocate. The float, adding
  // and bypass runs below get no such warm-up and must already find their buffers.
  r.host.procs(
      BlockCtx{.in = bd.inp.data(), .out = bd.outp.data(), .frames = 1000, .format = SampleFormat::f64, .channels = 4});
  EXPECT_NO_ALLOC(r.host.procs(BlockCtx{
      .in = bd.inp.data(), .out = bd.outp.data(), .frames = 1000, .format = SampleFormat::f64, .channels = 4}));
  EXPECT_NO_ALLOC(r.host.procs(BlockCtx{.in = bf.inp.data(),
                                        .out = bf.outp.data(),
                                        .frames = 1000,
                                        .replacing = false,
                                        .channels = 4,
                                        .hostChannels = 2}));
  r.host.dbypass(true);
  EXPECT_NO_ALLOC(r.host.procs(BlockCtx{
      .in = bd.inp.data(), .out = bd.outp.data(), .frames = 1000, .format = SampleFormat::f64, .channels = 4}));
}

// route: reads the instance's place and routing slots.
TEST(CoreMhstTest, RouteBuildsOneStepPerNamedSlot) {
  HostRig r;
  PassFake& a = r.add(2);
  PassFake& b = r.add(1);
  b.i16[270] = 1;
  b.slottxt[{276, 3}] = "true dummy replacing";
  b.slottxt[{277, 3}] = "0";
  // 258 is 256 + 2, so the whole number is expected in cha and its low byte, 2, in chab.
  b.slottxt[{354, 3}] = "258";
  b.slottxt[{355, 3}] = "7";
  b.slottxt[{444, 3}] = "0.5";
  b.slottxt[{276, 9}] = "no such operation";
  ASSERT_TRUE(r.host.route(*r.links[0], &a, 0, false, 1));
  EXPECT_TRUE(r.links[0]->steps.empty());  // all slots "NULL"
  ASSERT_TRUE(r.host.route(*r.links[1], &b, 1, false, 1));
  ASSERT_TRUE(r.host.route(*r.links[1], &b, 1, false, 1));  // a second rebuild keeps one step per slot
  // Only the two named slots, 3 and 9, produce steps, in slot order and without gaps, although
  // route ran twice.
  ASSERT_EQ(r.links[1]->steps.size(), 2u);
  const MhstLink::Step& s = r.links[1]->steps[0];
  EXPECT_EQ(s.op, r.reg.op(r.reg.find(CoreStrg("true dummy replacing"))));
  EXPECT_EQ(s.a, 0);
  EXPECT_EQ(s.prm.cha, 258);
  EXPECT_EQ(s.prm.chab, 2);
  EXPECT_EQ(s.prm.chbb, 7);
  EXPECT_DOUBLE_EQ(s.prm.gain, 0.5);
  EXPECT_EQ(r.links[1]->steps[1].op, r.reg.op(0));  // unknown names take the first entry
  EXPECT_NE(s.source, nullptr);
}

TEST(CoreMhstTest, RouteRefusesNegativeStagesAndSlots) {
  struct Row {
    const char* label;
    int16_t group, in, out;
  };
  const Row rows[] = {{"stage -2", -2, 0, 0}, {"input slot -2", 0, -2, 0}, {"output slot -3", 0, 0, -3}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    HostRig r;
    PassFake& f = r.add(1);
    f.i16[270] = row.group;
    f.i16[271] = row.in;
    f.i16[272] = row.out;
    // A refusal returns false, is counted and leaves the graph empty, so the block below is
    // cleared from 1.0 to 0.0.
    EXPECT_FALSE(r.host.route(*r.links[0], &f, 0, false, 0));
    EXPECT_EQ(r.host.refused(), 1);
    Block<float> b(8, 2, 1.0f);
    r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 8, .hostChannels = 2});
    EXPECT_EQ(b.out[0][0], 0.0f);  // nothing registered
  }
  // A group of -1 takes the engine's last index; the plug-in host takes 0.
  HostRig r;
  PassFake& f = r.add(1);
  f.i16[270] = -1;
  EXPECT_TRUE(r.host.route(*r.links[0], &f, 0, false, 0));
}

// Monitoring mode 10 crossfades the graph's output to the latency-aligned
// dry input; mode 0 fades back. Blocks longer than the crossfader's largest
// block run in pieces.
TEST(CoreMhstTest, MonitoringCrossfadesToTheAlignedDryInput) {
  HostRig r;
  r.add(2, 8);
  r.node(0, 0, 0, 0);
  r.host.resol();
  CoreLmod xf;
  xf.setup(r.pool, 0, 32, 0, CoreStrg("monitor"), 64);
  r.host.setxf(&xf);
  r.host.mode(CoreLmod::kDry);
  const int frames = 200;
  auto run = [&](int blocks) {
    Block<double> b(frames);
    const auto in = b.in;
    for (int k = 0; k < blocks; ++k) {
      // The graph may overwrite its inputs, so they are restored before each block. Only the last
      // block's output is returned, by which time the fade is over.
      b.in = in;
      r.host.procs(BlockCtx{
          .in = b.inp.data(), .out = b.outp.data(), .frames = frames, .format = SampleFormat::f64, .hostChannels = 2});
    }
    return std::make_pair(in, b.out);
  };
  auto [in, out] = run(6);
  EXPECT_EQ(xf.activemode(), CoreLmod::kDry);
  // The first 8 frames of a block hold the end of the previous one, because the dry input is
  // delayed by the latency of 8. Starting at 20 keeps i - 8 inside this block.
  for (int i = 20; i < frames; ++i) ASSERT_NEAR(out[0][i], in[0][i - 8], 1e-12) << "frame " << i;
  r.host.mode(CoreLmod::kNormal);
  auto [in2, out2] = run(6);
  for (int i = 0; i < frames; ++i) ASSERT_NEAR(out2[1][i], 2 * in2[1][i], 1e-12) << "frame " << i;
  Block<double> b(frames);
  EXPECT_NO_ALLOC(r.host.procs(BlockCtx{
      .in = b.inp.data(), .out = b.outp.data(), .frames = frames, .format = SampleFormat::f64, .hostChannels = 2}));
  // The crossfader is declared after the rig and so destroyed before it; detaching it keeps the
  // host from holding a pointer to a dead object.
  r.host.setxf(nullptr);
}

TEST(CoreMhstTest, ExternalNodeIsToldTheFramesAndNotRun) {
  HostRig r;
  PassFake& ext = r.add(5);
  r.add(2);
  r.host.addnd(*r.links[0], &ext, 0, 0, 0, 0, false, true, 0, false, false, 0, 0);
  r.node(1, 0, 0, 0);
  r.host.resol();
  r.host.prepr(32);
  Block<float> b(80);
  r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 80, .hostChannels = 2});
  EXPECT_EQ(ext.blocks.load(), 0);
  std::vector<double> told;
  for (auto& c : ext.calls())
    if (c.sw == "setbl" && c.code == 281) told.push_back(c.value);
  // The 80 frames are split by the sub-block of 32, and the last piece reports its true length of
  // 16.
  EXPECT_EQ(told, (std::vector<double>{32, 32, 16}));
}

// A first node with a side input reads the host's channels through a copy
// that only its routing steps bring into its input slot.
TEST(CoreMhstTest, SideInputReachesTheNodeThroughItsSteps) {
  for (bool withStep : {false, true}) {
    SCOPED_TRACE(withStep ? "with a step" : "without a step");
    HostRig r;
    PassFake& f = r.add(3);
    r.host.addnd(*r.links[0], &f, 0, 0, 0, 0, false, false, 0, false, true, 4, 0);
    if (withStep) r.step(0, "true dummy replacing", 0);
    r.host.resol();
    Block<double> b(64, 4);
    const auto in = b.in;
    r.host.procs(BlockCtx{
        .in = b.inp.data(), .out = b.outp.data(), .frames = 64, .format = SampleFormat::f64, .hostChannels = 4});
    // A step in the first stage has no earlier node to read from, but the copy of the host's
    // channels counts as its source, so nothing is reported missing.
    EXPECT_EQ(r.host.unsourced(), 0);
    for (int c = 0; c < 2; ++c) EXPECT_DOUBLE_EQ(b.out[c][40], withStep ? 3 * in[c][40] : 0.0);
  }
}

TEST(CoreMhstTest, ResetEmptiesTheGraph) {
  HostRig r;
  r.add(2);
  r.node(0, 0, 0, 0);
  r.host.resol();
  r.host.reset();
  Block<float> b(8, 2, 1.0f);
  r.host.procs(BlockCtx{.in = b.inp.data(), .out = b.outp.data(), .frames = 8, .hostChannels = 2});
  EXPECT_EQ(b.out[0][0], 0.0f);
  EXPECT_EQ(r.fakes[0]->blocks.load(), 0);
}

}  // namespace
