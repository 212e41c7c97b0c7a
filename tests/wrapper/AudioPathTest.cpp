// The wrapper's audio paths around the recording effect, in float and
// double: how host buses map to the engine's four (or configured) channels,
// the multichannel mode, extra outputs, the silence skipper, the bypass
// delay and its rebuild when the engine's latency changes.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/wrapper/WrapRig.h"
#include "wrapper/ZUQ3AudioProcessor.h"

namespace {

using Chans = juce::AudioChannelSet;
// The prepared block length in frames. Tests that pass longer host blocks derive their piece
// counts from it.
constexpr int kBlock = 256;

// start: the processor on `layout`, prepared for `precision` at 48 kHz.
void start(ZUQ3AudioProcessor& p, const juce::AudioProcessor::BusesLayout& layout, bool isDouble) {
  // The layout comes first because preparation and the size of a Block depend on the channel
  // counts; precision, rate and length must also be known to the processor when prepareToPlay
  // runs. A refused layout leaves the helper before preparation.
  ASSERT_TRUE(p.setBusesLayout(layout));
  p.setProcessingPrecision(isDouble ? juce::AudioProcessor::doublePrecision : juce::AudioProcessor::singlePrecision);
  p.setRateAndBufferSizeDetails(48000.0, kBlock);
  p.prepareToPlay(48000.0, kBlock);
}

// Block: a host buffer of the processor's channels, each channel a constant
// (or as set), run through either path in either precision.
struct Block {
  // Both buffers always hold the same test signal; this flag picks the one that is processed and
  // read back.
  bool isDouble;
  juce::AudioBuffer<float> f;
  juce::AudioBuffer<double> d;
  juce::MidiBuffer midi;

  Block(const ZUQ3AudioProcessor& p, bool dbl, int n = kBlock) : isDouble(dbl) {
    // JUCE passes inputs and outputs in one shared buffer, so it needs the larger of the two
    // totals: stereo plus a mono side-chain in and stereo out makes 3 channels. The processor must
    // have its layout before a Block is built.
    const int ch = juce::jmax(p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
    f.setSize(ch, n);
    d.setSize(ch, n);
    f.clear();
    d.clear();
  }
  void fill(int c, double v) {
    for (int i = 0; i < f.getNumSamples(); ++i) set(c, i, v);
  }
  void set(int c, int i, double v) {
    f.setSample(c, i, static_cast<float>(v));
    d.setSample(c, i, v);
  }
  // Float samples are widened to double, so a value such as 0.1 comes back slightly off and is
  // compared with a tolerance.
  double at(int c, int i) const { return isDouble ? d.getSample(c, i) : static_cast<double>(f.getSample(c, i)); }
  void run(ZUQ3AudioProcessor& p, bool bypassed = false) {
    if (isDouble)
      bypassed ? p.processBlockBypassed(d, midi) : p.processBlock(d, midi);
    else
      bypassed ? p.processBlockBypassed(f, midi) : p.processBlock(f, midi);
  }
};

const char* name(bool isDouble) { return isDouble ? "double" : "float"; }

}  // namespace

TEST(WrapAudio, HostBusesToEngineChannels) {
  struct Case {
    const char* label;
    juce::AudioProcessor::BusesLayout layout;
    std::vector<double> host;    // host channel values
    std::vector<double> engine;  // the four engine inputs
    std::vector<double> out;     // host channels after the block
  };
  // The engine's gain is 0.5, so a main output is half of its engine input. In the first case the
  // mono side-chain 0.3 fills engine inputs 2 and 3, main 0.1 and 0.2 return as 0.05 and 0.1, and
  // host channel 2, an input without an output, keeps its 0.3. With a mono output the engine's
  // right result is dropped, so channel 1 keeps 0.2.
  const Case cases[] = {
      {"stereo, mono side-chain", buses(Chans::stereo(), Chans::mono(), Chans::stereo()), {0.1, 0.2, 0.3},
       {0.1, 0.2, 0.3, 0.3}, {0.05, 0.1, 0.3}},
      {"stereo, stereo side-chain", buses(Chans::stereo(), Chans::stereo(), Chans::stereo()), {0.1, 0.2, 0.3, 0.4},
       {0.1, 0.2, 0.3, 0.4}, {0.05, 0.1, 0.3, 0.4}},
      {"stereo, side-chain off", buses(Chans::stereo(), Chans::disabled(), Chans::stereo()), {0.1, 0.2},
       {0.1, 0.2, 0.0, 0.0}, {0.05, 0.1}},
      {"mono main", buses(Chans::mono(), Chans::mono(), Chans::stereo()), {0.1, 0.3}, {0.1, 0.1, 0.3, 0.3}, {0.05, 0.05}},
      // The host's channel 1 is both the side-chain's left input and the
      // main right output.
      {"mono main, stereo side-chain", buses(Chans::mono(), Chans::stereo(), Chans::stereo()), {0.1, 0.3, 0.4},
       {0.1, 0.1, 0.3, 0.4}, {0.05, 0.05, 0.4}},
      {"mono output", buses(Chans::stereo(), Chans::mono(), Chans::mono()), {0.1, 0.2, 0.3}, {0.1, 0.2, 0.3, 0.3},
       {0.05, 0.2, 0.3}},
      {"main input without channels", buses(Chans::disabled(), Chans::mono(), Chans::stereo()), {0.7, 0.3},
       {0.0, 0.0, 0.7, 0.7}, {0.0, 0.0}},
  };
  for (bool isDouble : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + name(isDouble));
      WrapBundle b;
      b.recfx();
      recorder().gain = 0.5f;
      ZUQ3AudioProcessor p;
      start(p, c.layout, isDouble);
      Block blk(p, isDouble);
      // Guards the table itself: each row must list as many host values as its layout has shared
      // channels.
      ASSERT_EQ(blk.f.getNumChannels(), static_cast<int>(c.host.size()));
      for (size_t k = 0; k < c.host.size(); ++k) blk.fill(static_cast<int>(k), c.host[k]);
      blk.run(p);
      // The host block has the prepared length, so it reaches the engine in one piece.
      ASSERT_EQ(recorder().blocks, 1);
      EXPECT_EQ(recorder().doubleBlocks, isDouble ? 1 : 0);
      // Every arrangement announced (by the wrapper and by JUCE's VST 2 host)
      // has a VST 2.4 type, never one of fst's placeholders.
      for (const auto& a : recorder().arrangementList()) {
        EXPECT_TRUE(a.inType >= -2 && a.inType <= 28) << a.inType;
        EXPECT_TRUE(a.outType >= -2 && a.outType <= 28) << a.outType;
      }
      // The engine's inputs are compared at the last frame and the host's channels at the first,
      // which shows that the constant arrived at one end and left at the other.
      for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(recorder().input[k][kBlock - 1], c.engine[k], 1e-6) << "engine " << k;
      for (size_t k = 0; k < c.out.size(); ++k) EXPECT_NEAR(blk.at(static_cast<int>(k), 0), c.out[k], 1e-6) << "host " << k;
    }
  }
}

