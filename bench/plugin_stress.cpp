// The effect in the VST 2.4 test host with blocks released at the real rate
// (48 kHz, 64 and 256 frames) on a thread of real-time priority, while a
// second thread reads the state chunk (effGetChunk), storms parameters
// (setParameter), selects the program again and reads every parameter, as a
// host's user interface, undo and autosave do; and, side by side in the same
// run and under the same load, Debian's LSP "Impulse Responses Stereo" and
// "Limiter Stereo" (lsp-plugins-vst), and a bare loop that only sleeps to
// each deadline (the floor: what the machine's scheduling alone costs).
//
// A block's time runs from its release (the deadline it was due at) to the
// end of its process call, so a late wake-up counts against it as it would
// in a host. For every plug-in, block size and control thread off / on it
// reports blocks over budget (a block's time above its period), the worst
// block and the worst call (the process call alone, from its start: what
// the plug-in itself took, without the wake-up the floor measures). The
// cases run in rounds, every subject's off and on case in turn. The effect
// plays the demo library's Room and Dynamics programs with DSPBUFFER and
// HOSTBUFFER equal to the host block.
//
// Usage: bench_plugin_stress [--seconds N] (per case and round; default 2)
// [--rounds N] (default 4)
// [--no-chunk] [--no-params] [--no-program] [--detail] (adds, inside the
// process calls, the worst processor time and the calls that waited or were
// preempted, from the thread's own clock and counters) [--audio-core N]
// (the paced thread on core N alone: start the program pinned to other
// cores, `taskset -c 4-6 ... --audio-core 7`) [--on-only] (only the runs
// with the control thread, for a profile of them) [--only TEXT] (the subjects
// whose label holds TEXT) [--block N] (one block size). The paced thread is
// named "paced" and the control thread "control", so a profile or a system
// call trace can be split by thread. Started
// under a real-time policy (chrt -f N) or with the right to take one, the
// paced thread runs at priority 40; otherwise the table says so.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/DemoAt.h"
#include "bench/LspChunk.h"
#include "tools/vsthost/VstHost.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kPriority = 40;

// Subject: one plug-in and program, or the bare loop (empty path).
struct Subject {
  std::string label;
  std::string path;     // empty: the bare loop
  std::string program;  // the effect's program by name, or empty
};

struct Figures {
  int64_t blocks = 0;
  int64_t over = 0;
  double worstUs = 0.0;
  double worstCallUs = 0.0;  // wall time from the call's start to its end
  // With --detail: inside the process calls alone, the worst processor
  // time, the calls that gave up the processor (a wait: a lock, a page
  // fault read, a sleep) and the times the thread was preempted.
  double worstCpuUs = 0.0;
  double worstWakeUs = 0.0;  // from the deadline to the call's start
  int64_t waited = 0;
  int64_t preempted = 0;
  int64_t faulted = 0;  // calls that met a page fault (first touch of memory)
  int64_t faults = 0;
  int64_t heavy = 0;  // calls whose processor time passed a quarter period
  // The first heavy calls' start and end on the monotonic clock, printed
  // on the error stream (a profile taken with `perf record -k
  // CLOCK_MONOTONIC` can be cut to them).
  int64_t heavyAt[32][2] = {};
  int64_t controlCalls = 0;
  bool realtime = false;
  int rounds = 0;

  // add: the figures of one more round of the same case.
  void add(const Figures& r) {
    const int64_t keep = std::min<int64_t>(heavy, 32);
    for (int64_t k = 0; k < r.heavy && keep + k < 32; ++k) {
      heavyAt[keep + k][0] = r.heavyAt[k][0];
      heavyAt[keep + k][1] = r.heavyAt[k][1];
    }
    blocks += r.blocks;
    over += r.over;
    worstUs = std::max(worstUs, r.worstUs);
    worstCallUs = std::max(worstCallUs, r.worstCallUs);
    worstCpuUs = std::max(worstCpuUs, r.worstCpuUs);
    worstWakeUs = std::max(worstWakeUs, r.worstWakeUs);
    waited += r.waited;
    preempted += r.preempted;
    faulted += r.faulted;
    faults += r.faults;
    heavy += r.heavy;
    controlCalls += r.controlCalls;
    realtime = (rounds == 0 || realtime) && r.realtime;
    ++rounds;
  }
};

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void sleepUntil(int64_t ns) {
  timespec t{};
  t.tv_sec = static_cast<time_t>(ns / 1000000000);
  t.tv_nsec = static_cast<long>(ns % 1000000000);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
  }
}

std::unique_ptr<vsthost::VstHost> open(const Subject& s, int32_t block, std::string& error) {
  vsthost::HostScript script;
  script.rate = kRate;
  script.block = block;
  auto h = vsthost::VstHost::load(s.path, error, script);
  if (!h) return h;
  h->open();
  h->setRate(kRate);
  h->setBlock(block);
  if (!s.program.empty()) {
    const int32_t index = h->findProgram(s.program);
    if (index < 0) {
      error = "no program " + s.program;
      return nullptr;
    }
    h->setProgram(index);
    (void)h->chunk();  // the program's load has finished
  }
  h->resume();
  return h;
}

