// The host block entry of an engine instance with a gain-only program,
// stereo 48 kHz, 64 and 512 frames, inline and on the worker, side by side
// with a naive ring loop doing the same staging, gain and copy-out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/core/CorePrcs.h"

namespace {

std::unique_ptr<CorePrcs> instance(bool threaded) {
  const std::string dir = (std::filesystem::temp_directory_path() / "talvon_bench_prcs").string() + "/";
  std::filesystem::create_directories(dir + "data");
  PrcsInit a;
  a.pool = CoreHndl<CorePool>(new CorePool());
  a.cfgdir = CoreStrg(dir.c_str());
  a.rate = 48000;
  a.clock = CoreHndl<BlinkWave>(new BlinkWave());
  a.logelsewhere = 1;
  a.ctxfsys = CoreHndl<CoreFsys>(new CoreFsys(a.pool));
  const std::string text = "<MASTER><DATAPATH>" + dir + "data/</DATAPATH><DSPBUFFER>512</DSPBUFFER>" +
                           (threaded ? "<THREADS>1</THREADS>" : "") + "</MASTER>";
  a.cfgtext = CoreStrg(text.c_str());
  a.bus = CoreHndl<CoreBusx>(new CoreBusx(8, a.pool));
  a.modbind = CoreHndl<CoreModh>(new CoreModh());
  auto p = std::make_unique<CorePrcs>(a, PrcsMake());
  p->standbycell->store(0);
  p->prog->smooth = -1;
  for (int c : {8, 9}) p->prog->controls[c]->setrw(0.5, true, true, false);
  p->gainonly = 1;
  p->onlygain[0] = p->onlygain[1] = 0.5;
  p->sizes.largest = p->sizes.subBlock = 1;
  p->wholeblock = p->threaded() ? 1 : 0;
  p->sizes.internal = p->wholeblock ? p->sizes.delay : 1;
  p->setrl(3000);
  p->audiowait = 1000;
  return p;
}

// NaiveRing: input ring, gain, output ring with the same latency.
struct NaiveRing {
  std::vector<double> ring[2];
  int32_t w = 656, r = 0, mask = 32767;
  NaiveRing() {
    for (auto& v : ring) v.assign(32768, 0.0);
  }
  void run(float* const* in, float* const* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      for (int c = 0; c < 2; ++c) {
        ring[c][static_cast<std::size_t>(w)] = 0.5 * in[c][i];
        out[c][i] = static_cast<float>(ring[c][static_cast<std::size_t>(r)]);
      }
      w = (w + 1) & mask;
      r = (r + 1) & mask;
    }
  }
};

void BM_GainOnly(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  const bool threaded = state.range(1) != 0;
  auto p = instance(threaded);
  NaiveRing ref;
  std::vector<float> in(static_cast<std::size_t>(n), 0.25f), out(static_cast<std::size_t>(n) * 2);
  float* ip[2] = {in.data(), in.data()};
  float* op[2] = {out.data(), out.data() + n};
  void* vip[2] = {ip[0], ip[1]};
  void* vop[2] = {op[0], op[1]};
  SideBySide::run(
      state, "naive_ring", [&] { p->prcss(vip, vop, n, 1, 0, 0.0, 0, 2); }, [&] { ref.run(ip, op, n); }, threaded);
  state.counters["silent"] = p->silentblocks.load();
}

}  // namespace

BENCHMARK(BM_GainOnly)->ArgsProduct({{64, 512}, {0, 1}})->ArgNames({"frames", "threaded"});
