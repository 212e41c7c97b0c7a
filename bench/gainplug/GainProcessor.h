#pragma once
// GainProcessor: the smallest JUCE plug-in shaped like the wrapper plug-in,
// for the wrapper benchmark's "what JUCE's host and VST3 client cost any
// plug-in" side: a stereo input with a mono side-chain, a stereo output,
// MIDI input, kParameters parameters through JUCE's legacy parameter
// interface (as the wrapper forwards its engine's) and more than one program
// (so the client adds its program parameter, as for the wrapper). Its block
// multiplies the main pair by the first parameter's value; the other
// parameters and the programs are stored only.
#include <array>
#include <atomic>

#include <juce_audio_processors/juce_audio_processors.h>

class GainProcessor : public juce::AudioProcessor {
 public:
  // kParameters: the engine's parameter count, so that the VST3 client and
  // the host keep as many parameters (and MIDI controller slots) as they do
  // for the wrapper. The benchmark checks that the two counts agree.
  static constexpr int kParameters = 10;
  static constexpr int kPrograms = 2;

  GainProcessor();

  const juce::String getName() const override { return "TvGain"; }
  void prepareToPlay(double, int) override {}
  void releaseResources() override {}
  void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
  double getTailLengthSeconds() const override { return 0.0; }
  bool acceptsMidi() const override { return true; }
  bool producesMidi() const override { return false; }
  bool isMidiEffect() const override { return false; }
  juce::AudioProcessorEditor* createEditor() override { return nullptr; }
  bool hasEditor() const override { return false; }
  int getNumPrograms() override { return kPrograms; }
  int getCurrentProgram() override { return program_; }
  void setCurrentProgram(int index) override { program_ = juce::jlimit(0, kPrograms - 1, index); }
  const juce::String getProgramName(int index) override { return "Program " + juce::String(index + 1); }
  void changeProgramName(int, const juce::String&) override {}
  void getStateInformation(juce::MemoryBlock& dest) override;
  void setStateInformation(const void* data, int size) override;
  bool isBusesLayoutSupported(const BusesLayout& layout) const override;

  int getNumParameters() override { return kParameters; }
  const juce::String getParameterName(int index) override;
  float getParameter(int index) override;
  const juce::String getParameterText(int index) override;
  void setParameter(int index, float value) override;

 private:
  // value: parameter `index`'s slot, the last one for an index out of range.
  std::atomic<float>& value(int index);

  std::array<std::atomic<float>, kParameters> values_{};
  std::atomic<int> program_{0};
};
