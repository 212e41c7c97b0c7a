// CoreStrg against std::string: appending short chunks (CoreStrg grows in
// 8-byte steps, std::string geometrically) and copying strings of several sizes.
#include "engine/runtime/CoreStrg.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Times CoreStrg and std::string on the same two jobs: building a string from repeated copies of
// this chunk, and copy-constructing one of a given length. Sources are made before the timed
// loops; the strings built from them are created and destroyed inside.
constexpr const char* kChunk = "abcdefg";  // 7 characters

void BM_CoreStrgAppend(benchmark::State& state) {
  const CoreStrg chunk(kChunk);
  for (auto _ : state) {
    CoreStrg s("");
    for (int64_t i = 0; i < state.range(0); ++i) s += chunk;
    benchmark::DoNotOptimize(s.text());
  }
  // Counts appended chunks, not characters: at 512 chunks one iteration builds 3584 characters.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_StdStringAppend(benchmark::State& state) {
  const std::string chunk(kChunk);
  for (auto _ : state) {
    std::string s;
    for (int64_t i = 0; i < state.range(0); ++i) s += chunk;
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_CoreStrgCopy(benchmark::State& state) {
  // The temporary std::string lives until this declaration ends, so its c_str() stays valid
  // throughout the constructor call.
  const CoreStrg source(std::string(static_cast<std::size_t>(state.range(0)), 'x').c_str());
  for (auto _ : state) {
    CoreStrg copy(source);
    benchmark::DoNotOptimize(copy.text());
  }
}

void BM_StdStringCopy(benchmark::State& state) {
  const std::string source(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    // Length 8 fits the inline buffer of common std::string implementations, while 1024 needs a
    // heap allocation.
    std::string copy(source);
    benchmark::DoNotOptimize(copy.data());
  }
}

}  // namespace

BENCHMARK(BM_CoreStrgAppend)->Arg(8)->Arg(64)->Arg(512);
BENCHMARK(BM_StdStringAppend)->Arg(8)->Arg(64)->Arg(512);
BENCHMARK(BM_CoreStrgCopy)->Arg(8)->Arg(64)->Arg(1024);
BENCHMARK(BM_StdStringCopy)->Arg(8)->Arg(64)->Arg(1024);