TEST(WrapAudio, MultichannelMode) {
  // Both settings are global and are read when a processor is created, so they come before the
  // constructor and are put back at the end; otherwise later tests would run as VST3.
  juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(name(isDouble));
    WrapBundle b;
    b.recfx();
    // The recording effect needs eight channels of its own, to match the configured eight inputs.
    recorder().inputs = recorder().outputs = 8;
    b.config("<INPUTCHANNELS>8</INPUTCHANNELS><OUTPUTCHANNELS>2</OUTPUTCHANNELS>");
    ZUQ3AudioProcessor p;
    start(p, buses(Chans::discreteChannels(8), Chans::mono(), Chans::discreteChannels(8)), isDouble);
    Block blk(p, isDouble);
    // Nine channels: eight main ones from 0.1 to 0.8 and the side-chain at 0.9.
    for (int k = 0; k < 9; ++k) blk.fill(k, 0.1 * (k + 1));
    blk.run(p);
    ASSERT_EQ(recorder().blocks, 1);
    for (size_t k = 0; k < 8; ++k) EXPECT_NEAR(recorder().input[k][0], 0.1 * static_cast<double>(k + 1), 1e-6) << k;
    EXPECT_NEAR(blk.at(0, 0), 0.1, 1e-6);
    EXPECT_NEAR(blk.at(1, 0), 0.2, 1e-6);
    // Two outputs are configured, so the six remaining main outputs are cleared, and so is channel
    // 8, which carried the side-chain. Exact zeros are expected, hence no tolerance.
    for (int k = 2; k < 9; ++k) EXPECT_EQ(blk.at(k, 0), 0.0) << k;
  }
  juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}

