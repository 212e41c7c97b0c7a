// The partitioned convolution engine run the way an audio host runs it:
// 64-sample stereo blocks released on a 48 kHz clock (one every 1,333 us),
// side by side with a non-uniform single-precision convolution library at
// the same partition sizes (64 up to 8192). The two take turns in chunks of
// half a second on the same clock, so both see the same machine load.
//
// For 4k, 32k and 256k taps and each thread mode of the engine it reports,
// for both: blocks over the 1,333 us budget, the worst block, the processor
// time (all threads of the process) per second of stereo audio when paced
// and when run back to back, and the heap one stereo unit holds; for the
// engine also the worst wait of the caller on the processing lock and where
// its worst block fell in the tail's period (0 = the block right after a
// tail boundary, 8128 = the block that completes a tail partition). The
// calling thread's own processor time in its worst block is reported too: on
// a loaded machine it tells the block's work from time spent preempted.
//
// The default run is short (a fraction of a second per case). Pass --long
// for the full paced run of 4,500 blocks per engine and case. Started under
// a real-time policy (chrt -f N), as a host's audio thread runs, the caller
// and the engine's threads (which inherit it) run at priority N and the
// library's threads just below it.
//
// Last figures (--long, chrt -f 40, 8 shared cores under a load average of
// 13 to 26 from parallel builds; both engines' worst blocks there are mostly
// preemption, the library's up to 100 ms): at 256k taps, blocks over budget
// engine/library, worst block, back-to-back processor time ratio:
//   mode 0: 20-35 / 2-51, 2.2-3.6 ms (the plain tail's whole stage in the
//           completing block), 0.10-0.21
//   mode 1: 0-30 / 4-71, 0.74-10 ms, 0.17-0.26
//   mode 2: 1-5 / 7-41, 1.4-2.8 ms, 0.18-0.52
//   mode 3: 0-5 / 3-20, 1.2-2.0 ms (one outlier of 84 ms), 0.11-0.34
// Heap of one stereo unit: 183 MB in the threaded modes (the tail's 20
// kernel slots per row), 35 MB in mode 0, against the library's 9.3 MB;
// since the tail keeps five slots per row threaded and three without a
// thread, 64.4 MB and 41.1 MB (bench/README.md).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <zita-convolver.h>

#include "bench/ZitaConv.h"
#include "engine/dsp/Core7.h"
#include "engine/dsp/ProcFpu.h"
#include "engine/runtime/CoreSema.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;
constexpr int32_t kLargest = 8192;
constexpr double kBudgetUs = 1e6 * kBlock / kRate;  // 1,333 us
constexpr int32_t kChunk = kRate / kBlock / 2;      // half a second of blocks

// Blocks per engine and case: set by main from the command line.
int32_t gPacedBlocks = kChunk / 2;
int32_t gBackToBackBlocks = kRate / kBlock / 4;

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// cpuNow: processor time of the whole process (every thread), in seconds.
double cpuNow() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// threadCpuUs: processor time of the calling thread, in microseconds.
double threadCpuUs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return 1e6 * static_cast<double>(ts.tv_sec) + 1e-3 * static_cast<double>(ts.tv_nsec);
}

// heapNow: bytes the allocator has handed out and not yet taken back.
double heapNow() {
  const struct mallinfo2 m = mallinfo2();
  return static_cast<double>(m.uordblks + m.hblkhd);
}

std::vector<double> noise(int64_t n, uint32_t seed) { return testsig::noise(static_cast<std::size_t>(n), seed); }

// Unit: one stereo convolution unit that processes a block and returns the
// caller's wait for the processing lock (0 when it has none).
class Unit {
 public:
  virtual ~Unit() = default;
  virtual double block(const double* inL, const double* inR) = 0;
};

