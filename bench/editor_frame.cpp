// The editor's drawing and decoding, side by side with cairo and libpng:
//   - one full draw of a headless frame holding the fixture skin's
//     background and one strip control per slider (128, at the fixture's
//     slider places and sizes), against cairo painting the background
//     surface onto an image of the frame's size;
//   - decoding the fixture skin's PNGs with the editor's decoder, against
//     libpng's simplified API reading the same bytes into BGRA.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <png.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/Frame.h"
#include "engine/editor/gui/StripView.h"
#include "engine/editor/gui/ImageDecoder.h"
#include "tests/fixtures/SkinFixtures.h"

namespace {

using namespace tvgui;

// The fixture skin, written once into a private folder.
struct Skin {
  Skin() {
    char templ[] = "/tmp/tvbenchskin.XXXXXX";
    const char* d = mkdtemp(templ);
    folder = d != nullptr ? d : "";
    if (!folder.empty()) skinfix::write(folder);
  }
  ~Skin() {
    std::error_code ec;
    if (!folder.empty()) std::filesystem::remove_all(folder, ec);
  }
  std::string bytes(const std::string& name) const {
    std::ifstream in(folder + "/full/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> pngs() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/full"))
      if (e.path().extension() == ".png" && e.path().filename() != "corrupt.png") out.push_back(bytes(e.path().filename()));
    return out;
  }
  std::string folder;
};

const Skin& skin() {
  static const Skin s;
  return s;
}

cairo_surface_t* decode(const std::string& b) {
  return ImageDecoder::decode(reinterpret_cast<const uint8_t*>(b.data()), static_cast<int32_t>(b.size()));
}

void BM_EditorFrameDraw(benchmark::State& state) {
  // The fixture places slider j at ((j % 16) x 20, (j / 16) x 30).
  constexpr int kSliders = 128, kW = 16 * 20, kH = 8 * 30;
  Bitmap bg(decode(skin().bytes("bg.png")));
  Bitmap strip(decode(skin().bytes("strip.png")));
  Frame frame(Rect(0, 0, kW, kH));
  frame.setBackground(&bg);
  for (int j = 0; j < kSliders; ++j) {
    const double x = (j % 16) * 20, y = (j / 16) * 30;
    auto* c = new StripView(Rect(x, y, x + skinfix::kFrame, y + skinfix::kFrame), nullptr, j, skinfix::kStripFrames,
                               skinfix::kFrame, &strip);
    c->setValue((j % 8) / 7.0);
    frame.addView(c);
  }
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kW, kH);
  SideBySide::run(
      state, "cairo",
      [&] {
        frame.invalidRect(frame.getViewSize());
        frame.render();
      },
      [&] {
        cairo_t* c = cairo_create(target);
        cairo_set_source_surface(c, bg.platform(), 0, 0);
        cairo_paint(c);
        cairo_destroy(c);
        cairo_surface_flush(target);
      });
  cairo_surface_destroy(target);
  frame.removeAll();
  frame.setBackground(nullptr);
}
BENCHMARK(BM_EditorFrameDraw)->Unit(benchmark::kMicrosecond);

void BM_DecodeSkinPngs(benchmark::State& state) {
  const std::vector<std::string> files = skin().pngs();
  std::vector<uint8_t> pixels;
  SideBySide::run(
      state, "libpng",
      [&] {
        for (const std::string& f : files) {
          cairo_surface_t* s = decode(f);
          benchmark::DoNotOptimize(s);
          cairo_surface_destroy(s);
        }
      },
      [&] {
        for (const std::string& f : files) {
          png_image img{};
          img.version = PNG_IMAGE_VERSION;
          if (!png_image_begin_read_from_memory(&img, f.data(), f.size())) continue;
          img.format = PNG_FORMAT_BGRA;
          pixels.resize(PNG_IMAGE_SIZE(img));
          png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr);
          benchmark::DoNotOptimize(pixels.data());
        }
      });
  state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_DecodeSkinPngs)->Unit(benchmark::kMicrosecond);

}  // namespace