TEST(WrapAudio, ExtraOutputsAreCleared) {
  for (bool withEngine : {false, true}) {
    SCOPED_TRACE(withEngine ? "with engine" : "without engine");
    WrapBundle b;
    if (withEngine) b.recfx();
    ZUQ3AudioProcessor p;
    start(p, buses(Chans::mono(), Chans::disabled(), Chans::stereo()), false);
    Block blk(p, false);
    blk.fill(0, 0.25);
    // Channel 1 is an output without an input; the 0.5 stands for leftovers in the host's buffer
    // that must not be heard.
    blk.fill(1, 0.5);
    blk.run(p);
    EXPECT_NEAR(blk.at(0, 0), 0.25, 1e-6);
    // With the engine, the mono input feeds both engine sides and returns on both outputs. Without
    // it, the input passes on channel 0 and the second output is silenced.
    EXPECT_NEAR(blk.at(1, 0), withEngine ? 0.25 : 0.0, 1e-6);
  }
}

// Before its preparation and after the host released it, the processor
// plays silence on every channel, processing or bypassed, without calling
// the engine (which has let go of its buffers); prepared again at another
// rate and length it plays, a longer host block in pieces of that length.
TEST(WrapAudio, UnpreparedPlaysSilence) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  ASSERT_TRUE(p.setBusesLayout(buses(Chans::stereo(), Chans::mono(), Chans::stereo())));
  struct Step {
    const char* what;
    std::function<void()> before;
    int frames;
    int pieces;  // engine blocks per host block; 0: silence
  };
  // The steps share one processor and build on each other, so their order matters. The fourth
  // sends 128 frames to a processor prepared for 64, which makes two engine blocks of 64.
  const Step steps[] = {
      {"before preparation", [] {}, kBlock, 0},
      {"prepared", [&] { p.prepareToPlay(48000.0, kBlock); }, kBlock, 1},
      {"released", [&] { p.releaseResources(); }, kBlock, 0},
      {"prepared at 96 kHz, 64 frames", [&] { p.prepareToPlay(96000.0, 64); }, 2 * 64, 2},
      {"released again", [&] { p.releaseResources(); }, 64, 0},
  };
  for (const Step& s : steps) {
    s.before();
    for (bool isDouble : {false, true}) {
      for (bool bypassed : {false, true}) {
        SCOPED_TRACE(std::string(s.what) + ", " + name(isDouble) + (bypassed ? ", bypassed" : ""));
        Block blk(p, isDouble, s.frames);
        for (int c = 0; c < 3; ++c) blk.fill(c, 0.25);
        // Counts start afresh for each host block, since the same recorder serves all the steps.
        recorder().reset();
        blk.run(p, bypassed);
        // Bypassing does not call the engine, even while prepared. The latency is 0 here, so the
        // bypassed signal still comes out as 0.25 without delay.
        EXPECT_EQ(recorder().blocks, bypassed ? 0 : s.pieces);
        if (!bypassed && s.pieces > 0) {
          EXPECT_EQ(recorder().lastFrames, s.frames / s.pieces);
        }
        // Channels 0 and 1 are the outputs; channel 2 is the side-chain input.
        for (int c = 0; c < 2; ++c)
          for (int i = 0; i < s.frames; i += 7)
            ASSERT_NEAR(blk.at(c, i), s.pieces > 0 ? 0.25 : 0.0, 1e-6) << "channel " << c << " frame " << i;
      }
    }
  }
}

