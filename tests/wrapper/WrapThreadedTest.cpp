// The wrapper processor across threads: bypass-line rebuilds on the message
// thread while the audio thread runs bypass and process blocks, and engine
// reports against state loads and parameter changes, and the toolbar's
// state loads while audio plays.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/Until.h"
#include "tests/wrapper/WrapRig.h"
#include "wrapper/ZUQ3AudioProcessor.h"
#include "wrapper/ZuqToolbarWithPresetBrowser.h"

// Rebuilds race with audio here: this thread changes the latency and calls the timer by hand while
// the other thread keeps sending blocks.
TEST(WrapThreaded, RebuildsAgainstAudioBlocks) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  ASSERT_TRUE(p.setBusesLayout(
      buses(juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo())));
  p.prepareToPlay(48000.0, 64);
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    juce::AudioBuffer<float> buf(3, 64);
    juce::MidiBuffer midi;
    for (int n = 0; !stop.load(); ++n) {
      // Both calls work on buf in place, so each round starts again from silence and one unit
      // impulse.
      for (int c = 0; c < 3; ++c) buf.clear(c, 0, 64);
      buf.setSample(0, 0, 1.0f);
      // Blocks 0, 4, 8 and so on are processed and the three after each are bypassed, so both
      // paths meet the rebuilds.
      if (n % 4 == 0)
        p.processBlock(buf, midi);
      else
        p.processBlockBypassed(buf, midi);
      // A failed assertion returns from the lambda alone: the loop below still runs to its end and
      // the join still works.
      ASSERT_LE(std::abs(buf.getSample(0, 63)), 1.0f);
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Odd passes script 37, 111, 185, 0, 74, 148 and 222 samples in turn, even ones 0, so the
    // latency differs at nearly every timer call.
    recorder().latency = (i % 2) ? 37 * (i % 7) : 0;
    p.timerCallback();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  stop = true;
  audio.join();
}

TEST(WrapThreaded, EngineReportsAgainstStateLoads) {
  for (bool tsafe : {false, true}) {
    SCOPED_TRACE(tsafe ? "TSAFE on" : "TSAFE off");
    WrapBundle b;
    b.recfx();
    if (!tsafe) b.config("<TSAFE>0</TSAFE>");
    ZUQ3AudioProcessor p;
    juce::MemoryBlock state;
    // Saved before the thread starts, so the 200 loads replay the same bytes.
    p.getStateInformation(state);
    std::atomic<bool> stop{false};
    std::thread reports([&] {
      for (int i = 0; !stop.load(); ++i) {
        p.listener().audioProcessorParameterChanged(p.engine(), 0, static_cast<float>(i % 10) / 10.0f);
        p.setParameter(0, 0.5f);
      }
    });
    for (int i = 0; i < 200; ++i) p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    stop = true;
    reports.join();
    pump(20);
    EXPECT_TRUE(p.ready());
  }
}

TEST(WrapThreaded, ToolbarLoadsWhileAudioPlays) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  p.prepareToPlay(48000.0, 64);
  ZuqToolbarWithPresetBrowser bar(nullptr, 1, 985, juce::AudioProcessor::wrapperType_VST3, p.engine(), 0, true);
  TempDir dir;
  const juce::File preset(dir / "Warm.kavropreset");
  // The file must exist before the loop, which reads it back on every pass.
  ASSERT_TRUE(bar.wrprs(preset));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    juce::AudioBuffer<float> buf(3, 64);
    juce::MidiBuffer midi;
    while (!stop.load()) {
      buf.clear();
      p.processBlock(buf, midi);
      ++blocks;
    }
  });
  // The loads start once the audio thread plays, and it still plays after
  // them (no load leaves it blocked).
  EXPECT_TRUE(until([&] { return blocks.load() > 0; }));
  for (int i = 0; i < 100; ++i) {
    bar.buttonClicked(&bar.button(i % 2 == 0 ? ZuqToolbar::kAb : ZuqToolbar::kCopy));
    bar.buttonClicked(&bar.button(ZuqToolbar::kPaste));
    EXPECT_TRUE(bar.rdprs(preset));
  }
  // With a count of 50 the wait is for 52: block 51 may have been under way when the count was
  // read, but block 52 must start after the loads.
  const int after = blocks.load();
  EXPECT_TRUE(until([&] { return blocks.load() >= after + 2; }));
  stop = true;
  audio.join();
  EXPECT_TRUE(p.ready());
}
