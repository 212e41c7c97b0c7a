// The cost of the demo programs through the engine's effect library, played
// by the VST 2.4 test host the way a host plays it (48 kHz, one second of
// stereo audio per iteration), beside the convolution engine alone on the
// same kernels, and beside Debian's LSP "Impulse Responses Stereo" playing
// the Room program's kernel file (given to it through a state chunk we
// write). Every figure starts once every instance plays what it was set up
// with: our effect tells its host when a program selection has run, the LSP
// convolver sounds once its kernel is loaded.
// Counters: CPU seconds per second of audio, the instances one core runs in
// real time, the resident memory of one instance (with several instances,
// per instance), and the growth of the process's peak resident size while
// the instance was made and run (only the first run of a program in a
// process shows it). BM_RoomBesideLsp gives the figures against the LSP
// convolver: paced, each case in a fresh process, in rounds.
// A program the effect does not offer to the host is reported as an error.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/dsp/Core7.h"
#include "bench/DemoAt.h"
#include "bench/LspChunk.h"
#include "engine/dsp/ProcFpu.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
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

// Wait: how the warm-up tells that an instance plays what it was set up
// with. Report: the effect told its host that its program selection has
// run (a display update). Sound: its output is not silent (an effect that
// loads its kernel in the background, out of the host's sight, and plays
// silence until then). None: nothing to wait for (the program the effect
// started with).
enum class Wait { None, Report, Sound };

// Subject: what a benchmark plays: an effect library, how each instance is
// set up before it plays (false with a message when it cannot be), and how
// its warm-up waits.
struct Subject {
  std::string library;
  std::function<bool(vsthost::VstHost&, std::string&)> setUp;
  Wait wait = Wait::None;
  std::string label;
};

// ourProgram: program `which` (0 the effect's current program, 1..4 the demo
// programs by name) of the demo folder `folder`.
Subject ourProgram(const std::string& folder, size_t which) {
  Subject s;
  s.library = folder + "/talvoncore.so";
  s.label = which > 0 ? DemoLibrary::programs().at(which - 1).name : "current program";
  s.wait = which > 0 ? Wait::Report : Wait::None;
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
  s.wait = Wait::Sound;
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

// Instances: `count` instances of `subject` in one library load, opened at
// 48 kHz in host blocks of `block` samples, set up and resumed; empty with
// `error` set when one cannot be.
std::vector<std::unique_ptr<vsthost::VstHost>> instances(const Subject& subject, int32_t block, int32_t count,
                                                         std::string& error) {
  std::vector<std::unique_ptr<vsthost::VstHost>> hosts;
  vsthost::HostScript script;
  script.rate = kRate;
  script.block = block;
  for (int32_t k = 0; k < count; ++k) {
    auto h = vsthost::VstHost::load(subject.library, error, script);
    if (!h) return {};
    h->open();
    h->setRate(kRate);
    h->setBlock(block);
    if (!subject.setUp(*h, error)) return {};
    h->resume();
    hosts.push_back(std::move(h));
  }
  return hosts;
}

// Signal: one host block of the test signal and the output buffers.
struct Signal {
  explicit Signal(int32_t block) : l(static_cast<size_t>(block)), r(l.size()), ol(l.size()), orr(l.size()) {
    for (size_t i = 0; i < l.size(); ++i) l[i] = r[i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(i)));
  }
  std::vector<float> l, r, ol, orr;
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  bool sounds() const {
    double energy = 0.0;
    for (size_t i = 0; i < ol.size(); ++i) energy += ol[i] * ol[i] + orr[i] * orr[i];
    return energy > 0.0;
  }
};

// takeOver: plays blocks (back to back, or at the real rate with `paced`)
// until every instance plays what it was set up with: our effect tells its
// host once a program selection has run (a display update), the LSP
// convolver sounds once its kernel file is loaded; at most a minute of
// wall-clock time. Then one more second of audio, so that the fades and
// the first partitions of the new program are behind. False when an
// instance never took over.
bool takeOver(std::vector<std::unique_ptr<vsthost::VstHost>>& hosts, const Subject& subject, Signal& s,
              int32_t block, bool paced) {
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * block / kRate));
  auto due = std::chrono::steady_clock::now();
  auto play = [&] {
    if (paced) {
      due += period;
      std::this_thread::sleep_until(due);
    }
    size_t ready = 0;
    for (auto& h : hosts) {
      h->process(s.in, s.out, block);
      if (subject.wait == Wait::Report ? h->displayUpdates() > 0 : subject.wait == Wait::Sound ? s.sounds() : true)
        ++ready;
    }
    return ready == hosts.size();
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool all = false;
  while (!all && std::chrono::steady_clock::now() < until) all = play();
  if (!all) return false;
  for (int32_t b = 0; b < kRate / block; ++b) play();
  return true;
}

