#pragma once
// TalvonAudioProcessorListener: reports the engine's own parameter changes
// and gestures to the host through the wrapper processor, posted to the
// message thread when the TSAFE option is on.
#include <juce_audio_processors/juce_audio_processors.h>

class ZUQ3AudioProcessor;

class TalvonAudioProcessorListener : public juce::AudioProcessorListener {
 public:
  explicit TalvonAudioProcessorListener(ZUQ3AudioProcessor* owner) : owner_(owner) {}

  void audioProcessorParameterChanged(juce::AudioProcessor* from, int index, float value) override;
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
  void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* from, int index) override;
  void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* from, int index) override;

 private:
  ZUQ3AudioProcessor* owner_;
};
