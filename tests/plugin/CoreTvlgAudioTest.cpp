// The effect's process entries in a scripted host give, bit for bit, what the
// engine object's block call gives for the same signal, instance and program:
// float and double, replacing and accumulating, for blocks of 1, 64, 4096
// and a mix of sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <vector>

#include "engine/remote/CorePrct.h"
#include "tests/core/AudioRig.h"
#include "tests/plugin/GainReady.h"
#include "tests/plugin/PassFake.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/TempDir.h"

namespace {

// Side: one engine object over one real instance with the program installed.
struct Side {
  // Declared before inst, so it is destroyed after this object's reference to the instance that
  // was built from it.
  AudioRig rig;
  std::shared_ptr<CorePrct> inst;
  Side() {
    inst = std::make_shared<CorePrct>(rig.init(1, rig.master("<FORCEOFFSET>00</FORCEOFFSET>")), rig.make());
    gainReady(*inst);
  }
  // The factory holds its own shared reference to inst and ignores its argument, so an engine made
  // here gets this one instance however often it asks, and keeps it alive by itself.
  CoreHndl<CoreEngn> engine() {
    EngInit init;
    auto i = inst;
    init.make = [i](int32_t) { return std::shared_ptr<InstanceApi>(i); };
    return CoreHndl<CoreEngn>(new CoreEngn(std::move(init)));
  }
};

// Must agree with the sample type of compareTvlgAudio: the type picks the double entry, while this
// value sets the format told to the reference engine. Double goes with double, the other two with
// float.
enum class Entry { Replacing, Double, Accumulating };

template <class T>
void compareTvlgAudio(Entry entry, const std::vector<int32_t>& sizes) {
  MiniHost host;
  // Two separate instances, because both paths process the same signal in turn; with a shared one,
  // state left by the effect's block would leak into the reference block.
  Side fxside, refside;
  CoreHndl<CoreEngn> ref = refside.engine();
  PctxMake make;
  // Captures fxside by reference, so fxside has to outlive the effect, which is closed at the end
  // of this function.
  make.engine = [&fxside](const PctxEngine&) { return fxside.engine(); };
  CoreTvlg* fx = new CoreTvlg(&MiniHost::cb, nullptr, make, 1);
  AEffect* e = fx->getAeffect();
  ASSERT_FALSE(fx->disabled());
  dispatch(e, vst::effMainsChanged, 0, 1);
  // The reference engine gets the settings the effect's open and resume sent.
  ref->setbb(372, false, nullptr, -1);
  ref->setbi(78, host.rate, nullptr, -1);
  ref->setbi(294, host.block, nullptr, -1);
  ref->setbv(584, nullptr, -1);

  const bool replacing = entry != Entry::Accumulating;
  const bool dbl = entry == Entry::Double;
  const std::vector<double> x = noise(9000, 11);
  std::vector<std::vector<T>> in(2, std::vector<T>(x.size()));
  // Both outputs start from the same nonzero value, since an accumulating call adds to what is
  // there: unequal starts would show as differences the engines did not make.
  std::vector<std::vector<T>> a(2, std::vector<T>(x.size(), T(0.125))), b = a;
  for (std::size_t i = 0; i < x.size(); ++i) {
    in[0][i] = static_cast<T>(x[i]);
    // The right channel differs from the left, so a path that swapped or doubled channels would
    // not match the other.
    in[1][i] = static_cast<T>(-0.5 * x[i]);
  }
  std::size_t at = 0;
  // Sizes repeat in turn and the last block is cut to what remains. With {64, 1, 4096, 17, 256},
  // two rounds cover 8868 of 9000 frames, then 64 and 1 follow and the next 4096 becomes 67. Sizes
  // must be above zero or the loop would not advance.
  for (std::size_t k = 0; at < x.size(); ++k) {
    const int32_t n = std::min<int32_t>(sizes[k % sizes.size()], static_cast<int32_t>(x.size() - at));
    T* ip[2] = {in[0].data() + at, in[1].data() + at};
    T* oa[2] = {a[0].data() + at, a[1].data() + at};
    T* ob[2] = {b[0].data() + at, b[1].data() + at};
    // Resolved at compile time because the entries take different pointer types: the float calls
    // would not compile for double buffers, nor the double call for float ones.
    if constexpr (sizeof(T) == 8) {
      e->processDoubleReplacing(e, ip, oa, n);
    } else if (replacing) {
      e->processReplacing(e, ip, oa, n);
    } else {
      e->process(e, ip, oa, n);
    }
    // Same input block as the effect had, but its own output. The pointers lose their type here,
    // so format alone tells the engine the sample width; level and tempo are the values the
    // scripted host reports.
    ref->prcss(BlockCtx{.in = reinterpret_cast<void* const*>(ip),
                        .out = reinterpret_cast<void* const*>(ob),
                        .frames = n,
                        .format = dbl ? SampleFormat::f64 : SampleFormat::f32,
                        .replacing = replacing,
                        .hostChannels = 2,
                        .level = static_cast<int16_t>(host.level),
                        .tempo = host.tempo});
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(fx->engine()->empties(), 0);
  for (int c = 0; c < 2; ++c) {
    // Compared exactly, without a tolerance, and counted so that a mismatch gives one failure per
    // channel instead of thousands.
    int diffs = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (a[static_cast<std::size_t>(c)][i] != b[static_cast<std::size_t>(c)][i]) ++diffs;
    EXPECT_EQ(diffs, 0) << "channel " << c;
  }
  // Not trivially equal: the program changed the signal.
  EXPECT_NE(a[0][5000], static_cast<T>(x[5000]));
  dispatch(e, vst::effClose);
}

TEST(CoreTvlgAudio, ProcessEntriesGiveTheEngineBlockBitForBit) {
  struct Sizes {
    const char* label;
    std::vector<int32_t> sizes;
  };
  const Sizes blocks[] = {{"1", {1}}, {"64", {64}}, {"4096", {4096}}, {"alternating", {64, 1, 4096, 17, 256}}};
  for (const Sizes& s : blocks) {
    SCOPED_TRACE(s.label);
    {
      SCOPED_TRACE("float replacing");
      compareTvlgAudio<float>(Entry::Replacing, s.sizes);
    }
    {
      SCOPED_TRACE("float accumulating");
      compareTvlgAudio<float>(Entry::Accumulating, s.sizes);
    }
    {
      SCOPED_TRACE("double replacing");
      compareTvlgAudio<double>(Entry::Double, s.sizes);
    }
  }
}

// TempoProbe: records the level and tempo of the blocks it gets.
struct TempoProbe : ParamFake {
  // Starts at a value no case expects, so a block that does not reach the probe fails even the
  // case that expects tempo 0.
  std::atomic<double> tempo{-1};
  std::atomic<int16_t> level{-1};
  void prcss(const BlockCtx& b) override {
    tempo = b.tempo;
    level = b.level;
  }
};

TEST(CoreTvlgAudio, BlocksCarryTheHostTempoAndProcessLevel) {
  struct Case {
    const char* label;
    bool timeinfo;
    bool override;
    double tempo;  // what the engine gets
  };
  const Case cases[] = {
      {"host tempo", true, false, 97.5},
      {"no time record gives 0", false, false, 0.0},
      {"override wins without asking the host", true, true, 140.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    MiniHost host;
    host.tempo = 97.5;
    host.level = 4;
    host.timeinfo = c.timeinfo;
    FxRig rig;
    auto probe = rig.first<TempoProbe>();
    CoreTvlg* fx = rig.effect();
    AEffect* e = fx->getAeffect();
    if (c.override) fx->setTempo(true, 140.0);
    float buf[8] = {};
    // Input and output are one buffer for both channels, which is harmless because the probe reads
    // and writes no samples.
    float* io[2] = {buf, buf};
    // Taken after the effect is made, so time queries during its creation do not count.
    const int32_t asked = host.timecalls.load();
    e->processReplacing(e, io, io, 8);
    EXPECT_EQ(probe->tempo.load(), c.tempo);
    EXPECT_EQ(probe->level.load(), 4);
    // Without the override one block asks the host once, even when the host has no record to give;
    // with it the count stays put.
    EXPECT_EQ(host.timecalls.load(), asked + (c.override ? 0 : 1));
    dispatch(e, vst::effClose);
  }
}

TEST(CoreTvlgAudio, ProcessEntriesAllocateNothing) {
  MiniHost host;
  FxRig rig;
  auto pass = rig.first<PassFake>();
  CoreTvlg* fx = rig.effect();
  AEffect* e = fx->getAeffect();
  dispatch(e, vst::effMainsChanged, 0, 1);
  std::vector<float> fin(256, 0.25f), fout(256);
  std::vector<double> din(256, 0.25), dout(256);
  float* fi[2] = {fin.data(), fin.data()};
  float* fo[2] = {fout.data(), fout.data()};
  double* di[2] = {din.data(), din.data()};
  double* dd[2] = {dout.data(), dout.data()};
  // One call of either sample width runs before the guard, so allocations made on first use are
  // not counted.
  e->processReplacing(e, fi, fo, 256);  // warm-up
  e->processDoubleReplacing(e, di, dd, 256);
  // Shows that the guarded calls really reached the instance: 4 rounds of 3 entries must add 12
  // blocks, so a count of zero allocations cannot come from calls that returned early.
  const int64_t before = pass->blocks.load();
  AllocGuard g(AllocGuard::Scope::Thread);
  for (int i = 0; i < 4; ++i) {
    e->processReplacing(e, fi, fo, 256);
    e->processDoubleReplacing(e, di, dd, 256);
    e->process(e, fi, fo, 256);
  }
  // Disarmed before the checks, whose own messages may allocate on this thread.
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  EXPECT_EQ(pass->blocks.load(), before + 12);
  dispatch(e, vst::effClose);
}

TEST(CoreTvlgAudio, NoCaptureFolderMeansNoRecorder) {
  // "0" is what a failed instance answers to every text: taken as a folder it
  // would capture into a relative "0..." folder in the working folder.
  for (const char* folder : {"", "0"}) {
    MiniHost host;
    FxRig rig;
    // The text is set before the effect is made, because the recorder is already checked right
    // after creation.
    rig.first<PassFake>()->txt[423] = folder;
    CoreTvlg* fx = rig.effect();
    EXPECT_FALSE(fx->recorder().valid()) << "capture folder '" << folder << "'";
    dispatch(fx->getAeffect(), vst::effClose);
  }
}

TEST(CoreTvlgAudio, RecorderCapturesTheInputWithoutAllocating) {
  TempDir dir;
  MiniHost host;
  FxRig rig;
  auto pass = rig.first<PassFake>();
  pass->txt[423] = dir.path() + "/";
  pass->ints[425] = 1;  // one second per capture
  CoreTvlg* fx = rig.effect();
  AEffect* e = fx->getAeffect();
  ASSERT_TRUE(fx->recorder().valid());
  dispatch(e, vst::effMainsChanged, 0, 1);
  std::vector<float> in(128, 0.25f), out(128);
  float* fi[2] = {in.data(), in.data()};
  float* fo[2] = {out.data(), out.data()};
  e->processReplacing(e, fi, fo, 128);
  // The first block has warmed up the path. The exact step of 128 below needs room left in the
  // capture buffer: a full one drops frames, and a hand-over puts the position back to 0.
  const int64_t at = fx->recorder()->position();
  AllocGuard g(AllocGuard::Scope::Thread);
  e->processReplacing(e, fi, fo, 128);
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  EXPECT_EQ(fx->recorder()->position(), at + 128);
  // The host's chunk request writes the sync state first.
  void* data = nullptr;
  // Only the side effect matters here: the returned chunk is not looked at, just the file that the
  // request leaves in the capture folder.
  dispatch(e, vst::effGetChunk, 0, 0, &data);
  EXPECT_TRUE(std::filesystem::exists(std::string(fx->recorder()->folder().text()) + "PARAM.XML"));
  // Close stops the capture; the recorder outlives the close.
  fx->close();
  ASSERT_TRUE(fx->recorder().valid());
  EXPECT_FALSE(fx->recorder()->running());
  dispatch(e, vst::effClose);
}

}  // namespace