// Plays `subject` back to back in host blocks of `block` samples on `count`
// instances of the effect (one library, as a host loads it) and sets the
// counters: CPU and memory per instance, both from the moment every
// instance has taken over. For a profile of one subject alone; the figures
// against the LSP convolver come from the paced side-by-side runs below.
void runProgram(benchmark::State& state, const Subject& subject, int32_t block, int32_t count = 1) {
  if (subject.library.empty()) {
    state.SkipWithError("the library is not installed");
    return;
  }
  const int32_t blocks = kRate / block;  // one second
  const int64_t before = peakKb();
  const int64_t residentBefore = residentKb();
  std::string error;
  auto hosts = instances(subject, block, count, error);
  if (hosts.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  Signal s(block);
  if (!takeOver(hosts, subject, s, block, false)) {
    state.SkipWithError("the effect never took over its program");
    return;
  }
  const int64_t instanceKb = (residentKb() - residentBefore) / count;
  double cpu = 0.0;
  int64_t seconds = 0;
  for (auto _ : state) {
    const double t0 = cpuNow();
    for (int32_t b = 0; b < blocks; ++b)
      for (auto& h : hosts) {
        h->process(s.in, s.out, block);
        benchmark::DoNotOptimize(s.ol.data());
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

// Figures: what one paced run gives: CPU seconds per second of audio and
// resident megabytes per instance, or an error.
struct Figures {
  double cpu = 0.0;
  double mb = 0.0;
  char error[200] = {};
};

// inChild: `work` run in a child process of its own (a fresh heap and
// library load), its result (a plain record with an `error` text) read back
// through a pipe; the record with its error set when the child failed.
template <class Result, class Work>
Result inChild(Work work) {
  Result f;
  int fds[2];
  if (pipe(fds) != 0) {
    std::snprintf(f.error, sizeof f.error, "no pipe");
    return f;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const Result c = work();
    const ssize_t written = write(fds[1], &c, sizeof c);
    _exit(written == static_cast<ssize_t>(sizeof c) ? 0 : 1);
  }
  close(fds[1]);
  const ssize_t got = child > 0 ? read(fds[0], &f, sizeof f) : -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  if (got != static_cast<ssize_t>(sizeof f)) std::snprintf(f.error, sizeof f.error, "the measuring process failed");
  return f;
}

// pacedRun: in a child process of its own (a fresh heap and library load,
// so that the resident growth is the subject's alone), `count` instances of
// `subject` made, taken over and then played for `seconds` of audio at the
// real rate, every instance's block at each period; the process's CPU time
// over those seconds (the effect's own threads counted) and its resident
// growth since before the library was loaded, per instance.
Figures pacedRun(const Subject& subject, int32_t block, int32_t count, int32_t seconds) {
  return inChild<Figures>([&] {
    Figures c;
    const int64_t residentBefore = residentKb();
    std::string error;
    auto hosts = instances(subject, block, count, error);
    Signal s(block);
    if (hosts.empty()) {
      std::snprintf(c.error, sizeof c.error, "%s", error.c_str());
    } else if (!takeOver(hosts, subject, s, block, true)) {
      std::snprintf(c.error, sizeof c.error, "an instance never took over");
    } else {
      const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * block / kRate));
      const int64_t blocks = static_cast<int64_t>(seconds) * kRate / block;
      const double t0 = cpuNow();
      auto due = std::chrono::steady_clock::now();
      for (int64_t b = 0; b < blocks; ++b) {
        due += period;
        std::this_thread::sleep_until(due);
        for (auto& h : hosts) h->process(s.in, s.out, block);
      }
      c.cpu = (cpuNow() - t0) / static_cast<double>(seconds * count);
      c.mb = static_cast<double>(residentKb() - residentBefore) / 1024.0 / count;
    }
    return c;
  });
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// The Room program at DSPBUFFER and HOSTBUFFER `block` beside the LSP
// convolver on the same Room.wav, one and eight instances each, paced, in
// rounds (every case once a round, each in a fresh process, so a spell of
// the machine's load falls on all four alike); the medians of the rounds.
// Counters: CPU seconds per second of audio and resident megabytes per
// instance of each case, ours / LSP at one and at eight instances, and each
// side's eight-instance figure over its one-instance figure.
void BM_RoomBesideLsp(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  const std::string folder = demoAt(block);
  const Subject ours = ourProgram(folder, 2), lsp = lspRoom(folder);
  if (lsp.library.empty()) {
    state.SkipWithError("lsp-plugins-vst is not installed");
    return;
  }
  constexpr int32_t kRounds = 3, kSeconds = 3;
  struct Case {
    const Subject* subject;
    int32_t count;
    const char* name;
    std::vector<double> cpu, mb;
  } cases[] = {{&ours, 1, "ours1", {}, {}}, {&lsp, 1, "lsp1", {}, {}}, {&ours, 8, "ours8", {}, {}}, {&lsp, 8, "lsp8", {}, {}}};
  for (auto _ : state)
    for (int32_t round = 0; round < kRounds; ++round)
      for (Case& c : cases) {
        const Figures f = pacedRun(*c.subject, block, c.count, kSeconds);
        if (f.error[0] != 0) {
          state.SkipWithError((std::string(c.name) + ": " + f.error).c_str());
          return;
        }
        c.cpu.push_back(f.cpu);
        c.mb.push_back(f.mb);
      }
  double cpu[4], mb[4];
  for (size_t k = 0; k < 4; ++k) {
    cpu[k] = median(cases[k].cpu);
    mb[k] = median(cases[k].mb);
    state.counters[std::string(cases[k].name) + "_cpu"] = cpu[k];
    state.counters[std::string(cases[k].name) + "_mb"] = mb[k];
  }
  auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
  state.counters["cpu_ratio1"] = ratio(cpu[0], cpu[1]);
  state.counters["cpu_ratio8"] = ratio(cpu[2], cpu[3]);
  state.counters["mb_ratio1"] = ratio(mb[0], mb[1]);
  state.counters["mb_ratio8"] = ratio(mb[2], mb[3]);
  state.counters["ours_8_over_1"] = ratio(cpu[2], cpu[0]);
  state.counters["lsp_8_over_1"] = ratio(cpu[3], cpu[1]);
}
BENCHMARK(BM_RoomBesideLsp)->Arg(1024)->Arg(256)->Arg(64)->Iterations(1)->Unit(benchmark::kSecond);

// Heard: how long after a program choice each instance of one process
// plays the program (the effect tells its host that the selection has run),
// the instances opened and chosen one after the other, each once the one
// before plays; seconds, or negative when one never did (within a minute).
struct Heard {
  double first = -1.0;
  double later = -1.0;  // the slowest of the instances after the first
  char error[200] = {};
};

// heardRun: in a child process of its own, TALVON_FFT_PLANNING set to
// `planning` before the library loads (cleared when null: the planning a
// host gets),
// `count` instances of the demo configuration at 48 kHz in blocks of
// `block`, each opened, resumed and played at the real rate for half a
// second (its boot), then given the program choice `program` while the
// instances opened before it keep playing; the time from the choice to the
// effect's report, for the first instance and the slowest later one.
Heard heardRun(const std::string& folder, size_t program, int32_t block, int32_t count, const char* planning) {
  return inChild<Heard>([&] {
    if (planning != nullptr) setenv("TALVON_FFT_PLANNING", planning, 1);
    else unsetenv("TALVON_FFT_PLANNING");
    Heard c;
    const Subject ours = ourProgram(folder, 0);
    const std::string name = DemoLibrary::programs().at(program - 1).name;
    std::vector<std::unique_ptr<vsthost::VstHost>> hosts;
    Signal s(block);
    const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * block / kRate));
    auto due = std::chrono::steady_clock::now();
    auto playAll = [&] {
      due += period;
      std::this_thread::sleep_until(due);
      for (auto& h : hosts) h->process(s.in, s.out, block);
    };
    for (int32_t k = 0; k < count && c.error[0] == 0; ++k) {
      std::string e;
      std::vector<std::unique_ptr<vsthost::VstHost>> one = instances(ours, block, 1, e);
      if (one.empty()) {
        std::snprintf(c.error, sizeof c.error, "%s", e.c_str());
        break;
      }
      hosts.push_back(std::move(one.front()));
      vsthost::VstHost& h = *hosts.back();
      for (int32_t b = 0; b < kRate / 2 / block; ++b) playAll();
      const int32_t index = h.findProgram(name);
      if (index < 0) {
        std::snprintf(c.error, sizeof c.error, "the effect does not offer %s", name.c_str());
        break;
      }
      h.clearRecords();
      const auto t0 = std::chrono::steady_clock::now();
      h.setProgram(index);
      const auto until = t0 + std::chrono::seconds(60);
      while (h.displayUpdates() == 0 && std::chrono::steady_clock::now() < until) playAll();
      const double t = h.displayUpdates() > 0
                           ? std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()
                           : -1.0;
      if (t < 0) std::snprintf(c.error, sizeof c.error, "instance %d never played %s", k, name.c_str());
      if (k == 0) c.first = t;
      else c.later = std::max(c.later, t);
    }
    return c;
  });
}

// A program choice with the FFT planning a host gets (TALVON_FFT_PLANNING
// unset) beside the same choice with estimated plans and with measured ones
// (TALVON_FFT_PLANNING=measure): the demo program `range(0)` (1..4) at the
// demo configuration, blocks of 1024 at the real rate, two instances in one
// process (the second chosen once the first plays), each side in fresh
// processes, in rounds that alternate the three. Counters: the medians of
// the seconds until the first and the second instance play, each side, and
// the ratios of the host's planning and of measured plans to estimated.
void BM_ProgramHeard(benchmark::State& state) {
  constexpr int32_t kDemoBlock = 1024, kRounds = 5;
  const auto program = static_cast<size_t>(state.range(0));
  const std::string folder = demoAt(kDemoBlock);
  const char* const planning[3] = {nullptr, "estimate", "measure"};
  std::vector<double> first[3], later[3];
  for (auto _ : state)
    for (int32_t round = 0; round < kRounds; ++round)
      for (int side = 0; side < 3; ++side) {
        const Heard h = heardRun(folder, program, kDemoBlock, 2, planning[side]);
        if (h.error[0] != 0) {
          state.SkipWithError(h.error);
          return;
        }
        first[side].push_back(h.first);
        later[side].push_back(h.later);
      }
  auto ratio = [](double a, double b) { return b > 0.0 ? a / b : 0.0; };
  state.counters["host_first_s"] = median(first[0]);
  state.counters["estimated_first_s"] = median(first[1]);
  state.counters["measured_first_s"] = median(first[2]);
  state.counters["host_second_s"] = median(later[0]);
  state.counters["estimated_second_s"] = median(later[1]);
  state.counters["measured_second_s"] = median(later[2]);
  state.counters["host_ratio_first"] = ratio(median(first[0]), median(first[1]));
  state.counters["host_ratio_second"] = ratio(median(later[0]), median(later[1]));
  state.counters["measured_ratio_first"] = ratio(median(first[2]), median(first[1]));
  state.SetLabel(DemoLibrary::programs().at(program - 1).name);
}
BENCHMARK(BM_ProgramHeard)->Arg(2)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond);

