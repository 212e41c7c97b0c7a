/*
 * Scales the main channels by the first stored parameter and silences the rest of the buffer. The
 * values sit in an array of atomics that processBlock reads without a lock while parameter and
 * state calls may write them. Restoring a state goes through setParameter, so restored values are
 * limited to 0 to 1 like any other. The state is the bare floats in index order, so a change of
 * kParameters makes states saved before it be refused.
 */
#include "bench/gainplug/GainProcessor.h"

#include <cstring>

namespace {

// kUnity: the first parameter's value that leaves the signal as it is
// (the parameter spans 0 to 2 times).
constexpr float kUnity = 0.5f;

}  // namespace

GainProcessor::GainProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withInput("Sidechain", juce::AudioChannelSet::mono(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)) {
  for (auto& v : values_) v = kUnity;
}

std::atomic<float>& GainProcessor::value(int index) {
  return values_[static_cast<size_t>(juce::jlimit(0, kParameters - 1, index))];
}

void GainProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
  // A stored 0.25 gives 0.25 / 0.5 = 0.5 and 1.0 gives 2. Relaxed order is enough, as no other
  // data depends on this load.
  const float gain = values_[0].load(std::memory_order_relaxed) / kUnity;
  const int n = buffer.getNumSamples();
  const int main = juce::jmin(2, buffer.getNumChannels(), getMainBusNumOutputChannels());
  for (int c = 0; c < main; ++c) buffer.applyGain(c, 0, n, gain);
  // With the side-chain in use the buffer has three channels; the third still holds input and is
  // cleared here.
  for (int c = main; c < buffer.getNumChannels(); ++c) buffer.clear(c, 0, n);
}

bool GainProcessor::isBusesLayoutSupported(const BusesLayout& layout) const {
  return layout.getMainOutputChannelSet() == juce::AudioChannelSet::stereo() &&
         layout.getMainInputChannelSet().size() <= 2;
}

const juce::String GainProcessor::getParameterName(int index) {
  return index == 0 ? juce::String("Gain") : "Spare " + juce::String(index);
}

float GainProcessor::getParameter(int index) { return value(index).load(); }

const juce::String GainProcessor::getParameterText(int index) {
  return juce::String(value(index).load() / kUnity, 3);
}

void GainProcessor::setParameter(int index, float v) { value(index) = juce::jlimit(0.0f, 1.0f, v); }

void GainProcessor::getStateInformation(juce::MemoryBlock& dest) {
  float now[kParameters];
  for (int i = 0; i < kParameters; ++i) now[i] = values_[static_cast<size_t>(i)].load();
  dest.replaceAll(now, sizeof now);
}

void GainProcessor::setStateInformation(const void* data, int size) {
  float now[kParameters];
  // Ten floats make 40 bytes; with another size or null the current values stay untouched.
  if (data == nullptr || size != static_cast<int>(sizeof now)) return;
  std::memcpy(now, data, sizeof now);
  for (int i = 0; i < kParameters; ++i) setParameter(i, now[i]);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new GainProcessor(); }
