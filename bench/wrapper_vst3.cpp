// The wrapper plug-in's own per-block cost: the demo Room program through a
// copy of the built ZUQ.vst3 in JUCE's VST3 host, a minimal gain plug-in
// built the same way (gainplug/: what JUCE's host and VST3 client cost any
// plug-in with the same buses, MIDI input and parameter count) in the same
// host, and the bundle's own engine library alone in the VST 2.4 test host,
// at host blocks of 64 and 256 frames. The wrapper's surplus is its block's
// time less the engine's and less the gain plug-in's, as a share of the
// engine's own time.
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/juce/JuceConfig.h"
#include "tools/vsthost/VstHost.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include "tests/support/TreePath.h"

namespace {

constexpr double kWrapRate = 48000.0;
// What JUCE's VST 2 host inside the wrapper answers the engine before it is
// prepared: the wrapper makes its engine when the host makes the plug-in,
// before any rate or block size is known.
constexpr double kUnpreparedRate = 44100.0;
constexpr int32_t kUnpreparedBlock = 512;
const char* const kProgram = "Room";
// Rounds, the frames each subject plays per round (64 of the engine's
// 1024-frame processing periods, 1.4 s of audio) and the pause before each
// segment.
constexpr int kRounds = 41;
constexpr int64_t kSegmentFrames = 64 * 1024;
constexpr int kPauseMs = 20;

// Subjects, timed in turn.
enum Subject { kWrapper, kGain, kEngine, kSubjects };

// now: the processor time of `clock` in nanoseconds.
int64_t now(clockid_t clock) noexcept {
  timespec ts{};
  clock_gettime(clock, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0.0 : n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// bundleCopy: the bundle holding `module` (<bundle>/Contents/<platform>/x.so)
// copied into `folder`; its path.
std::string bundleCopy(const std::string& module, const juce::File& folder) {
  const std::filesystem::path bundle = std::filesystem::path(module).parent_path().parent_path().parent_path();
  const std::string to = (folder.getFullPathName() + "/").toStdString() + bundle.filename().string();
  std::filesystem::copy(bundle, to, std::filesystem::copy_options::recursive);
  return to;
}

// vst3: the first plug-in class of the VST3 bundle at `bundle`, prepared
// for `block` frames; null with `why` set when it cannot be made.
std::unique_ptr<juce::AudioPluginInstance> vst3(juce::VST3PluginFormat& format, const std::string& bundle, int block,
                                                juce::String& why) {
  juce::OwnedArray<juce::PluginDescription> found;
  format.findAllTypesForFile(found, juce::String(bundle));
  if (found.isEmpty()) {
    why = "no plug-in class in " + juce::String(bundle);
    return nullptr;
  }
  return format.createInstanceFromDescription(*found[0], kWrapRate, block, why);
}

void wrapperVst3(benchmark::State& state) {
  const int block = static_cast<int>(state.range(0));
  juce::ScopedJuceInitialiser_GUI messages;
  const juce::File tmp = juce::File::createTempFile("zuqbench");
  tmp.createDirectory();
  const std::string bundle = bundleCopy(TV_ZUQ_MODULE, tmp);
  const std::string gainBundle = bundleCopy(TV_GAIN_MODULE, tmp);
  {
    // The gain plug-in's own plug-in code, so that its class IDs differ
    // from the wrapper's (the patched client takes them from a
    // configuration beside the module, as the wrapper's does).
    const std::string resources = gainBundle + "/Contents/Resources";
    std::filesystem::create_directories(resources);
    std::ofstream(resources + "/zz.xml") << "<MASTER><REDIRECTPARENTLEVEL>0</REDIRECTPARENTLEVEL></MASTER>\n";
    std::ofstream(resources + "/TvGain.xml") << "<MASTER><MAGIC>tGn1</MAGIC></MASTER>\n";
  }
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
    juce::VST3PluginFormat format;
    juce::String why;
    auto zuq = vst3(format, bundle, block, why);
    auto gain = zuq == nullptr ? nullptr : vst3(format, gainBundle, block, why);
    if (!ref || zuq == nullptr || gain == nullptr) {
      state.SkipWithError((error + why.toStdString()).c_str());
      tmp.deleteRecursively();
      return;
    }
    // The host and the client keep a slot per parameter: the two plug-ins
    // must expose as many.
    if (zuq->getParameters().size() != gain->getParameters().size()) {
      const std::string counts = "the wrapper exposes " + std::to_string(zuq->getParameters().size()) +
                                 " parameters, the gain plug-in " + std::to_string(gain->getParameters().size());
      state.SkipWithError(counts.c_str());
      tmp.deleteRecursively();
      return;
    }
    ref->open();
    ref->setRate(kWrapRate);
    ref->setBlock(block);
    const int32_t program = ref->findProgram(kProgram);
    ref->setProgram(program);
    ref->resume();
    for (auto* p : {zuq.get(), gain.get()}) {
      p->disableNonMainBuses();
      p->prepareToPlay(kWrapRate, block);
    }
    zuq->setCurrentProgram(program);

    const size_t n = static_cast<size_t>(block);
    std::vector<std::vector<float>> in(static_cast<size_t>(std::max(2, ref->numInputs())), std::vector<float>(n));
    std::vector<std::vector<float>> out(static_cast<size_t>(std::max(2, ref->numOutputs())), std::vector<float>(n));
    std::vector<float*> ip, op;
    for (auto& c : in) ip.push_back(c.data());
    for (auto& c : out) op.push_back(c.data());
    for (size_t i = 0; i < n; ++i) in[0][i] = in[1][i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(i)));
    juce::AudioBuffer<float> buf(2, block), gainBuf(2, block);
    juce::MidiBuffer midi, gainMidi;
    auto ours = [&] {
      for (int c = 0; c < 2; ++c) buf.copyFrom(c, 0, in[static_cast<size_t>(c)].data(), block);
      zuq->processBlock(buf, midi);
      benchmark::DoNotOptimize(buf.getReadPointer(0));
    };
    auto plain = [&] {
      for (int c = 0; c < 2; ++c) gainBuf.copyFrom(c, 0, in[static_cast<size_t>(c)].data(), block);
      gain->processBlock(gainBuf, gainMidi);
      benchmark::DoNotOptimize(gainBuf.getReadPointer(0));
    };
    auto theirs = [&] {
      ref->process(ip.data(), op.data(), block);
      benchmark::DoNotOptimize(op[0]);
    };
    // plays: whether an output block is more than its input block delayed
    // (the input repeats every block, so a delayed copy of it is the input
    // turned by some shift). The engine passes its input through, delayed
    // by its latency, until its program has loaded in the background; its
    // output is then the program's, nothing like the input.
    auto plays = [&](auto&& sample) {
      for (int shift = 0; shift < block; ++shift) {
        double most = 0.0;
        for (int c = 0; c < 2 && most < 1e-4; ++c)
          for (int i = 0; i < block; ++i)
            most = std::max(most, std::abs(sample(c, i) - static_cast<double>(
                                                              in[static_cast<size_t>(c)][static_cast<size_t>((i - shift + block) % block)])));
        if (most < 1e-4) return false;
      }
      return true;
    };
    // Warm-up: at least two seconds of audio, the message loop running,
    // until both engines play the program (it loads in the background, and
    // a side still passing its input through costs a fraction) and have
    // done so for a quarter of that. Once both play it, each side's output
    // repeats with the input, the same on both sides: the blocks' energies
    // agree too.
    const int warm = static_cast<int>(2 * kWrapRate) / block;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int agreeing = 0;
    bool late = false;
    for (int b = 0; b < warm || agreeing < warm / 4; ++b) {
      if ((late = std::chrono::steady_clock::now() > limit)) break;
      ours();
      plain();
      theirs();
      double eo = 0.0, et = 0.0;
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < block; ++i) {
          const double y = op[static_cast<size_t>(c)][static_cast<size_t>(i)];
          eo += static_cast<double>(buf.getSample(c, i)) * buf.getSample(c, i);
          et += y * y;
        }
      const bool both = std::abs(eo - et) <= 1e-6 * et &&
                        plays([&](int c, int i) { return static_cast<double>(buf.getSample(c, i)); }) &&
                        plays([&](int c, int i) { return static_cast<double>(op[static_cast<size_t>(c)][static_cast<size_t>(i)]); });
      agreeing = both ? agreeing + 1 : 0;
      if (b % 64 == 0) juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
    }
    if (late) {
      state.SkipWithError("the two engines did not come to play the program alike within 180 s");
      tmp.deleteRecursively();
      return;
    }

    // Rounds: each subject in turn plays a segment of blocks, the order
    // turning from round to round, timed by the process's processor time
    // (the engine does most of its work on threads of its own, which a
    // block hands its input to and takes its output from). A segment is a
    // whole number of the engine's 1024-frame processing periods, so each
    // one holds as many of its hand-overs; a short untimed pause between
    // segments lets the engine's threads finish the last one before the
    // next subject is timed. Time the process's other threads spend meanwhile
    // (the engines' timers) is charged to each segment by its length, so it
    // scales every subject alike and leaves the shares as they are. The
    // calling thread's own time is kept beside it.
    const std::array<std::function<void()>, kSubjects> run{ours, plain, theirs};
    const int blocks = std::max(1, static_cast<int>(kSegmentFrames) / block);
    std::array<std::vector<double>, kSubjects> perBlock, onThread;
    std::vector<double> surplus, share;
    for (auto _ : state) {
      for (int r = 0; r < kRounds; ++r) {
        std::array<double, kSubjects> us{}, thread{};
        for (int k = 0; k < kSubjects; ++k) {
          const size_t s = static_cast<size_t>((r + k) % kSubjects);
          std::this_thread::sleep_for(std::chrono::milliseconds(kPauseMs));
          const int64_t p0 = now(CLOCK_PROCESS_CPUTIME_ID), t0 = now(CLOCK_THREAD_CPUTIME_ID);
          for (int b = 0; b < blocks; ++b) run[s]();
          benchmark::ClobberMemory();
          const int64_t t1 = now(CLOCK_THREAD_CPUTIME_ID), p1 = now(CLOCK_PROCESS_CPUTIME_ID);
          us[s] = static_cast<double>(p1 - p0) / 1000.0 / blocks;
          thread[s] = static_cast<double>(t1 - t0) / 1000.0 / blocks;
          perBlock[s].push_back(us[s]);
          onThread[s].push_back(thread[s]);
        }
        surplus.push_back(us[kWrapper] - us[kEngine] - us[kGain]);
        share.push_back(surplus.back() / us[kEngine]);
        std::fprintf(stderr,
                     "block %d round %d: wrapper %.3f gain %.3f engine %.3f us (calling thread %.3f %.3f %.3f), "
                     "surplus %.3f us = %.1f %%\n",
                     block, r, us[kWrapper], us[kGain], us[kEngine], thread[kWrapper], thread[kGain], thread[kEngine],
                     surplus.back(), 100.0 * share.back());
      }
    }
    state.counters["wrapper_us"] = median(perBlock[kWrapper]);
    state.counters["gain_us"] = median(perBlock[kGain]);
    state.counters["engine_us"] = median(perBlock[kEngine]);
    state.counters["wrapper_thread_us"] = median(onThread[kWrapper]);
    state.counters["gain_thread_us"] = median(onThread[kGain]);
    state.counters["engine_thread_us"] = median(onThread[kEngine]);
    state.counters["surplus_us"] = median(surplus);
    state.counters["share_pct"] = 100.0 * median(share);
    state.counters["latency"] = zuq->getLatencySamples();
    state.counters["talvoncore_vst2_latency"] = ref->latency();  // the same as the wrapper's
    zuq->releaseResources();
    gain->releaseResources();
  }
  tmp.deleteRecursively();
}

}  // namespace

// One pass of the rounds per block size (the rounds give the spread).
BENCHMARK(wrapperVst3)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);
