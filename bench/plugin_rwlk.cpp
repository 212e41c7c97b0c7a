// The engine lock's reader side (one reader slot taken and given back, as
// every typed call and audio block of the engine object does) against
// std::shared_mutex's shared lock, side by side; also the audio call's
// bounded form.
#include <benchmark/benchmark.h>

#include <shared_mutex>

#include "SideBySide.h"
#include "engine/runtime/CoreRwlk.h"

namespace {

void BM_ReaderSlot(benchmark::State& state) {
  CoreRwlk lock;
  std::shared_mutex ref;
  SideBySide::run(
      state, "shared_mutex",
      [&] {
        for (int i = 0; i < 100; ++i) {
          lock.rdlck();
          lock.rdunl();
        }
      },
      [&] {
        for (int i = 0; i < 100; ++i) {
          ref.lock_shared();
          ref.unlock_shared();
        }
      });
}
BENCHMARK(BM_ReaderSlot);

void BM_AudioReaderSlot(benchmark::State& state) {
  CoreRwlk lock;
  std::shared_mutex ref;
  SideBySide::run(
      state, "shared_mutex_try",
      [&] {
        for (int i = 0; i < 100; ++i)
          if (lock.rdtry(64)) lock.rdunl();
      },
      [&] {
        for (int i = 0; i < 100; ++i)
          if (ref.try_lock_shared()) ref.unlock_shared();
      });
}
BENCHMARK(BM_AudioReaderSlot);

}  // namespace
