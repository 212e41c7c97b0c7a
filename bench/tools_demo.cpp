// The cost of the demo programs through the engine's effect library, played
// by the VST 2.4 test host the way a host plays it (48 kHz, 64-sample blocks,
// one second of stereo audio per iteration), beside the convolution engine
// alone on the same kernels: what everything around the convolution costs,
// and beside Debian's LSP "Impulse Responses Stereo" playing the Room
// program's kernel file (given to it through a state chunk we write).
// Counters: CPU seconds per second of audio, the instances one core runs in
// real time, the resident memory of one instance after warm-up (with
// several instances, per instance), and the
// growth of the process's peak resident size while the instance was made
// and run (only the first run of a program in a process shows it).
// A program the effect does not offer to the host is reported as an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/dsp/Core7.h"
#include "bench/DemoAt.h"
#include "bench/LspChunk.h"
#include "engine/dsp/ProcFpu.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/vsthost/VstHost.h"
#include "tools/wavfile/WavFile.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;
constexpr int32_t kBlocks = kRate / kBlock;  // one second

int64_t peakKb() {
  rusage use{};
  return getrusage(RUSAGE_SELF, &use) == 0 ? use.ru_maxrss : 0;
}

// residentKb: the process's resident size now. The peak above only grows
// on the first run of a program; the resident size with the instance alive
// against the size before it was loaded is one instance's memory on every
// run.
int64_t residentKb() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  const bool ok = std::fscanf(f, "%ld %ld", &pages, &resident) == 2;
  std::fclose(f);
  return ok ? resident * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double cpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The demo folder with the effect library beside its configuration, made
// once for the whole run.
const TempDir& demo() {
  static TempDir dir;
  static const bool made = [] {
    std::string error;
    if (!DemoLibrary::write(dir.path(), "talvoncore", error)) return false;
    std::error_code ec;
    std::filesystem::copy_file(TV_TALVONCORE, dir / "talvoncore.so", ec);
    return !ec;
  }();
  (void)made;
  return dir;
}

// Subject: what a benchmark plays: an effect library, how each instance is
// set up before it plays (false with a message when it cannot be), and
// whether the warm-up waits for sound (an effect that loads its kernel in the
// background, out of the host's sight, and plays silence until then).
struct Subject {
  std::string library;
  std::function<bool(vsthost::VstHost&, std::string&)> setUp;
  bool waitForSound = false;
  std::string label;
};

// ourProgram: program `which` (0 the effect's current program, 1..4 the demo
// programs by name) of the demo folder `folder`.
Subject ourProgram(const std::string& folder, size_t which) {
  Subject s;
  s.library = folder + "/talvoncore.so";
  s.label = which > 0 ? DemoLibrary::programs().at(which - 1).name : "current program";
  s.setUp = [which](vsthost::VstHost& h, std::string& error) {
    if (which == 0) return true;
    const std::string name = DemoLibrary::programs().at(which - 1).name;
    const int32_t index = h.findProgram(name);
    if (index < 0) {
      error = "the effect does not offer the program " + name;
      return false;
    }
    h.setProgram(index);
    return true;
  };
  return s;
}

// lspRoom: Debian's LSP "Impulse Responses Stereo" given the demo folder's
// Room.wav through a state chunk of our making (wet only, left and right
// kernels from the file's two channels).
Subject lspRoom(const std::string& folder) {
  Subject s;
  s.library = LspChunk::plugin("impulse-responses-stereo.so");
  s.label = "LSP Impulse Responses Stereo, Room.wav";
  s.waitForSound = true;
  const std::string wav = folder + "/data/Vectors/Room.wav";
  s.setUp = [wav](vsthost::VstHost& h, std::string& error) {
    if (!h.setChunk(LspChunk::impulseStereo(h.uniqueId(), wav))) {
      error = "the LSP plug-in refused the state chunk";
      return false;
    }
    return true;
  };
  return s;
}