// Each demo program (1..4) at the demo configuration (DSPBUFFER and
// HOSTBUFFER 1024), one and eight instances, paced and in rounds as the Room
// program beside the LSP convolver; the medians of the rounds. Counters: CPU
// seconds per second of audio and resident megabytes per instance, at one
// and at eight instances.
void BM_DemoProgramPaced(benchmark::State& state) {
  constexpr int32_t kDemoBlock = 1024, kRounds = 3, kSeconds = 3;
  const Subject ours = ourProgram(demoAt(kDemoBlock), static_cast<size_t>(state.range(0)));
  std::vector<double> cpu[2], mb[2];
  const int32_t counts[2] = {1, 8};
  for (auto _ : state)
    for (int32_t round = 0; round < kRounds; ++round)
      for (int k = 0; k < 2; ++k) {
        const Figures f = pacedRun(ours, kDemoBlock, counts[k], kSeconds);
        if (f.error[0] != 0) {
          state.SkipWithError(f.error);
          return;
        }
        cpu[k].push_back(f.cpu);
        mb[k].push_back(f.mb);
      }
  state.counters["cpu1"] = median(cpu[0]);
  state.counters["cpu8"] = median(cpu[1]);
  state.counters["mb1"] = median(mb[0]);
  state.counters["mb8"] = median(mb[1]);
  state.SetLabel(ours.label);
}
BENCHMARK(BM_DemoProgramPaced)->DenseRange(1, 4)->Iterations(1)->Unit(benchmark::kSecond);