TEST(WrapAudio, SilenceSkipping) {
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(name(isDouble));
    {
      SCOPED_TRACE("latency 0: the first silent block is skipped");
      WrapBundle b;
      b.recfx();
      b.config("<OPTIMIZECPU>1</OPTIMIZECPU>");
      ZUQ3AudioProcessor p;
      start(p, buses(Chans::stereo(), Chans::mono(), Chans::stereo()), isDouble);
      Block blk(p, isDouble);
      blk.run(p);
      // With no latency there is no tail to wait for, so even the very first block may be skipped
      // when it is silent.
      EXPECT_EQ(recorder().blocks, 0);
      EXPECT_EQ(blk.at(0, 5), 0.0);
    }
    {
      SCOPED_TRACE("latency 1000: four more blocks, then skipped until loud again");
      WrapBundle b;
      b.recfx();
      recorder().latency = 1000;
      b.config("<OPTIMIZECPU>1</OPTIMIZECPU>");
      ZUQ3AudioProcessor p;
      start(p, buses(Chans::stereo(), Chans::mono(), Chans::stereo()), isDouble);
      Block loud(p, isDouble);
      loud.fill(0, 0.5);
      loud.run(p);
      ASSERT_EQ(recorder().blocks, 1);
      // After the loud block the engine must run until its latency has drained: 1000 frames at 256
      // a block need four blocks. One loud and four quiet ones make 5, and the other four of the
      // eight are skipped.
      for (int i = 0; i < 8; ++i) {
        Block quiet(p, isDouble);
        quiet.fill(2, 0.9);  // the side-chain alone does not count
        quiet.run(p);
      }
      EXPECT_EQ(recorder().blocks, 5);
      Block one(p, isDouble);
      // A single small sample late in the right channel is enough to wake the engine, so the test
      // for silence has to look at both main channels and the whole block.
      one.set(1, 200, 0.01);
      one.run(p);
      EXPECT_EQ(recorder().blocks, 6);
      Block quiet(p, isDouble);
      quiet.run(p);
      // The wake-up restarts the countdown, so the silent block after it is processed too.
      EXPECT_EQ(recorder().blocks, 7);
    }
  }
}

TEST(WrapAudio, BypassDelaysByTheLatency) {
  for (bool isDouble : {false, true}) {
    for (int latency : {512, 0}) {
      SCOPED_TRACE(std::string(name(isDouble)) + ", latency " + std::to_string(latency));
      WrapBundle b;
      b.recfx();
      recorder().latency = latency;
      ZUQ3AudioProcessor p;
      // The engine's latency is already reported after construction, before any preparation.
      EXPECT_EQ(p.getLatencySamples(), latency);
      start(p, buses(Chans::stereo(), Chans::mono(), Chans::stereo()), isDouble);
      for (int blkNo = 0; blkNo < 4; ++blkNo) {
        Block blk(p, isDouble);
        for (int i = 0; i < kBlock; ++i) {
          const int t = blkNo * kBlock + i;
          // The ramp starts at 1/1024, so its first frame differs from silence. Steps of 1/1024
          // are exact in float as well, which allows equality below. The right channel is negated
          // to reveal swapped channels.
          blk.set(0, i, (t + 1) / 1024.0);
          blk.set(1, i, -(t + 1) / 1024.0);
        }
        blk.run(p, true);
        for (int i = 0; i < kBlock; ++i) {
          // The frame whose input is due now. With latency 512 the first two blocks are silent,
          // and frame 0 of the third gets 1/1024; with latency 0 the input passes straight
          // through.
          const int t = blkNo * kBlock + i - latency;
          const double want = t < 0 ? 0.0 : (t + 1) / 1024.0;
          ASSERT_EQ(blk.at(0, i), want) << "frame " << blkNo * kBlock + i;
          ASSERT_EQ(blk.at(1, i), -want) << "frame " << blkNo * kBlock + i;
        }
      }
      EXPECT_EQ(recorder().blocks, 0);
    }
  }
}