// Plays `subject` in host blocks of `block` samples on `count` instances of
// the effect (one library, as a host loads it) and sets the counters: CPU
// and memory per instance.
void runProgram(benchmark::State& state, const Subject& subject, int32_t block, int32_t count = 1) {
  if (subject.library.empty()) {
    state.SkipWithError("the library is not installed");
    return;
  }
  const int32_t blocks = kRate / block;  // one second
  const int64_t before = peakKb();
  const int64_t residentBefore = residentKb();
  vsthost::HostScript script;
  script.rate = kRate;
  script.block = block;
  std::vector<std::unique_ptr<vsthost::VstHost>> hosts;
  for (int32_t k = 0; k < count; ++k) {
    std::string error;
    auto h = vsthost::VstHost::load(subject.library, error, script);
    if (!h) {
      state.SkipWithError(error.c_str());
      return;
    }
    h->open();
    h->setRate(kRate);
    h->setBlock(block);
    if (!subject.setUp(*h, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    h->resume();
    hosts.push_back(std::move(h));
  }
  std::vector<float> l(static_cast<size_t>(block)), r(l.size()), ol(l.size()), orr(l.size());
  for (int32_t i = 0; i < block; ++i) l[i] = r[i] = static_cast<float>(0.25 * std::sin(0.03 * i));
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  // Warm-up: a program that loads in the background takes over. An effect
  // that plays silence until its kernel is loaded is played until every
  // instance sounds (at most 30 s of wall-clock time), then as long again.
  for (int32_t b = 0; b < 2 * blocks; ++b)
    for (auto& h : hosts) h->process(in, out, block);
  if (subject.waitForSound) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    size_t sounding = 0;
    while (sounding < hosts.size() && std::chrono::steady_clock::now() < until) {
      sounding = 0;
      for (auto& h : hosts) {
        h->process(in, out, block);
        double energy = 0.0;
        for (int32_t i = 0; i < block; ++i) energy += ol[i] * ol[i] + orr[i] * orr[i];
        if (energy > 0.0) ++sounding;
      }
    }
    if (sounding < hosts.size()) {
      state.SkipWithError("the effect never played its kernel");
      return;
    }
    for (int32_t b = 0; b < 2 * blocks; ++b)
      for (auto& h : hosts) h->process(in, out, block);
  }
  const int64_t instanceKb = (residentKb() - residentBefore) / count;
  double cpu = 0.0;
  int64_t seconds = 0;
  for (auto _ : state) {
    const double t0 = cpuNow();
    for (int32_t b = 0; b < blocks; ++b)
      for (auto& h : hosts) {
        h->process(in, out, block);
        benchmark::DoNotOptimize(ol.data());
      }
    cpu += cpuNow() - t0;
    ++seconds;
  }
  const double perSecond = seconds > 0 ? cpu / static_cast<double>(seconds * count) : 0.0;
  state.counters["cpu_s_per_audio_s"] = perSecond;
  state.counters["instances_per_core"] = perSecond > 0.0 ? 1.0 / perSecond : 0.0;
  state.counters["peak_kb_growth"] = static_cast<double>(peakKb() - before);
  state.counters["instance_kb"] = static_cast<double>(instanceKb);
  state.counters["latency"] = hosts.front()->latency();
  state.SetLabel(subject.label);
}

// Program index 0 is the effect's current program (no demo program chosen);
// 1..4 are the demo programs by name.
void BM_DemoProgram(benchmark::State& state) {
  runProgram(state, ourProgram(demo().path(), static_cast<size_t>(state.range(0))), kBlock);
}
BENCHMARK(BM_DemoProgram)->DenseRange(0, 4)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The Room program at DSPBUFFER (and HOSTBUFFER) 1024, 256 and 64, the host
// playing blocks of the same size: the engine's cost as its latency falls.
void BM_RoomAtDspBuffer(benchmark::State& state) {
  const auto dsp = static_cast<int32_t>(state.range(0));
  runProgram(state, ourProgram(demoAt(dsp), 2), dsp);
}
BENCHMARK(BM_RoomAtDspBuffer)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same signal through LSP's stereo impulse-response convolver playing
// the same Room.wav, in host blocks of 1024, 256 and 64 (it has no latency
// at any block): the side-by-side figure for the Room program.
void BM_LspRoomAtBlock(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  runProgram(state, lspRoom(demoAt(block)), block);
}
BENCHMARK(BM_LspRoomAtBlock)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Eight instances of the Room program at DSPBUFFER 1024, 256 and 64 in one
// process: CPU and memory per instance when a host runs several.
void BM_RoomEightInstances(benchmark::State& state) {
  const auto dsp = static_cast<int32_t>(state.range(0));
  runProgram(state, ourProgram(demoAt(dsp), 2), dsp, 8);
}
BENCHMARK(BM_RoomEightInstances)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Eight instances of the LSP convolver on Room.wav in one process.
void BM_LspRoomEightInstances(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  runProgram(state, lspRoom(demoAt(block)), block, 8);
}
BENCHMARK(BM_LspRoomEightInstances)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The convolution engine alone on a demo kernel, both channels, the same
// 64-sample head: 0 the Impulse kernel, 1 the Room kernel.
void BM_ConvolutionAlone(benchmark::State& state) {
  const char* file = state.range(0) == 0 ? "data/Vectors/Impulse.wav" : "data/Vectors/Room.wav";
  WavFile k;
  std::string error;
  if (!k.read(demo() / file, error) || k.channels.size() < 2) {
    state.SkipWithError(error.c_str());
    return;
  }
  ProcFpu fpu;
  CorePool pool;
  Core7 e(&pool, 0, nullptr, nullptr, nullptr);
  e.rows_(k.frames(), nullptr, -1, -1, 0, 2, 0, -1);
  e.confg(1, kBlock, 8192, false, 0, 0, 2, false, false);
  e.setkn(k.channels[0].data(), 0, false);
  e.setkn(k.channels[1].data(), 1, false);
  std::vector<double> in(kBlock), out(kBlock);
  for (int32_t i = 0; i < kBlock; ++i) in[static_cast<size_t>(i)] = 0.25 * std::sin(0.03 * i);
  double cpu = 0.0;
  int64_t seconds = 0;
  for (auto _ : state) {
    const double t0 = cpuNow();
    for (int32_t b = 0; b < kBlocks; ++b) {
      e.procs(in.data(), out.data(), kBlock, 0);
      e.procs(in.data(), out.data(), kBlock, 1);
      benchmark::DoNotOptimize(out.data());
    }
    cpu += cpuNow() - t0;
    ++seconds;
  }
  const double perSecond = seconds > 0 ? cpu / static_cast<double>(seconds) : 0.0;
  state.counters["cpu_s_per_audio_s"] = perSecond;
  state.counters["instances_per_core"] = perSecond > 0.0 ? 1.0 / perSecond : 0.0;
  state.SetLabel(state.range(0) == 0 ? "Impulse kernel" : "Room kernel");
}
BENCHMARK(BM_ConvolutionAlone)->DenseRange(0, 1)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

}  // namespace
