// The exported family's block calls, one stereo second at 48 kHz in blocks
// of 64 and 512 frames, on an effect over a booted instance that loaded a
// program with two DC-offset modules: T4_prd64 and T4_prd32 through a direct
// processor bound to the first module, side by side with the same module of
// a second instance driven directly in a plain loop; T4_prcss side by side
// with the effect's processDoubleReplacing called directly.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreTvlg.h"
#include "tests/plugin/ModRig.h"
#include "tests/plugin/VstRig.h"

extern "C" {
int T4_getbi(CoreCapi* h, int* out, int code, int index, int sub);
void T4_setbi(CoreCapi* h, int value, int code, int index, int sub);
void T4_prcss(CoreCapi* h, double** in, double** out, int frames);
void T4_prd64(CoreCapi* h, int processor, double** in, double** out, int frames);
void T4_prd32(CoreCapi* h, int processor, float** in, float** out, int frames);
}

namespace {

constexpr int32_t kSecond = 48000;

// Client: a handle holding an effect whose context shares the rig's engine,
// resumed for blocks of `frames`, and a direct processor bound to module 0.
struct Client {
  MiniHost host;
  ModRig rig;
  CoreCapi h;
  int processor = -1;
  bool ok = false;
  explicit Client(int32_t frames) {
    if (!rig.ok()) return;
    host.block = frames;
    PctxMake make;
    CoreHndl<CoreEngn> eng = rig.eng;
    make.engine = [eng](const PctxEngine&) { return eng; };
    h.effect = new CoreTvlg(&MiniHost::cb, nullptr, make, 1);
    h.engine = rig.eng;
    AEffect* e = h.effect->getAeffect();
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, frames);
    dispatch(e, vst::effMainsChanged, 0, 1);
    processor = T4_getbi(&h, nullptr, 564, 0, 0);
    T4_setbi(&h, 0, 565, processor, 0);
    ok = h.effect->dirp(processor) && (*h.effect->dirp(processor))->bound();
  }
};

template <class T>
struct Stereo {
  std::vector<T> l, r, ol, orr;
  explicit Stereo(std::size_t n) : l(n), r(n), ol(n), orr(n) {
    for (std::size_t i = 0; i < n; ++i) {
      l[i] = static_cast<T>(0.001 * static_cast<double>(i % 97));
      r[i] = static_cast<T>(-0.002 * static_cast<double>(i % 89));
    }
  }
  // blocks: calls call(in, out, count) over the whole signal in blocks of n,
  // with the channel pointers of each block.
  template <class F>
  void blocks(int32_t n, F&& call) {
    const int32_t total = static_cast<int32_t>(l.size());
    for (int32_t at = 0; at < total; at += n) {
      T* ip[2] = {l.data() + at, r.data() + at};
      T* op[2] = {ol.data() + at, orr.data() + at};
      call(ip, op, std::min(n, total - at));
    }
  }
};

// The direct call of each width: through the exported family, and on the
// module itself (the double path works in place on the output).
void exported(Client& c, double** in, double** out, int32_t k) { T4_prd64(&c.h, c.processor, in, out, k); }
void exported(Client& c, float** in, float** out, int32_t k) { T4_prd32(&c.h, c.processor, in, out, k); }
void direct(CoreMins& m, double** in, double** out, int32_t k) {
  std::copy_n(in[0], k, out[0]);
  std::copy_n(in[1], k, out[1]);
  m.prcrt(out[0], out[1], nullptr, nullptr, k);
}
void direct(CoreMins& m, float** in, float** out, int32_t k) { m.prcfl(in[0], in[1], out[0], out[1], k); }

template <class T>
void BM_DirectVsModule(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Client c(n);
  ModRig twin;
  if (!c.ok || !twin.ok()) {
    state.SkipWithError("no bound module");
    return;
  }
  CoreMins& m = twin.mod(0);
  m.setbk(twin.inst->getbl(10, nullptr), twin.inst->getbi(84, nullptr));
  Stereo<T> a(kSecond), b(kSecond);
  SideBySide::run(
      state, "module",
      [&] { a.blocks(n, [&](T** ip, T** op, int32_t k) { exported(c, ip, op, k); }); },
      [&] { b.blocks(n, [&](T** ip, T** op, int32_t k) { direct(m, ip, op, k); }); });
}

void BM_Prd64VsModule(benchmark::State& state) { BM_DirectVsModule<double>(state); }
void BM_Prd32VsModule(benchmark::State& state) { BM_DirectVsModule<float>(state); }

void BM_PrcssVsProcessDoubleReplacing(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  Client c(n);
  if (!c.ok) {
    state.SkipWithError("no effect");
    return;
  }
  Stereo<double> a(kSecond), b(kSecond);
  CoreTvlg& fx = *c.h.effect;
  SideBySide::run(
      state, "processDoubleReplacing",
      [&] { a.blocks(n, [&](double** ip, double** op, int32_t k) { T4_prcss(&c.h, ip, op, k); }); },
      [&] { b.blocks(n, [&](double** ip, double** op, int32_t k) { fx.processDoubleReplacing(ip, op, k); }); });
}

}  // namespace

BENCHMARK(BM_Prd64VsModule)->Arg(64)->Arg(512);
BENCHMARK(BM_Prd32VsModule)->Arg(64)->Arg(512);
BENCHMARK(BM_PrcssVsProcessDoubleReplacing)->Arg(64)->Arg(512);
