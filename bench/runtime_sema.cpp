// Costs of the engine's counting lock and readers-writer lock against the
// standard library's mutex and shared mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "engine/runtime/CoreRwlk.h"
#include "engine/runtime/CoreSema.h"

namespace {

// --- Uncontended acquire and release -------------------------------------

void BM_CoreSemaUncontended(benchmark::State& state) {
  CoreSema s;
  for (auto _ : state) {
    s.acqre();
    s.relse();
  }
}
BENCHMARK(BM_CoreSemaUncontended);

void BM_StdMutexUncontended(benchmark::State& state) {
  std::mutex m;
  for (auto _ : state) {
    m.lock();
    m.unlock();
  }
}
BENCHMARK(BM_StdMutexUncontended);

// --- Hand-off latency ----------------------------------------------------
// The main thread holds the lock while a second thread blocks on it; the time
// from the holder's release to the waiter's return is one sample. p50 and p99
// of the samples are reported in microseconds.

using Clock = std::chrono::steady_clock;

template <class Lock, class Acquire, class Release>
void handOff(benchmark::State& state, Lock& lock, Acquire acquire, Release release) {
  std::atomic<int> phase{0};  // 1: waiter may block, 2: sample taken, -1: quit
  std::atomic<int64_t> releasedAt{0};
  std::vector<double> samples;
  samples.reserve(4096);
  std::thread waiter([&] {
    for (;;) {
      int p;
      while ((p = phase.load()) == 0 || p == 2) std::this_thread::yield();
      if (p < 0) return;
      acquire(lock);
      const int64_t now = Clock::now().time_since_epoch().count();
      samples.push_back(static_cast<double>(now - releasedAt.load()) / 1000.0);
      release(lock);
      phase.store(2);
    }
  });
  for (auto _ : state) {
    acquire(lock);
    phase.store(1);
    std::this_thread::sleep_for(std::chrono::microseconds(200));  // the waiter is blocked by now
    releasedAt.store(Clock::now().time_since_epoch().count());
    release(lock);
    while (phase.load() != 2) std::this_thread::yield();
    phase.store(0);
  }
  phase.store(-1);
  waiter.join();
  std::sort(samples.begin(), samples.end());
  if (!samples.empty()) {
    state.counters["p50_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)];
  }
}

void BM_CoreSemaHandOff(benchmark::State& state) {
  CoreSema s;
  handOff(state, s, [](CoreSema& l) { l.acqre(); }, [](CoreSema& l) { l.relse(); });
}
BENCHMARK(BM_CoreSemaHandOff)->Iterations(2000)->UseRealTime();

void BM_StdMutexHandOff(benchmark::State& state) {
  std::mutex m;
  handOff(state, m, [](std::mutex& l) { l.lock(); }, [](std::mutex& l) { l.unlock(); });
}
BENCHMARK(BM_StdMutexHandOff)->Iterations(2000)->UseRealTime();

// --- Read path of the readers-writer lock --------------------------------

CoreRwlk coreRw;
std::shared_mutex stdRw;

void BM_CoreRwlkRead(benchmark::State& state) {
  for (auto _ : state) {
    coreRw.rdlck();
    coreRw.rdunl();
  }
}
BENCHMARK(BM_CoreRwlkRead)->Threads(1)->Threads(8)->UseRealTime();

void BM_StdSharedMutexRead(benchmark::State& state) {
  for (auto _ : state) {
    stdRw.lock_shared();
    stdRw.unlock_shared();
  }
}
BENCHMARK(BM_StdSharedMutexRead)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
