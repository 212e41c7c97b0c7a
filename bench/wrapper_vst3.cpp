// The wrapper plug-in's cost: the demo Room program through a copy of the
// built ZUQ.vst3 in JUCE's VST3 host, side by side with the same program
// through the bundle's own engine library in the VST 2.4 test host, at host
// blocks of 64 and 256 frames (ratio = wrapper / engine library alone).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "tests/juce/JuceConfig.h"
#include "tools/vsthost/VstHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

constexpr double kWrapRate = 48000.0;
// What JUCE's VST 2 host inside the wrapper answers the engine before it is
// prepared: the wrapper makes its engine when the host makes the plug-in,
// before any rate or block size is known.
constexpr double kUnpreparedRate = 44100.0;
constexpr int32_t kUnpreparedBlock = 512;
const char* const kProgram = "Room";

void wrapperVst3(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  juce::ScopedJuceInitialiser_GUI messages;
  const juce::File tmp = juce::File::createTempFile("zuqbench");
  tmp.createDirectory();
  const std::string bundle = (tmp.getFullPathName() + "/ZUQ.vst3").toStdString();
  std::filesystem::copy(std::filesystem::path(TV_ZUQ_MODULE).parent_path().parent_path().parent_path(), bundle,
                        std::filesystem::copy_options::recursive);
  {
    // The reference engine starts as the wrapper's does: opened at the
    // unprepared rate and block size, then given the session's. The engine
    // takes its start-up rate for good (its offset in samples follows it),
    // so started at 48 kHz it would run 16 samples later than the
    // wrapper's engine.
    vsthost::HostScript script;
    script.rate = kUnpreparedRate;
    script.block = kUnpreparedBlock;
    std::string error;
    auto ref = vsthost::VstHost::load(bundle + "/Contents/Resources/talvoncore.so", error, script);
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;
    vst3.findAllTypesForFile(found, juce::String(bundle));
    juce::String why;
    auto zuq = found.isEmpty() ? nullptr : vst3.createInstanceFromDescription(*found[0], kWrapRate, block, why);
    if (!ref || zuq == nullptr) {
      state.SkipWithError((error + why.toStdString()).c_str());
      tmp.deleteRecursively();
      return;
    }
    ref->open();
    ref->setRate(kWrapRate);
    ref->setBlock(block);
    const int32_t program = ref->findProgram(kProgram);
    ref->setProgram(program);
    ref->resume();
    zuq->disableNonMainBuses();
    zuq->prepareToPlay(kWrapRate, block);
    zuq->setCurrentProgram(program);

    const size_t n = static_cast<size_t>(block);
    std::vector<std::vector<float>> in(static_cast<size_t>(std::max(2, ref->numInputs())), std::vector<float>(n));
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(2, ref->numOutputs())), std::vector<float>(n));
    std::vector<float*> ip, op;
    for (auto& c : in) ip.push_back(c.data());
    for (auto& c : out) op.push_back(c.data());
    for (size_t i = 0; i < n; ++i) in[0][i] = in[1][i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(i)));
    juce::AudioBuffer<float> buf(2, block);
    juce::MidiBuffer midi;
    auto ours = [&] {
      for (int c = 0; c < 2; ++c) buf.copyFrom(c, 0, in[static_cast<size_t>(c)].data(), block);
      zuq->processBlock(buf, midi);
      benchmark::DoNotOptimize(buf.getReadPointer(0));
    };
    auto theirs = [&] {
      ref->process(ip.data(), op.data(), block);
      benchmark::DoNotOptimize(op[0]);
    };
    // Warm-up: at least two seconds of audio, the message loop running,
    // until both play the program (the engine loads it in the background,
    // and a side still passing its input through costs a fraction). The
    // input repeats every block, so once both play it, each side's output
    // repeats too, the same on both sides: the blocks' energies agree and
    // the reference's output is not its input.
    const int warm = static_cast<int>(2 * kWrapRate) / block;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int agreeing = 0;
    bool late = false;
    for (int b = 0; b < warm || agreeing < warm / 4; ++b) {
      if ((late = std::chrono::steady_clock::now() > limit)) break;
      ours();
      theirs();
      double eo = 0.0, et = 0.0, dry = 0.0;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i) {
          const double y = op[static_cast<size_t>(c)][static_cast<size_t>(i)];
          eo += static_cast<double>(buf.getSample(c, i)) * buf.getSample(c, i);
          et += y * y;
          dry = std::max(dry, std::abs(y - in[static_cast<size_t>(c)][static_cast<size_t>(i)]));
        }
      agreeing = std::abs(eo - et) <= 1e-6 * et && dry > 1e-3 ? agreeing + 1 : 0;
      if (b % 64 == 0) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    if (late) {
      state.SkipWithError("the two sides did not come to play the program alike within 60 s");
      tmp.deleteRecursively();
      return;
    }
    SideBySide::run(state, "talvoncore_vst2", ours, theirs, true);
    state.counters["latency"] = zuq->getLatencySamples();
    state.counters["talvoncore_vst2_latency"] = ref->latency();  // the same as the wrapper's
    zuq->releaseResources();
  }
  tmp.deleteRecursively();
}

}  // namespace

BENCHMARK(wrapperVst3)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