// Program index 0 is the effect's current program (no demo program chosen);
// 1..4 are the demo programs by name.
void BM_DemoProgram(benchmark::State& state) {
  runProgram(state, ourProgram(demo().path(), static_cast<size_t>(state.range(0))), kBlock);
}
BENCHMARK(BM_DemoProgram)->DenseRange(0, 4)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The Room program at DSPBUFFER (and HOSTBUFFER) 1024, 256 and 64, the host
// playing blocks of the same size: the engine's cost as its latency falls
// (back to back, for a profile).
void BM_RoomAtDspBuffer(benchmark::State& state) {
  const auto dsp = static_cast<int32_t>(state.range(0));
  runProgram(state, ourProgram(demoAt(dsp), 2), dsp);
}
BENCHMARK(BM_RoomAtDspBuffer)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// One instance of the Room program at DSPBUFFER and HOSTBUFFER `block`,
// played paced (one block at each period) for `seconds` once it has taken
// over, for measuring the effect's own threads from outside
// (bench/ctrl_cost.sh): the line "playing paced" on standard error marks
// the start. TALVON_PACED_LIBRARY names another build's effect library to
// play in its place, so one driver measures both sides of a change.
void BM_RoomPaced(benchmark::State& state) {
  const auto block = static_cast<int32_t>(state.range(0));
  const auto seconds = static_cast<int32_t>(state.range(1));
  const std::string folder = demoAt(block);
  if (const char* other = std::getenv("TALVON_PACED_LIBRARY"); other != nullptr && other[0] != '\0') {
    std::error_code ec;
    std::filesystem::copy_file(other, folder + "/talvoncore.so", std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      state.SkipWithError(("cannot copy " + std::string(other)).c_str());
      return;
    }
  }
  const Subject ours = ourProgram(folder, 2);
  std::string error;
  auto hosts = instances(ours, block, 1, error);
  if (hosts.empty()) {
    state.SkipWithError(error.c_str());
    return;
  }
  Signal s(block);
  if (!takeOver(hosts, ours, s, block, true)) {
    state.SkipWithError("the effect never took over its program");
    return;
  }
  std::fprintf(stderr, "playing paced\n");
  std::fflush(stderr);
  const auto period = std::chrono::nanoseconds(static_cast<int64_t>(1e9 * block / kRate));
  const int64_t blocks = static_cast<int64_t>(seconds) * kRate / block;
  double cpu = 0.0;
  for (auto _ : state) {
    const double t0 = cpuNow();
    auto due = std::chrono::steady_clock::now();
    for (int64_t b = 0; b < blocks; ++b) {
      due += period;
      std::this_thread::sleep_until(due);
      hosts.front()->process(s.in, s.out, block);
    }
    cpu += cpuNow() - t0;
  }
  state.counters["cpu_s_per_audio_s"] = cpu / static_cast<double>(seconds);
  state.SetLabel(ours.label);
}
BENCHMARK(BM_RoomPaced)->Args({1024, 30})->Args({256, 30})->Iterations(1)->Unit(benchmark::kSecond);

// Eight instances of the Room program back to back, for a profile of them.
void BM_RoomEightInstances(benchmark::State& state) {
  const auto dsp = static_cast<int32_t>(state.range(0));
  runProgram(state, ourProgram(demoAt(dsp), 2), dsp, 8);
}
BENCHMARK(BM_RoomEightInstances)->Arg(1024)->Arg(256)->Arg(64)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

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
  e.confg({.head = Core7::Head::doubling, .blockBuffer = kBlock, .dspBuffer = 8192});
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
