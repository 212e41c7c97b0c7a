// The controller's cost on the audio thread: processReplacing at 64 frames
// on an effect whose controller ticks every 5 ms with an editor open (the
// display, automation, refresh and the editor data block each pass),
// side by side with the same effect whose controller runs in mode 1 (the
// display only). Both effects live in the mini host; ratio = ticking / mode 1.
#include <benchmark/benchmark.h>

#include "SideBySide.h"
#include "engine/panel/CoreCtrl.h"
#include "tests/plugin/PassFake.h"
#include "tests/plugin/VstRig.h"

namespace {

struct Ticking {
  FxRig rig;
  CoreTvlg* fx = nullptr;
  AEffect* e = nullptr;
  Ticking(MiniHost& host, int32_t frames, int32_t mode) {
    host.block = frames;
    auto f = rig.first<PassFake>();
    f->gain = 0.5;
    f->i32[65] = 5000;  // 5 ms between passes
    PctxMake m = rig.make();
    m.control = &CoreCtrl::make;
    fx = new CoreTvlg(&MiniHost::cb, nullptr, m, 0);
    e = fx->getAeffect();
    dispatch(e, vst::effSetBlockSize, 0, frames);
    dispatch(e, vst::effMainsChanged, 0, 1);
    if (fx->ctrl().valid()) {
      fx->ctrl()->busyinc();
      fx->ctrl()->setmd(mode);
    }
  }
  ~Ticking() { dispatch(e, vst::effClose); }
};

struct Buffers {
  std::vector<std::vector<float>> in, out;
  float* ip[2];
  float* op[2];
  explicit Buffers(int32_t n)
      : in(2, std::vector<float>(static_cast<size_t>(n))), out(2, std::vector<float>(static_cast<size_t>(n))) {
    for (int32_t i = 0; i < n; ++i) in[0][static_cast<size_t>(i)] = 0.001f * static_cast<float>(i % 97);
    for (int c = 0; c < 2; ++c) {
      ip[c] = in[static_cast<size_t>(c)].data();
      op[c] = out[static_cast<size_t>(c)].data();
    }
  }
};

void BM_TickingControllerVsModeOne(benchmark::State& state) {
  const int32_t n = static_cast<int32_t>(state.range(0));
  MiniHost host;
  Ticking ours(host, n, 0);
  Ticking quiet(host, n, 1);
  Buffers a(n), b(n);
  SideBySide::run(
      state, "mode1", [&] { ours.e->processReplacing(ours.e, a.ip, a.op, n); },
      [&] { quiet.e->processReplacing(quiet.e, b.ip, b.op, n); });
}

}  // namespace

BENCHMARK(BM_TickingControllerVsModeOne)->Arg(64);
