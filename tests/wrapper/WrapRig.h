#pragma once
// WrapRig: temporary wrapper bundles for the tests. A bundle is laid out as
// <folder>/<name>.vst3/Contents/{x86_64-linux/<name>.so, Resources/}; the
// wrapper's module file is aimed at it for the bundle's life, and JUCE's
// message manager runs on the test thread. The recording effect's control
// lives here too.
#include <filesystem>
#include <memory>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/wrapper/recorder/RecControl.h"
#include "wrapper/WrapPath.h"

// buses: a layout of main input, side-chain and main output.
inline juce::AudioProcessor::BusesLayout buses(const juce::AudioChannelSet& in, const juce::AudioChannelSet& side,
                                               const juce::AudioChannelSet& out) {
  juce::AudioProcessor::BusesLayout l;
  l.inputBuses.add(in);
  l.inputBuses.add(side);
  l.outputBuses.add(out);
  return l;
}

namespace juce {
// JUCE's own step of its message loop (not in its public headers): runs one
// pending message; false when there was none.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

// pump: runs this thread's JUCE messages for `ms` milliseconds. The wrapper
// builds without modal loops, so JUCE offers no timed loop of its own.
inline void pump(int ms) {
  const auto end = juce::Time::getMillisecondCounter() + juce::uint32(ms);
  while (juce::Time::getMillisecondCounter() < end)
    if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
}

// pumpUntil: runs this thread's JUCE messages until `done` holds, for at
// most 10 s; false on time-out.
template <typename Done>
bool pumpUntil(Done done) {
  const auto end = juce::Time::getMillisecondCounter() + 10000u;
  while (!done()) {
    if (juce::Time::getMillisecondCounter() > end) return false;
    pump(1);
  }
  return true;
}

// The recording effect's script and record (reset by every bundle).
RecControl& recorder();

struct WrapBundle {
  // JUCE's message manager on this thread for the bundle's life (shared
  // by nested bundles; shut down with the last one, before the program's
  // static objects go).
  juce::ScopedJuceInitialiser_GUI messages;
  TempDir dir;
  std::string name;
  std::string root, resources, module;

  explicit WrapBundle(const std::string& bundleName = "ZUQ") : name(bundleName) {
    root = dir / (name + ".vst3");
    resources = root + "/Contents/Resources";
    module = root + "/Contents/x86_64-linux/" + name + ".so";
    std::filesystem::create_directories(resources);
    std::filesystem::create_directories(root + "/Contents/x86_64-linux");
    dir.put(name + ".vst3/Contents/x86_64-linux/" + name + ".so", "");
    WrapPath::aim(juce::String(module));
  }
  ~WrapBundle() { WrapPath::aim({}); }

  // put: a file under Resources; its full path.
  std::string put(const std::string& rel, const std::string& text) const {
    return dir.put(name + ".vst3/Contents/Resources/" + rel, text);
  }
  // recfx: the recording effect copied in as Resources/<file>.
  void recfx(const std::string& file = "engine.so") const {
    recorder().fresh();
    std::filesystem::copy_file(TV_RECFX, resources + "/" + file);
  }
  // config: Resources/<name>.xml, a MASTER document pointing at itself,
  // holding `keys` (XML elements).
  std::string config(const std::string& keys) const {
    return put(name + ".xml", "<MASTER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL>" + keys + "</MASTER>");
  }
};
