// Processing host over N pass-through instances in series, against a naive
// loop that calls the same instances one after another through two plain
// buffers (copy in, ping-pong, copy out). Reports time per block of each and
// their ratio.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "SideBySide.h"
#include "engine/plugin/CoreMhst.h"
#include "tests/plugin/InstanceList.h"
#include "tests/plugin/PassFake.h"

namespace {

void BM_HostSeries(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int frames = static_cast<int>(state.range(1));
  CoreRter reg;
  CoreHndl<CorePool> pool(new CorePool);
  InstanceList list;
  // The list, and the addnd calls below, take raw pointers to these objects. Holding each through
  // a unique_ptr keeps its address fixed while the vector grows, and declaring the host after them
  // means it is destroyed first.
  std::vector<std::unique_ptr<PassFake>> fakes;
  std::vector<std::unique_ptr<MhstLink>> links;
  for (int i = 0; i < n; ++i) {
    fakes.push_back(std::make_unique<PassFake>());
    fakes.back()->ints[294] = frames;
    links.push_back(std::make_unique<MhstLink>());
    list.items.push_back(fakes.back().get());
  }
  CoreMhst host(&list, &reg, pool);
  for (int i = 0; i < n; ++i)
    host.addnd(*links[static_cast<size_t>(i)], fakes[static_cast<size_t>(i)].get(), i, i, 0, 0, false, false, 0,
               false, false, 0, 0);
  // Runs once after the last addnd, so its cost stays out of the timed calls.
  host.resol();

  std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<size_t>(frames), 0.25f));
  std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<size_t>(frames)));
  std::vector<std::vector<float>> a(2, std::vector<float>(static_cast<size_t>(frames)));
  std::vector<std::vector<float>> b(2, std::vector<float>(static_cast<size_t>(frames)));
  // These tables point into the vectors above, which must not be resized from here on.
  void* inp[2] = {in[0].data(), in[1].data()};
  void* outp[2] = {out[0].data(), out[1].data()};
  void* ap[2] = {a[0].data(), a[1].data()};
  void* bp[2] = {b[0].data(), b[1].data()};
  const size_t bytes = sizeof(float) * static_cast<size_t>(frames);

  SideBySide::run(
      state, "naive", [&] { host.procs(BlockCtx{.in = inp, .out = outp, .frames = frames, .hostChannels = 2}); },
      [&] {
        for (int c = 0; c < 2; ++c) std::memcpy(ap[c], inp[c], bytes);
        void** x = ap;
        void** y = bp;
        for (auto& f : fakes) {
          BlockCtx bc;
          bc.in = x;
          bc.out = y;
          bc.frames = frames;
          f->prcss(bc);
          // After the swap x names the buffer just written, so the next instance reads it. With 1
          // instance the result ends in b, with 4 or 16 in a; the copy out takes x and is right
          // for either.
          std::swap(x, y);
        }
        for (int c = 0; c < 2; ++c) std::memcpy(outp[c], x[c], bytes);
      });
  // Microseconds to nanoseconds, so 1.5 becomes 1500. This has to follow the run, since a counter
  // not yet set reads as 0.
  state.counters["ours_ns_per_block"] = state.counters["ours_us"] * 1000.0;
  state.counters["naive_ns_per_block"] = state.counters["naive_us"] * 1000.0;
}

// Three chain lengths by four block sizes, 12 cases.
BENCHMARK(BM_HostSeries)->ArgsProduct({{1, 4, 16}, {32, 64, 256, 1024}})->ArgNames({"instances", "frames"});

}  // namespace