// OurUnit: two rows, doubling partitions from the 64-sample head to the
// 8192-sample tail segment, aligned blocks; the caller holds the processing
// lock around both rows of a block.
class OurUnit : public Unit {
 public:
  OurUnit(const std::vector<double>& kl, const std::vector<double>& kr, int32_t threadMode)
      : e_(&pool_, 0, nullptr, nullptr, &lock_) {
    const int32_t K = static_cast<int32_t>(kl.size());
    e_.rows_(K, nullptr, -1, -1, 0, 2, threadMode, -1);
    e_.confg({.head = Core7::Head::doubling, .blockBuffer = kBlock, .dspBuffer = kLargest});
    lock_.acqre();
    e_.setkn(kl.data(), 0, false);
    e_.setkn(kr.data(), 1, false);
    lock_.relse();
  }
  double block(const double* inL, const double* inR) override {
    const auto t0 = Clock::now();
    lock_.acqre();
    const auto t1 = Clock::now();
    e_.procs(inL, outL_, kBlock, 0);
    e_.procs(inR, outR_, kBlock, 1);
    lock_.relse();
    benchmark::DoNotOptimize(outL_);
    benchmark::DoNotOptimize(outR_);
    return micros(t1 - t0);
  }

 private:
  CorePool pool_;
  CoreSema lock_;
  Core7 e_;
  double outL_[kBlock];
  double outR_[kBlock];
};

// ZitaUnit: the library with two inputs and two outputs (one kernel each),
// quantum 64, partitions 64 to 8192, its own threads, synchronous process.
class ZitaUnit : public Unit {
 public:
  ZitaUnit(const std::vector<double>& kl, const std::vector<double>& kr) {
    const auto K = static_cast<unsigned int>(kl.size());
    c_.configure(2, 2, K, kBlock, kBlock, kLargest, 0.0f);
    std::vector<float> fl(kl.begin(), kl.end()), fr(kr.begin(), kr.end());
    c_.impdata_create(0, 0, 1, fl.data(), 0, static_cast<int>(K));
    c_.impdata_create(1, 1, 1, fr.data(), 0, static_cast<int>(K));
    // The library's threads take the caller's real-time policy, one step
    // below the caller; under the default policy they take that.
    const int policy = sched_getscheduler(0);
    sched_param sp{};
    sched_getparam(0, &sp);
    if (policy == SCHED_FIFO || policy == SCHED_RR)
      zitastart(c_, sp.sched_priority - 1, policy);
    else
      zitastart(c_);
  }
  ~ZitaUnit() override { zitastop(c_); }
  double block(const double* inL, const double* inR) override {
    float* a = c_.inpdata(0);
    float* b = c_.inpdata(1);
    for (int32_t i = 0; i < kBlock; ++i) {
      a[i] = static_cast<float>(inL[i]);
      b[i] = static_cast<float>(inR[i]);
    }
    c_.process(true);
    benchmark::DoNotOptimize(c_.outdata(0));
    benchmark::DoNotOptimize(c_.outdata(1));
    return 0;
  }

 private:
  Convproc c_;
};

// Tally: what one engine's paced blocks came to.
struct Tally {
  int64_t blocks = 0;
  int64_t over = 0;
  double worstUs = 0;
  double worstWaitUs = 0;
  double worstCpuUs = 0;  // the caller's own processor time in its worst block
  double cpuS = 0;
  int64_t worstPhase = 0;  // the worst block's position in the tail period (samples)
};

// paced: runs `n` blocks of `u`, each released at the next tick of the
// block clock (a block that ends late releases the next one at once).
void paced(Unit& u, const std::vector<double>& x, int64_t& pos, int32_t n, Tally& t) {
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::micro>(kBudgetUs));
  const double c0 = cpuNow();
  auto release = Clock::now() + period;
  for (int32_t b = 0; b < n; ++b) {
    std::this_thread::sleep_until(release);
    const auto t0 = Clock::now();
    const double cpu0 = threadCpuUs();
    const size_t at = static_cast<size_t>(pos % (static_cast<int64_t>(x.size()) / 2 - kBlock));
    const double wait = u.block(x.data() + at, x.data() + x.size() / 2 + at);
    const double us = micros(Clock::now() - t0);
    t.worstCpuUs = std::max(t.worstCpuUs, threadCpuUs() - cpu0);
    if (us > t.worstUs) t.worstPhase = pos % kLargest;
    t.worstUs = std::max(t.worstUs, us);
    t.worstWaitUs = std::max(t.worstWaitUs, wait);
    if (us > kBudgetUs) ++t.over;
    ++t.blocks;
    pos += kBlock;
    release += period;
  }
  t.cpuS += cpuNow() - c0;
}

