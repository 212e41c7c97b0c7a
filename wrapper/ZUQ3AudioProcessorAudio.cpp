// The wrapper's audio paths: the host's buses mapped into the engine's
// buffer (four channels: main pair and side-chain pair, or the configured
// channel count in multichannel mode), the silence skipper, and the bypass
// that delays the dry signal by the engine's latency. Both run on the audio
// thread and allocate nothing: buffers are made by prepareToPlay and a host
// block longer than prepared runs in pieces.
#include <cmath>

#include "wrapper/ZUQ3AudioProcessor.h"

namespace {

// kSilentPeak: the loudest sample of a silent block (-100 dB).
constexpr double kSilentPeak = 0.00001;

}  // namespace

template <> juce::AudioBuffer<float>& ZUQ3AudioProcessor::engineBuffer<float>() { return engineF_; }
template <> juce::AudioBuffer<double>& ZUQ3AudioProcessor::engineBuffer<double>() { return engineD_; }
template <> juce::AudioBuffer<float>& ZUQ3AudioProcessor::scratchBuffer<float>() { return scratchF_; }
template <> juce::AudioBuffer<double>& ZUQ3AudioProcessor::scratchBuffer<double>() { return scratchD_; }

void ZUQ3AudioProcessor::handPlayHead() {
  // The host's play head reaches the engine only when it changed: the
  // store is an ordered atomic exchange, the load a plain read.
  juce::AudioPlayHead* const head = getPlayHead();
  if (engine_->getPlayHead() != head) engine_->setPlayHead(head);
}

template <typename T>
void ZUQ3AudioProcessor::clrext(juce::AudioBuffer<T>& buffer) const {
  const int last = juce::jmin(getTotalNumOutputChannels(), buffer.getNumChannels());
  for (int c = getTotalNumInputChannels(); c < last; ++c) buffer.clear(c, 0, buffer.getNumSamples());
}

template <typename T>
bool ZUQ3AudioProcessor::slnce(const juce::AudioBuffer<T>& buffer, int channels) {
  if (!opt_.optimizecpu || engine_ == nullptr) return false;
  double peak = 0.0;
  if (!buffer.hasBeenCleared())
    for (int c = 0; c < channels; ++c) {
      const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(c), buffer.getNumSamples());
      peak = juce::jmax(peak, std::abs(static_cast<double>(range.getStart())), std::abs(static_cast<double>(range.getEnd())));
    }
  if (channels > 0 && peak > kSilentPeak) {
    opt_.silence = 0;
    return false;
  }
  const int32_t l = latency_.load();
  if (l == 0 || opt_.silence > l) return true;
  opt_.silence += buffer.getNumSamples();
  return false;
}

template <typename T>
void ZUQ3AudioProcessor::prblk(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi) {
  if (opt_.alsupport && engine_ != nullptr && !polling_.load(std::memory_order_relaxed)) polling_ = true;
  clrext(buffer);
  if (engine_ == nullptr) return;
  if (opt_.inputchannels > 0) {
    prmch(buffer, midi);
    return;
  }
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  if (slnce(buffer, mainIn)) return;
  // The engine works in place on four channels. A main channel that is both
  // a host input and a host output is handed over as it is, so the engine's
  // output lands in it; every other engine channel is a spare channel of the
  // engine buffer, filled from its source and, where the host has an output
  // for it, copied back.
  auto& spare = engineBuffer<T>();
  T* const* host = buffer.getArrayOfWritePointers();
  T* eng[4];
  const int sideCount = busSide_;
  const bool side = sideCount > 0 && mainIn + sideCount <= have;
  // The side-chain first: with a mono main input the host's channel 1 can
  // be a side-chain input that the main pair below overwrites.
  for (int k = 2; k < 4; ++k) {
    eng[k] = spare.getWritePointer(k);
    if (side)
      juce::FloatVectorOperations::copy(eng[k], host[mainIn + (sideCount == 1 ? 0 : k - 2)], n);
    else
      juce::FloatVectorOperations::clear(eng[k], n);
  }
  for (int k = 0; k < 2; ++k) {
    const T* from = mainIn > 0 ? host[mainIn >= 2 ? k : 0] : nullptr;
    eng[k] = k < mainOut && mainIn > 0 ? host[k] : spare.getWritePointer(k);
    if (from == nullptr)
      juce::FloatVectorOperations::clear(eng[k], n);
    else if (from != eng[k])
      juce::FloatVectorOperations::copy(eng[k], from, n);
  }
  juce::AudioBuffer<T> inPlace(eng, 4, n);
  handPlayHead();
  engine_->processBlock(inPlace, midi);
  for (int k = 0; k < juce::jmin(mainOut, 2); ++k)
    if (eng[k] != host[k]) juce::FloatVectorOperations::copy(host[k], eng[k], n);
}

