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

template <typename T>
void copyChannel(juce::AudioBuffer<T>& to, int toChannel, const juce::AudioBuffer<T>& from, int fromChannel, int n) {
  to.copyFrom(toChannel, 0, from, fromChannel, 0, n);
}

}  // namespace

template <> juce::AudioBuffer<float>& ZUQ3AudioProcessor::engineBuffer<float>() { return engineF_; }
template <> juce::AudioBuffer<double>& ZUQ3AudioProcessor::engineBuffer<double>() { return engineD_; }
template <> juce::AudioBuffer<float>& ZUQ3AudioProcessor::scratchBuffer<float>() { return scratchF_; }
template <> juce::AudioBuffer<double>& ZUQ3AudioProcessor::scratchBuffer<double>() { return scratchD_; }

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
  auto& eng = engineBuffer<T>();
  eng.setSize(4, n, false, false, true);
  if (mainIn > 0) {
    copyChannel(eng, 0, buffer, 0, n);
    copyChannel(eng, 1, buffer, mainIn >= 2 ? 1 : 0, n);
  } else {
    eng.clear(0, 0, n);
    eng.clear(1, 0, n);
  }
  const int sideCount = busSide_;
  if (sideCount > 0 && mainIn + sideCount <= have) {
    copyChannel(eng, 2, buffer, mainIn, n);
    copyChannel(eng, 3, buffer, mainIn + (sideCount == 1 ? 0 : 1), n);
  } else {
    eng.clear(2, 0, n);
    eng.clear(3, 0, n);
  }
  engine_->setPlayHead(getPlayHead());
  engine_->processBlock(eng, midi);
  if (mainOut > 0) copyChannel(buffer, 0, eng, 0, n);
  if (mainOut > 1) copyChannel(buffer, 1, eng, 1, n);
}

template <typename T>
void ZUQ3AudioProcessor::prmch(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi) {
  if (slnce(buffer, buffer.getNumChannels())) return;
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  auto& eng = engineBuffer<T>();
  eng.setSize(opt_.inputchannels, n, false, false, true);
  eng.clear();
  for (int k = 0; k < juce::jmin(mainIn, opt_.inputchannels); ++k) copyChannel(eng, k, buffer, k, n);
  engine_->setPlayHead(getPlayHead());
  engine_->processBlock(eng, midi);
  buffer.clear();
  const int back = juce::jmin(juce::jmin(mainOut, opt_.outputchannels), juce::jmin(mainIn, opt_.inputchannels));
  for (int k = 0; k < back; ++k) copyChannel(buffer, k, eng, k, n);
}

template <typename T>
void ZUQ3AudioProcessor::bypss(juce::AudioBuffer<T>& buffer) {
  if (engine_ == nullptr || !valid_.load()) return;
  CoreLtds* lines = lines_.take();
  if (lines == nullptr) return;
  polling_ = false;
  clrext(buffer);
  if (opt_.inputchannels > 0) {
    bypmc(buffer, *lines);
    return;
  }
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  auto& scratch = scratchBuffer<T>();
  scratch.setSize(2, n, false, false, true);
  scratch.clear();
  T* l = scratch.getWritePointer(0);
  T* r = scratch.getWritePointer(1);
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
  }
  if (mainOut > 0) copyChannel(buffer, 0, scratch, 0, n);
  if (mainOut > 1) copyChannel(buffer, 1, scratch, 1, n);
}

template <typename T>
void ZUQ3AudioProcessor::bypmc(juce::AudioBuffer<T>& buffer, CoreLtds& lines) {
  const int n = buffer.getNumSamples(), have = buffer.getNumChannels();
  const int mainIn = juce::jmin(busIn_, have);
  const int mainOut = juce::jmin(busOut_, have);
  auto& scratch = scratchBuffer<T>();
  scratch.setSize(juce::jmax(1, mainIn), n, false, false, true);
  scratch.clear();
  auto& multi = lines.multi;
  for (int k = 0; k < mainIn; ++k) {
    const T* x = buffer.getReadPointer(k);
    T* y = scratch.getWritePointer(k);
    const bool delayed = static_cast<size_t>(k) < multi.lines.size();
    for (int i = 0; i < n; ++i) {
      if (delayed) {
        multi.last = multi.lines[static_cast<size_t>(k)].step(static_cast<double>(x[i]));
        y[i] = static_cast<T>(multi.last);
      } else {
        y[i] = x[i];
      }
    }
  }
  buffer.clear();
  for (int k = 0; k < juce::jmin(mainOut, mainIn); ++k) copyChannel(buffer, k, scratch, k, n);
}

template <typename T>
void ZUQ3AudioProcessor::process(juce::AudioBuffer<T>& buffer, juce::MidiBuffer& midi, bool bypassed) {
  const int total = buffer.getNumSamples();
  if (total <= maxBlock_ || maxBlock_ <= 0) {
    if (maxBlock_ <= 0) {
      // Not prepared: no buffers to process with; extra outputs still go
      // silent.
      clrext(buffer);
      return;
    }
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