// backToBack: processor seconds per second of stereo audio for n blocks run
// without a clock.
double backToBack(Unit& u, const std::vector<double>& x, int32_t n) {
  const double c0 = cpuNow();
  for (int32_t b = 0; b < n; ++b) {
    const size_t at = static_cast<size_t>(b * kBlock) % (x.size() / 2 - kBlock);
    u.block(x.data() + at, x.data() + x.size() / 2 + at);
  }
  return (cpuNow() - c0) / (static_cast<double>(n) * kBlock / kRate);
}

template <class Make>
std::unique_ptr<Unit> build(Make make, double& heapBytes) {
  const double h0 = heapNow();
  std::unique_ptr<Unit> u = make();
  heapBytes = heapNow() - h0;
  return u;
}

void BM_PacedStereo(benchmark::State& state) {
  const int32_t K = static_cast<int32_t>(state.range(0));
  const int32_t threadMode = static_cast<int32_t>(state.range(1));
  ProcFpu fpu;  // the audio thread's floating-point mode
  const auto kl = noise(K, 1), kr = noise(K, 2);
  const auto x = noise(2 * 4 * kRate, 3);  // four seconds of stereo input, looped
  double oursHeap = 0, zitaHeap = 0;
  auto ours = build([&] { return std::make_unique<OurUnit>(kl, kr, threadMode); }, oursHeap);
  auto zita = build([&] { return std::make_unique<ZitaUnit>(kl, kr); }, zitaHeap);
  Tally to, tz;
  double b2bOurs = 0, b2bZita = 0;
  for (auto _ : state) {
    // Warm-up: every segment up to the tail runs once (kernel partitions
    // are transformed at their first use), then the heap is read again.
    int64_t po = 0, pz = 0;
    Tally skip;
    paced(*ours, x, po, 2 * kLargest / kBlock, skip);
    paced(*zita, x, pz, 2 * kLargest / kBlock, skip);
    for (int32_t done = 0; done < gPacedBlocks; done += kChunk) {
      const int32_t n = std::min(kChunk, gPacedBlocks - done);
      paced(*ours, x, po, n, to);
      paced(*zita, x, pz, n, tz);
    }
    b2bOurs = backToBack(*ours, x, gBackToBackBlocks);
    b2bZita = backToBack(*zita, x, gBackToBackBlocks);
  }
  const double seconds = static_cast<double>(to.blocks) * kBlock / kRate;
  state.counters["blocks"] = static_cast<double>(to.blocks);
  state.counters["ours_over"] = static_cast<double>(to.over);
  state.counters["zita_over"] = static_cast<double>(tz.over);
  state.counters["ours_worst_us"] = to.worstUs;
  state.counters["zita_worst_us"] = tz.worstUs;
  state.counters["worst_ratio"] = to.worstUs / tz.worstUs;
  state.counters["ours_worst_cpu_us"] = to.worstCpuUs;
  state.counters["zita_worst_cpu_us"] = tz.worstCpuUs;
  state.counters["ours_cpu_ms_per_s"] = 1e3 * to.cpuS / seconds;
  state.counters["zita_cpu_ms_per_s"] = 1e3 * tz.cpuS / seconds;
  state.counters["ours_b2b_ms_per_s"] = 1e3 * b2bOurs;
  state.counters["zita_b2b_ms_per_s"] = 1e3 * b2bZita;
  state.counters["b2b_ratio"] = b2bOurs / b2bZita;
  state.counters["ours_heap_kb"] = oursHeap / 1024;
  state.counters["zita_heap_kb"] = zitaHeap / 1024;
  state.counters["lock_wait_worst_us"] = to.worstWaitUs;
  state.counters["ours_worst_phase"] = static_cast<double>(to.worstPhase);
}

BENCHMARK(BM_PacedStereo)
    ->ArgsProduct({{4096, 32768, 262144}, {0, 1, 2, 3}})
    ->ArgNames({"taps", "thread_mode"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // --long: the full paced run (4,500 blocks, six seconds of audio per engine
  // and case) and one second back to back; removed before the library reads
  // its own options.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) {
      gPacedBlocks = 4500;
      gBackToBackBlocks = kRate / kBlock;
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
