// The VST 2.4 effect in a mini host: processReplacing per block of 64 and 256
// frames with one instance passing audio, side by side with a small effect
// of Debian's dpf-plugins-vst loaded into the same host (ratio), and with
// the engine object's own block call made directly (the cost the effect adds
// on top of the engine).
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <memory>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "tests/plugin/PassFake.h"
#include "tests/plugin/VstRig.h"

namespace {

// The outside effect: a small stereo equaliser.
constexpr const char* kOutside = "/usr/lib/vst/3BandEQ-vst.so";

struct Outside {
  void* lib = nullptr;
  AEffect* e = nullptr;
  explicit Outside(int32_t frames) {
    lib = dlopen(kOutside, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) return;
    using Entry = AEffect* (*)(audioMasterCallback);
    auto entry = reinterpret_cast<Entry>(dlsym(lib, "VSTPluginMain"));
    if (entry == nullptr) entry = reinterpret_cast<Entry>(dlsym(lib, "main"));  // older entry name
    if (entry == nullptr) return;
    e = entry(&MiniHost::cb);
    if (e == nullptr) return;
    dispatch(e, vst::effOpen);
    dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    dispatch(e, vst::effSetBlockSize, 0, frames);
    dispatch(e, vst::effMainsChanged, 0, 1);
  }
  ~Outside() {
    if (e != nullptr) {
      dispatch(e, vst::effMainsChanged, 0, 0);
      dispatch(e, vst::effClose);
    }
    if (lib != nullptr) dlclose(lib);
  }
};

struct Ours {
  FxRig rig;
  CoreTvlg* fx = nullptr;
  AEffect* e = nullptr;
  explicit Ours(MiniHost& host, int32_t frames) {
    host.block = frames;
    rig.first<PassFake>()->gain = 0.5;
    fx = rig.effect();
    e = fx->getAeffect();
    dispatch(e, vst::effSetBlockSize, 0, frames);
    dispatch(e, vst::effMainsChanged, 0, 1);
  }
  ~Ours() { dispatch(e, vst::effClose); }
};

struct Buffers {
  std::vector<std::vector<float>> in, out;
  float* ip[2];
  float* op[2];
  explicit Buffers(int32_t n) : in(2, std::vector<float>(static_cast<size_t>(n))), out(2, std::vector<float>(static_cast<size_t>(n))) {
    for (int32_t i = 0; i < n; ++i) {
      in[0][static_cast<size_t>(i)] = 0.001f * static_cast<float>(i % 97);
      in[1][static_cast<size_t>(i)] = -0.002f * static_cast<float>(i % 89);
    }
    for (int c = 0; c < 2; ++c) {
      ip[c] = in[static_cast<size_t>(c)].data();
      op[c] = out[static_cast<size_t>(c)].data();
    }
  }
};

void BM_EffectVsOutsideEffect(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  MiniHost host;
  Ours ours(host, n);
  Outside outside(n);
  if (outside.e == nullptr) {
    state.SkipWithError("the outside effect is not installed");
    return;
  }
  Buffers a(n), b(n);
  SideBySide::run(
      state, "dpf3bandeq", [&] { ours.e->processReplacing(ours.e, a.ip, a.op, n); },
      [&] { outside.e->processReplacing(outside.e, b.ip, b.op, n); });
}

void BM_EffectVsEngineBlock(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  MiniHost host;
  Ours ours(host, n);
  // The same engine object, called directly with what the effect passes.
  CoreEngn& eng = *ours.fx->engine();
  Buffers a(n), b(n);
  SideBySide::run(
      state, "prcss", [&] { ours.e->processReplacing(ours.e, a.ip, a.op, n); },
      [&] {
        eng.prcss(BlockCtx{.in = reinterpret_cast<void* const*>(b.ip),
                           .out = reinterpret_cast<void* const*>(b.op),
                           .frames = n,
                           .hostChannels = 2,
                           .level = static_cast<int16_t>(host.level),
                           .tempo = host.tempo});
      });
}

}  // namespace

BENCHMARK(BM_EffectVsOutsideEffect)->Arg(64)->Arg(256);
BENCHMARK(BM_EffectVsEngineBlock)->Arg(64)->Arg(256);