template <typename T>
void ZUQ3AudioProcessor::prmch(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi) {
  if (slnce(buffer, buffer.getNumChannels())) return;
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  const int inputs = opt_.inputchannels, fed = juce::jmin(mainIn, inputs);
  // Each engine input is written once: a copy of its host input, else
  // silence; each host channel once: the engine's output, else silence.
  auto& eng = engineBuffer<T>();
  eng.setSize(inputs, n, false, false, true);
  for (int k = 0; k < fed; ++k) eng.copyFrom(k, 0, buffer, k, 0, n);
  for (int k = fed; k < inputs; ++k) eng.clear(k, 0, n);
  handPlayHead();
  engine_->processBlock(eng, midi);
  const int back = juce::jmin(juce::jmin(mainOut, opt_.outputchannels), fed);
  for (int k = 0; k < back; ++k) buffer.copyFrom(k, 0, eng, k, 0, n);
  for (int k = back; k < have; ++k) buffer.clear(k, 0, n);
}

template <typename T>
void ZUQ3AudioProcessor::bypss(juce::AudioBuffer<T>& buffer) {
  if (engine_ == nullptr || !valid_.load()) return;
  CoreLtds* lines = lines_.take();
  if (lines == nullptr) return;
  if (polling_.load(std::memory_order_relaxed)) polling_ = false;
  clrext(buffer);
  if (opt_.inputchannels > 0) {
    bypmc(buffer, *lines);
    return;
  }
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  // The delayed pair goes straight into the host's main outputs; a line
  // whose output the host does not take writes into a spare channel. Each
  // sample is read before the same place is written.
  auto& scratch = scratchBuffer<T>();
  T* l = mainOut > 0 ? buffer.getWritePointer(0) : scratch.getWritePointer(0);
  T* r = mainOut > 1 ? buffer.getWritePointer(1) : scratch.getWritePointer(1);
  if (mainIn == 1) {
    const T* x = buffer.getReadPointer(0);
    for (int i = 0; i < n; ++i) l[i] = r[i] = static_cast<T>(lines->mono.step(static_cast<double>(x[i])));
  } else if (mainIn >= 2) {
    const T* xl = buffer.getReadPointer(0);
    const T* xr = buffer.getReadPointer(1);
    for (int i = 0; i < n; ++i) {
      lines->pair.lastLeft = lines->pair.left.step(static_cast<double>(xl[i]));
      lines->pair.lastRight = lines->pair.right.step(static_cast<double>(xr[i]));
      l[i] = static_cast<T>(lines->pair.lastLeft);
      r[i] = static_cast<T>(lines->pair.lastRight);
    }
  } else {
    juce::FloatVectorOperations::clear(l, n);
    juce::FloatVectorOperations::clear(r, n);
  }
}

template <typename T>
void ZUQ3AudioProcessor::bypmc(juce::AudioBuffer<T>& buffer, CoreLtds& lines) {
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  // Channels that are both main input and main output are delayed in place
  // (an undelayed one is already its own output); the lines of inputs
  // without an output still step, into a spare channel.
  const int back = juce::jmin(mainOut, mainIn);
  auto& scratch = scratchBuffer<T>();
  auto& multi = lines.multi;
  for (int k = 0; k < mainIn; ++k) {
    if (static_cast<size_t>(k) >= multi.lines.size()) continue;
    const T* x = buffer.getReadPointer(k);
    T* y = k < back ? buffer.getWritePointer(k) : scratch.getWritePointer(0);
    auto& line = multi.lines[static_cast<size_t>(k)];
    for (int i = 0; i < n; ++i) {
      multi.last = line.step(static_cast<double>(x[i]));
      y[i] = static_cast<T>(multi.last);
    }
  }
  for (int k = back; k < have; ++k) buffer.clear(k, 0, n);
}

template <typename T>
void ZUQ3AudioProcessor::process(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, bool bypassed) {
  const int total = buffer.getNumSamples();
  if (!prepared_.load() || maxBlock_ <= 0) {
    // Not prepared (before the host's set-up, or after it deactivated the
    // plug-in): no buffers and no engine to process with; every output
    // plays silence.
    buffer.clear();
    return;
  }
  if (total <= maxBlock_) {
    if (bypassed)
      bypss(buffer);
    else
      prblk(buffer, midi);
    return;
  }
  for (int start = 0; start < total; start += maxBlock_) {
    const int n = juce::jmin(maxBlock_, total - start);
    juce::AudioBuffer<T> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
    if (bypassed) {
      bypss(part);
    } else {
      subMidi_.clear();
      subMidi_.addEvents(midi, start, n, -start);
      prblk(part, subMidi_);
    }
  }
}

void ZUQ3AudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  process(buffer, midi, false);
}
void ZUQ3AudioProcessor::processBlock(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
  process(buffer, midi, false);
}
void ZUQ3AudioProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) {
  process(buffer, midi, true);
}
void ZUQ3AudioProcessor::processBlockBypassed(juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi) {
  process(buffer, midi, true);
}