volatile float sink = 0.0f;  // the parameter reads are kept
// The control thread's calls, each of which can be left out (--no-chunk,
// --no-params, --no-program) to find which one a slow block follows.
bool gChunk = true, gParams = true, gProgram = true;
bool gDetail = false;
bool gOnOnly = false;  // --on-only: the control thread's runs alone
int gAudioCore = -1;  // --audio-core N: the paced thread alone on core N

int64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// control: the second thread's calls until `stop`, counted in `calls`.
void control(vsthost::VstHost& h, const std::atomic<bool>& stop, std::atomic<int64_t>& calls) {
  const int32_t params = h.numParams();
  const int32_t program = h.program();
  for (int64_t k = 0; !stop.load(std::memory_order_relaxed); ++k) {
    if (gChunk) (void)h.chunk();
    for (int32_t i = 0; i < 16 && params > 0 && gParams; ++i)
      h.setParam(static_cast<int32_t>((k + i) % params), static_cast<float>(((k + i) % 10) / 10.0));
    if (gProgram && k % 64 == 63) h.setProgram(program);
    float sum = 0.0f;
    for (int32_t i = 0; i < params; ++i) sum += h.param(i);
    sink = sum;
    calls.fetch_add(1, std::memory_order_relaxed);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// paced: `seconds` of blocks at the real rate on a thread of real-time
// priority (when it may take one), the control thread running or not.
Figures paced(const Subject& s, int32_t block, double seconds, bool withControl, std::string& error) {
  Figures f;
  std::unique_ptr<vsthost::VstHost> h;
  if (!s.path.empty()) {
    h = open(s, block, error);
    if (!h) return f;
  }
  const size_t n = static_cast<size_t>(block);
  std::vector<float> l(n), r(n), ol(n), orr(n);
  for (size_t i = 0; i < n; ++i) l[i] = r[i] = static_cast<float>(0.25 * std::sin(0.03 * static_cast<double>(i)));
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  // Warm-up, unpaced: one second of blocks.
  if (h)
    for (int32_t b = 0; b < static_cast<int32_t>(kRate) / block; ++b) h->process(in, out, block);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> calls{0};
  std::thread ctl;
  if (withControl && h)
    ctl = std::thread([&] {
      pthread_setname_np(pthread_self(), "control");
      control(*h, stop, calls);
    });
  std::thread audio([&] {
    sched_param sp{};
    sp.sched_priority = kPriority;
    f.realtime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &sp) == 0;
    pthread_setname_np(pthread_self(), "paced");
    if (gAudioCore >= 0) {
      cpu_set_t set;
      CPU_ZERO(&set);
      CPU_SET(gAudioCore, &set);
      pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    }
    const int64_t period = static_cast<int64_t>(std::llround(1e9 * block / kRate));
    const int64_t count = static_cast<int64_t>(seconds * kRate / block);
    const int64_t start = nowNs() + 2 * period;
    for (int64_t b = 0; b < count; ++b) {
      const int64_t due = start + b * period;
      sleepUntil(due);
      rusage before{};
      int64_t cpu = 0;
      const int64_t woke = nowNs();
      if (gDetail) {
        getrusage(RUSAGE_THREAD, &before);
        cpu = threadCpuNs();
      }
      if (h) h->process(in, out, block);
      const int64_t took = nowNs() - due;
      if (gDetail) {
        cpu = threadCpuNs() - cpu;
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        f.worstCpuUs = std::max(f.worstCpuUs, static_cast<double>(cpu) / 1000.0);
        f.worstWakeUs = std::max(f.worstWakeUs, static_cast<double>(woke - due) / 1000.0);
        if (after.ru_nvcsw != before.ru_nvcsw) ++f.waited;
        if (after.ru_minflt + after.ru_majflt != before.ru_minflt + before.ru_majflt) ++f.faulted;
        f.faults += after.ru_minflt + after.ru_majflt - before.ru_minflt - before.ru_majflt;
        if (4 * cpu > period) {
          if (f.heavy < 32) {
            f.heavyAt[f.heavy][0] = woke;
            f.heavyAt[f.heavy][1] = nowNs();
          }
          ++f.heavy;
        }
        f.preempted += after.ru_nivcsw - before.ru_nivcsw;
      }
      f.worstCallUs = std::max(f.worstCallUs, static_cast<double>(took - (woke - due)) / 1000.0);
      if (took > period) ++f.over;
      f.worstUs = std::max(f.worstUs, static_cast<double>(took) / 1000.0);
      ++f.blocks;
    }
  });
  audio.join();
  stop = true;
  if (ctl.joinable()) ctl.join();
  f.controlCalls = calls.load();
  if (h) {
    h->suspend();
    h->close();
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 2.0;
  int rounds = 4;
  std::string only;
  int32_t oneBlock = 0;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::max(0.1, std::atof(argv[++i]));
    else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
    else if (std::strcmp(argv[i], "--no-chunk") == 0) gChunk = false;
    else if (std::strcmp(argv[i], "--no-params") == 0) gParams = false;
    else if (std::strcmp(argv[i], "--no-program") == 0) gProgram = false;
    else if (std::strcmp(argv[i], "--detail") == 0) gDetail = true;
    else if (std::strcmp(argv[i], "--on-only") == 0) gOnOnly = true;
    else if (std::strcmp(argv[i], "--audio-core") == 0 && i + 1 < argc) gAudioCore = std::atoi(argv[++i]);
    else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) only = argv[++i];
    else if (std::strcmp(argv[i], "--block") == 0 && i + 1 < argc) oneBlock = std::atoi(argv[++i]);
  std::printf("%-28s %5s %7s | %6s %10s %9s | %6s %10s %9s %9s\n", "subject", "block", "blocks", "over",
              "worst us", "call us", "over", "worst us", "call us", "ctl calls");
  std::printf("%-28s %5s %7s | %27s | %37s\n", "", "", "", "control thread off", "control thread on");
  for (const int32_t block : {64, 256}) {
    if (oneBlock != 0 && block != oneBlock) continue;
    const std::string folder = demoAt(block);
    const std::string effect = folder.empty() ? folder : folder + "/talvoncore.so";
    std::vector<Subject> subjects = {
        {"floor (sleep only)", "", ""},
        {"effect, Room", effect, "Room"},
        {"effect, Dynamics", effect, "Dynamics"},
        {"LSP Impulse Responses St.", LspChunk::plugin("impulse-responses-stereo.so"), ""},
        {"LSP Limiter Stereo", LspChunk::plugin("limiter-stereo.so"), ""},
    };
    std::erase_if(subjects, [&](const Subject& s) {
      if (!only.empty() && s.label.find(only) == std::string::npos) return true;
      if (s.label.rfind("LSP", 0) == 0 && s.path.empty()) {
        std::printf("%-28s %5d  lsp-plugins-vst is not installed\n", s.label.c_str(), block);
        return true;
      }
      return false;
    });
    // Every subject runs its cases in rounds, the subjects and the control
    // thread's off and on taking turns, so a spell of the machine's own
    // delays falls on all of them alike rather than on one case.
    std::vector<Figures> off(subjects.size()), on(subjects.size());
    std::vector<std::string> errors(subjects.size());
    for (int round = 0; round < rounds; ++round)
      for (size_t k = 0; k < subjects.size(); ++k) {
        std::string& error = errors[k];
        if (!error.empty()) continue;
        if (!gOnOnly) off[k].add(paced(subjects[k], block, seconds, false, error));
        if (error.empty()) on[k].add(paced(subjects[k], block, seconds, true, error));
      }
    for (size_t k = 0; k < subjects.size(); ++k) {
      const Subject& s = subjects[k];
      if (!errors[k].empty()) {
        std::printf("%-28s %5d  %s\n", s.label.c_str(), block, errors[k].c_str());
        continue;
      }
      const Figures& a = off[k];
      const Figures& b = on[k];
      std::printf("%-28s %5d %7lld | %6lld %10.1f %9.1f | %6lld %10.1f %9.1f %9lld%s\n", s.label.c_str(), block,
                  static_cast<long long>(gOnOnly ? b.blocks : a.blocks), static_cast<long long>(a.over), a.worstUs,
                  a.worstCallUs, static_cast<long long>(b.over), b.worstUs, b.worstCallUs,
                  static_cast<long long>(b.controlCalls), (gOnOnly ? b : a).realtime ? "" : "  (not real-time)");
      if (gDetail)
        for (const Figures* g : {&a, &b})
          for (int64_t j = 0; j < std::min<int64_t>(g->heavy, 32); ++j)
            std::fprintf(stderr, "heavy call %s %.6f %.6f\n", g == &a ? "off" : "on",
                         static_cast<double>(g->heavyAt[j][0]) / 1e9, static_cast<double>(g->heavyAt[j][1]) / 1e9);
      if (gDetail)
        for (const Figures* g : {&a, &b})
          std::printf("  %s: worst wake %.1f us, processor %.1f us; calls heavy %lld, waited %lld, "
                      "preempted %lld, faulted %lld (%lld faults)\n",
                      g == &a ? "off" : "on ", g->worstWakeUs, g->worstCpuUs, static_cast<long long>(g->heavy),
                      static_cast<long long>(g->waited), static_cast<long long>(g->preempted),
                      static_cast<long long>(g->faulted), static_cast<long long>(g->faults));
      std::fflush(stdout);
    }
  }
  return 0;
}