TEST(WrapAudio, BypassOnEachLayout) {
  // Each host channel holds a ramp of its own; a main output gets its main
  // input (channel 0 for a mono input) 64 frames late, an input without an
  // output is left as it came, and every other channel ends silent.
  constexpr int kLatency = 64;
  struct Case {
    const char* label;
    juce::AudioProcessor::BusesLayout layout;
    const char* config;
    std::vector<int> from;  // per host channel: the input it gets delayed, -1 untouched, -2 silent
  };
  // In the multichannel row all eight main channels pass delayed although two outputs are
  // configured: that limit holds for processing, not for the bypass. The ninth channel, the
  // side-chain, ends silent.
  const Case cases[] = {
      {"stereo to mono", buses(Chans::stereo(), Chans::disabled(), Chans::mono()), "", {0, -1}},
      {"mono to stereo", buses(Chans::mono(), Chans::disabled(), Chans::stereo()), "", {0, 0}},
      {"mono to mono", buses(Chans::mono(), Chans::disabled(), Chans::mono()), "", {0}},
      {"multichannel", buses(Chans::discreteChannels(8), Chans::mono(), Chans::discreteChannels(8)),
       "<INPUTCHANNELS>8</INPUTCHANNELS><OUTPUTCHANNELS>2</OUTPUTCHANNELS>", {0, 1, 2, 3, 4, 5, 6, 7, -2}},
  };
  juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_VST3;
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
  for (bool isDouble : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.label) + ", " + name(isDouble));
      WrapBundle b;
      b.recfx();
      recorder().latency = kLatency;
      recorder().inputs = recorder().outputs = 8;
      b.config(c.config);
      ZUQ3AudioProcessor p;
      start(p, c.layout, isDouble);
      // The 512 frames climb by 0.125 at most, which is the distance between channels. Channel 0
      // ends at 0.25 and channel 1 starts just above it, so no value can be mistaken for another
      // channel's or another frame's.
      auto ramp = [](int channel, int t) { return (channel + 1) * 0.125 + (t + 1) / 4096.0; };
      for (int blkNo = 0; blkNo < 2; ++blkNo) {
        Block blk(p, isDouble);
        ASSERT_EQ(blk.f.getNumChannels(), static_cast<int>(c.from.size()));
        for (int k = 0; k < blk.f.getNumChannels(); ++k)
          for (int i = 0; i < kBlock; ++i) blk.set(k, i, ramp(k, blkNo * kBlock + i));
        blk.run(p, true);
        for (int k = 0; k < blk.f.getNumChannels(); ++k)
          for (int i = 0; i < kBlock; ++i) {
            const int t = blkNo * kBlock + i, from = c.from[static_cast<size_t>(k)];
            // Untouched inputs are decided first, because they have no delay. The rest are silent
            // for 64 frames or throughout; from frame 64 on, frame t holds the source channel's
            // frame t - 64.
            const double want = from == -1 ? ramp(k, t) : from == -2 || t < kLatency ? 0.0 : ramp(from, t - kLatency);
            // The double path must deliver the delayed samples unchanged.
            const double tol = isDouble ? 0.0 : 1e-7;
            ASSERT_NEAR(blk.at(k, i), want, tol) << "channel " << k << ", frame " << t;
          }
      }
      EXPECT_EQ(recorder().blocks, 0);
    }
  }
  juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
  juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
}

TEST(WrapAudio, LatencyChangesRebuildTheBypass) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  start(p, buses(Chans::mono(), Chans::mono(), Chans::stereo()), false);
  {
    SCOPED_TRACE("no poll while bypassed");
    Block blk(p, false);
    // The last block before the timer call was a bypassed one, so the new latency must go
    // unnoticed.
    blk.run(p, true);
    recorder().latency = 512;
    p.timerCallback();
    EXPECT_EQ(p.getLatencySamples(), 0);
  }
  {
    SCOPED_TRACE("processing polls: within 2 s the host sees 512");
    Block blk(p, false);
    // One processed block is what permits the poll. From here on the timer is not called by hand:
    // the loop pumps until the value arrives or two seconds have passed.
    blk.run(p);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (p.getLatencySamples() != 512 && std::chrono::steady_clock::now() < until)
      pump(20);
    EXPECT_EQ(p.getLatencySamples(), 512);
  }
  {
    SCOPED_TRACE("bypass follows");
    Block first(p, false);
    // A delay of 512 frames is two blocks, so the 0.5 may show in the third block at the earliest.
    // With the old delay of 0 it would appear at once in this one.
    first.fill(0, 0.5);
    first.run(p, true);
    EXPECT_EQ(first.at(0, kBlock - 1), 0.0);
    EXPECT_EQ(first.at(1, kBlock - 1), 0.0);
    Block second(p, false);
    second.run(p, true);
    EXPECT_EQ(second.at(0, kBlock - 1), 0.0);
    Block third(p, false);
    third.run(p, true);
    EXPECT_EQ(third.at(0, 0), 0.5);
    // The mono input is delayed onto both outputs, so the right channel carries it too.
    EXPECT_EQ(third.at(1, kBlock - 1), 0.5);
  }
}

