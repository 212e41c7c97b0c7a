// The editor's refresh from the engine, side by side with cairo: one full
// refresh of an open editor of the full fixture skin at its size (every
// parameter, meter, lamp, indicator and set-up button changed by the
// block, which alternates between two fillings), then the UI thread's
// paint of the dirty areas into the frame's pixels (headless), against
// cairo filling the same area of an image of that size. The counter
// `core_share_30hz` is the share of one core that 30 such refreshes a
// second take.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/SideBySide.h"
#include "engine/editor/CoreEdit.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/plugin/CoreRfbk.h"
#include "tests/editor/EditCtx.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/FakeEngine.h"

namespace {

// BenchFx: the effect's message interface serving the current block.
struct BenchFx : CtrlFace, CorePpwr {
  void rfprm() override {}
  double hostsr() override { return 48000.0; }
  int32_t hostbs() override { return 64; }
  CorePpwr* msgs() override { return this; }
  int32_t getmz(int32_t id, int32_t, int32_t, int32_t* size, uint8_t*) override {
    if (id != CorePmsg::kState) return kRefused;
    *size = CoreRfbk::kSize;
    return kDone;
  }
  int32_t getmv(int32_t id, int32_t, int32_t, void* out, int32_t cap) override {
    if (id != CorePmsg::kState || cap < CoreRfbk::kSize) return kRefused;
    std::memcpy(out, block, CoreRfbk::kSize);
    return kDone;
  }
  int32_t setmv(int32_t, int32_t, int32_t, const void*, int32_t) override { return kDone; }
  const uint8_t* block = nullptr;
};

template <class T>
void put(uint8_t* b, int32_t at, T v) {
  std::memcpy(b + at, &v, sizeof v);
}

// fill: a block whose every field differs between phase 0 and phase 1.
void fill(uint8_t* b, int phase) {
  std::memset(b, 0, CoreRfbk::kSize);
  const double p = phase;
  put<int16_t>(b, CoreRfbk::kColour, static_cast<int16_t>(phase));
  for (int32_t k = 0; k < 4; ++k) b[CoreRfbk::kFlags + k] = static_cast<uint8_t>(k == 2 ? 1 : phase);
  for (int32_t k = 0; k < 4; ++k) put<double>(b, CoreRfbk::kMeters + 8 * k, -3.0 - 20.0 * p - k);
  for (int32_t i = 0; i < 128; ++i) {
    put<float>(b, CoreRfbk::kNorm + 4 * i, static_cast<float>(0.2 + 0.6 * p));
    put<double>(b, CoreRfbk::kDisplay + 8 * i, 10.0 * p + i);
    b[CoreRfbk::kCells + i] = static_cast<uint8_t>(i % 8 == 1 ? 4 * phase : 0);
  }
  for (int32_t j = 0; j < 32; ++j) {
    put<double>(b, CoreRfbk::kBitmapVal + 8 * j, 6.0 * p);
    b[CoreRfbk::kBitmapOn + j] = static_cast<uint8_t>(phase);
  }
  for (int32_t j = 0; j < 8; ++j) put<uint16_t>(b, CoreRfbk::kLeds + 2 * j, static_cast<uint16_t>(3 * phase));
  for (int32_t j = 0; j < 36; ++j) put<double>(b, CoreRfbk::kAux + 8 * j, -10.0 * p);
  for (int32_t j = 0; j < 320; ++j) b[CoreRfbk::kLamps + j] = static_cast<uint8_t>(phase);
  put<int32_t>(b, CoreRfbk::kRefresh, -1);
  for (int32_t j = 0; j < 10; ++j) b[CoreRfbk::kAddons + j] = static_cast<uint8_t>(phase);
}

void BM_EditorRefresh(benchmark::State& state) {
  char templ[] = "/tmp/tvbenchrefresh.XXXXXX";
  const char* d = mkdtemp(templ);
  if (d == nullptr || !skinfix::write(d)) {
    state.SkipWithError("no skin folder");
    return;
  }
  const std::string folder = d;
  {
    FakeEngine f{1};
    BenchFx fx;
    CoreEdit::Opts o;
    o.platform = [](tvgui::Frame&, void*) { return std::make_unique<tvgui::HeadlessPlatform>(); };
    CoreEdit ed(editctx(f.engine, folder + "/full"), &fx, o);
    if (!ed.open(nullptr) || ed.frame() == nullptr) {
      state.SkipWithError("the editor did not open");
    } else {
      CoreFrme& frame = *ed.frame();
      const tvgui::Rect area = frame.getViewSize();
      const int w = static_cast<int>(area.getWidth()), h = static_cast<int>(area.getHeight());
      uint8_t blocks[2][CoreRfbk::kSize];
      fill(blocks[0], 0);
      fill(blocks[1], 1);
      int phase = 0;
      cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      SideBySide::run(
          state, "cairo_fill",
          [&] {
            fx.block = blocks[phase];
            phase ^= 1;
            ed.rfctl();
            frame.invalidateDirtyViews();
            frame.render();
          },
          [&] {
            cairo_t* c = cairo_create(target);
            cairo_set_source_rgb(c, 0.25, 0.5, 0.75);
            cairo_rectangle(c, 0, 0, w, h);
            cairo_fill(c);
            cairo_destroy(c);
            cairo_surface_flush(target);
          });
      cairo_surface_destroy(target);
      state.counters["width"] = w;
      state.counters["height"] = h;
      state.counters["core_share_30hz"] = state.counters["ours_us"] * 30.0 / 1e6;
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_EditorRefresh)->Unit(benchmark::kMicrosecond);

}  // namespace
