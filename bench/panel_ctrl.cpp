// The controller's cost on the audio thread: processReplacing at 64 frames
// on the engine's effect library in the VST 2.4 test host over the demo
// library (its start program), whose controller ticks every 5 ms with an
// editor count of 1 (display, automation, refresh and the editor data block
// each pass), side by side with the same effect whose controller runs in
// mode 1 (display only). Ratio = ticking / mode 1.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "DemoAt.h"
#include "SideBySide.h"
#include "engine/plugin/CoreTvlg.h"
#include "tests/support/TempDir.h"
#include "tools/vsthost/VstHost.h"

namespace {

constexpr int32_t kEditorCount = 100103;  // editor-open count message

// The demo folder with the effect library beside its configuration, the
// controller's period set to 5 ms.
const std::string& effectPath() {
  static const std::string path = [] {
    const std::string dir = demoAt(1024);
    if (dir.empty()) return std::string();
    const std::string config = dir + "/talvoncore.xml";
    std::string text = TempDir::read(config);
    const size_t end = text.find("</MASTER>");
    if (end != std::string::npos) text.insert(end, "<GUIRATE>5000</GUIRATE>");
    std::ofstream(config, std::ios::trunc) << text;
    return dir + "/talvoncore.so";
  }();
  return path;
}

struct Ticking {
  std::unique_ptr<vsthost::VstHost> h;
  Ticking(int32_t frames, int32_t mode) {
    vsthost::HostScript s;
    s.rate = 48000;
    s.block = frames;
    std::string error;
    h = vsthost::VstHost::load(effectPath(), error, s);
    if (!h) return;
    h->open();
    h->setRate(48000);
    h->setBlock(frames);
    h->resume();
    auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
    const uint8_t open = 1;
    fx->setms(kEditorCount, 0, 0, &open, 1);
    if (fx->ctrl().valid()) fx->ctrl()->setmd(mode);
  }
  ~Ticking() {
    if (!h) return;
    auto* fx = static_cast<CoreTvlg*>(static_cast<VstEffect*>(h->effect()->object));
    const uint8_t closed = 0;
    fx->setms(kEditorCount, 0, 0, &closed, 1);
    h->suspend();
    h->close();
  }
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
  Ticking ours(n, 0);
  Ticking quiet(n, 1);
  if (!ours.h || !quiet.h) {
    state.SkipWithError("the effect library did not load");
    return;
  }
  AEffect* a = ours.h->effect();
  AEffect* b = quiet.h->effect();
  Buffers x(n), y(n);
  SideBySide::run(
      state, "mode1", [&] { a->processReplacing(a, x.ip, x.op, n); },
      [&] { b->processReplacing(b, y.ip, y.op, n); });
}

}  // namespace

BENCHMARK(BM_TickingControllerVsModeOne)->Arg(64);