TEST(WrapAudio, MidiReachesTheEngineOnItsFrames) {
  using Ev = RecControl::Event;
  const auto cc = [](int channel, int number, int value) { return juce::MidiMessage::controllerEvent(channel, number, value); };
  for (bool isDouble : {false, true}) {
    SCOPED_TRACE(name(isDouble));
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    start(p, buses(Chans::stereo(), Chans::stereo(), Chans::stereo()), isDouble);
    // The longer block has 522 frames and runs as pieces of 256, 256 and 10.
    Block blk(p, isDouble), longer(p, isDouble, 2 * kBlock + 10);
    // A block without events makes no event call.
    blk.run(p);
    blk.midi.addEvent(cc(3, 7, 100), 10);
    blk.midi.addEvent(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(64)), kBlock - 1);
    blk.run(p);
    // A host block longer than prepared runs in pieces: each piece gets its
    // own events, on frames counted from its start.
    longer.midi.addEvent(cc(1, 1, 1), 5);
    longer.midi.addEvent(cc(1, 2, 2), kBlock + 20);
    longer.midi.addEvent(cc(16, 3, 3), 2 * kBlock + 3);
    longer.run(p);
    // An event lists the engine block counted from 0, the frame in that block, the status byte and
    // two data bytes. Block 0 had no events, so the list starts at 1. Host frame 276 becomes frame
    // 20 of the second piece and 515 becomes frame 3 of the third. MIDI channels count from 0 in
    // the status byte: channel 3 gives 0xB2 and channel 16 gives 0xBF.
    const std::vector<Ev> want{{1, 10, 0xB2, 7, 100}, {1, kBlock - 1, 0x90, 60, 64}, {2, 5, 0xB0, 1, 1},
                               {3, 20, 0xB0, 2, 2}, {4, 3, 0xBF, 3, 3}};
    EXPECT_EQ(std::vector<Ev>(recorder().events, recorder().events + recorder().eventCount), want);
    // Five engine blocks but four event calls, as the first block had nothing to deliver.
    EXPECT_EQ(recorder().eventCalls, 4);
    EXPECT_EQ(recorder().blocks, 5);
  }
}

TEST(WrapAudio, ProcessAndBypassAllocateNothing) {
  WrapBundle b;
  b.recfx();
  recorder().latency = 64;
  b.config("<OPTIMIZECPU>1</OPTIMIZECPU>");
  ZUQ3AudioProcessor p;
  start(p, buses(Chans::stereo(), Chans::stereo(), Chans::stereo()), false);
  p.setProcessingPrecision(juce::AudioProcessor::singlePrecision);
  // Built before the guarded calls, because a Block allocates its buffers. The longer one leaves a
  // remainder of 17 frames after three full pieces.
  Block f(p, false), d(p, true), longer(p, false, 3 * kBlock + 17);
  f.fill(0, 0.5);
  d.fill(0, 0.5);
  // A processed block has to come before the timer call, since polling is held off while bypassed.
  f.run(p);
  recorder().latency = 128;
  p.timerCallback();  // a rebuild pending for the next bypass block
  // The delay changes from 64 to 128 frames inside this guarded call, so the rebuild must get by
  // with memory reserved earlier.
  EXPECT_NO_ALLOC(f.run(p, true));
  EXPECT_NO_ALLOC(f.run(p));
  EXPECT_NO_ALLOC(f.run(p, true));
  EXPECT_NO_ALLOC(longer.run(p));
  EXPECT_NO_ALLOC(longer.run(p, true));
  // The processor is released before it is prepared again for double precision, and the same
  // guarantees are then checked on that path.
  p.releaseResources();
  start(p, buses(Chans::stereo(), Chans::stereo(), Chans::stereo()), true);
  EXPECT_NO_ALLOC(d.run(p));
  EXPECT_NO_ALLOC(d.run(p, true));
  EXPECT_NO_ALLOC(d.run(p));
}

TEST(WrapAudio, MidiBlocksAllocateNothing) {
  // MIDI as a VST3 client hands it over: put on the audio thread into the
  // one buffer it reserved when prepared, block after block, for host blocks
  // the processor takes whole and in pieces.
  for (int length : {kBlock, 2 * kBlock + 10}) {
    SCOPED_TRACE(length);
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    start(p, buses(Chans::stereo(), Chans::stereo(), Chans::stereo()), false);
    Block blk(p, false, length);
    // Reserves room ahead of the guard, so adding events inside it does not have to grow the
    // buffer.
    blk.midi.ensureSize(2048);
    for (int k = 0; k < 4; ++k) {
      // Filling the buffer is guarded together with processing. In the longer case the second
      // event, at frame 521, falls on frame 9 of the last piece.
      EXPECT_NO_ALLOC({
        blk.midi.clear();
        blk.midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, k), k);
        blk.midi.addEvent(juce::MidiMessage::controllerEvent(2, 7, k), length - 1);
        blk.run(p);
      });
    }
    // Four rounds of two events each: none is lost at the piece borders and none is delivered
    // twice.
    EXPECT_EQ(recorder().eventCount, 8);
  }
}
