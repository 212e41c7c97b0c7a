// Copy cost of the engine's shared handle against std::shared_ptr: one thread
// copying and dropping, and several threads copying the same object (the
// count's cache line is contended).
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/runtime/CoreHndl.h"

namespace {

struct Payload {
  int value = 1;
};

void BM_CoreHndlCopy(benchmark::State& state) {
  static CoreHndl<Payload>* shared = nullptr;
  if (state.thread_index() == 0) shared = new CoreHndl<Payload>(new Payload);
  CoreHndl<Payload> mine;
  // Each thread copies from a handle of its own that shares the one block.
  for (auto _ : state) {
    if (!mine.valid()) mine = *shared;
    CoreHndl<Payload> copy(mine);
    benchmark::DoNotOptimize(copy.get());
  }
  mine.reset();
  if (state.thread_index() == 0) {
    delete shared;
    shared = nullptr;
  }
}

void BM_SharedPtrCopy(benchmark::State& state) {
  static std::shared_ptr<Payload>* shared = nullptr;
  if (state.thread_index() == 0) shared = new std::shared_ptr<Payload>(std::make_shared<Payload>());
  std::shared_ptr<Payload> mine;
  for (auto _ : state) {
    if (!mine) mine = *shared;
    std::shared_ptr<Payload> copy(mine);
    benchmark::DoNotOptimize(copy.get());
  }
  mine.reset();
  if (state.thread_index() == 0) {
    delete shared;
    shared = nullptr;
  }
}

}  // namespace

BENCHMARK(BM_CoreHndlCopy)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
BENCHMARK(BM_SharedPtrCopy)->Threads(1)->Threads(2)->Threads(4)->UseRealTime();
