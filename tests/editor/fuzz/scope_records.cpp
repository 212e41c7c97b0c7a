// libFuzzer target for the editor's scope views: the input chooses a scope
// kind, the values and texts of its skin record and of its lines (colours,
// SLOPE, FREQUENCY), and the values its feeds bring. The target builds the
// view on cairo layers, adds its lines and draws it 70 times, filling the
// feeds before every draw. Nothing may crash, overrun, leak or divide by
// zero. The seeds are the skin fixture's scope records in this layout.
//
// Layout: kind byte; canvas left, top, right, bottom, margin x, margin y
// (two bytes each); FRAMES byte; texts SLOPE, FILLCOLOR, GRADIENTCOLOR1,
// GRADIENTCOLOR2, FREQUENCY, LINECOLOR (a length byte and the characters);
// REDRAW, WORKBUFFER, SLOPETYPE, SLOPEMAX x 100, SMOOTH (two bytes each);
// a line count byte and per line SMOOTH, GRANULARITY, LINESIZE, MINMAX,
// QUANTIZED, SIZEUP, SIZEDOWN (two bytes each), a flags byte (REVERSED,
// FILLREVERSED, EVF part) and the texts LINECOLOR, FILLCOLOR, GRADIENTCOLOR;
// then the feed values, eight bytes each.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/editor/CoreMscv.h"
#include "engine/editor/CoreQscv.h"
#include "engine/editor/CoreSscv.h"
#include "engine/editor/CoreXscv.h"
#include "engine/modulation/CoreXybf.h"
#include "engine/modulation/feedtab.h"

namespace {

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  int32_t num(int32_t lo, int32_t hi) {
    const uint32_t v = static_cast<uint32_t>(byte()) << 8 | byte();
    return lo + static_cast<int32_t>(v % static_cast<uint32_t>(hi - lo + 1));
  }
  CoreStrg text() {
    std::string s(byte() % 32, ' ');
    for (char& c : s) {
      const uint8_t b = byte();
      c = b == 0 ? ' ' : static_cast<char>(b);
    }
    return CoreStrg(s.c_str());
  }
  double real() {
    uint64_t b = 0;
    for (int i = 0; i < 8; ++i) b = b << 8 | byte();
    double d;
    std::memcpy(&d, &b, sizeof d);
    return d;
  }
};

struct Line {
  int32_t smooth, gran, size, minmax, quantized, up, down;
  uint8_t flags;
  CoreStrg line, fill, grad;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  Input in{data, size};
  const int kind = in.byte() % 4;
  const double l = in.num(-20, 200), t = in.num(-20, 200);
  const tvgui::Rect r(l, t, l + in.num(-10, 160), t + in.num(-10, 120));
  const int32_t mx = in.num(-10, 90), my = in.num(-10, 90);
  const bool frames = in.byte() & 1;
  const CoreStrg slope = in.text(), fill = in.text(), g1 = in.text(), g2 = in.text(), freq = in.text(), grid = in.text();
  const int32_t redraw = in.num(-10, 600), wb = in.num(-10, 600), slopetype = in.num(0, 2);
  const double slopemax = in.num(-200, 200) / 100.0;
  const int32_t spacing = in.num(-10, 60);
  std::vector<Line> lines(in.byte() % 5);
  for (Line& ln : lines) {
    ln.smooth = in.num(-5, 60), ln.gran = in.num(-5, 20), ln.size = in.num(-5, 10), ln.minmax = in.num(-1, 8);
    ln.quantized = in.num(-5, 40), ln.up = in.num(-50, 200), ln.down = in.num(-50, 200);
    ln.flags = in.byte();
    ln.line = in.text(), ln.fill = in.text(), ln.grad = in.text();
  }
  std::vector<double> values;
  while (in.n >= 8) values.push_back(in.real());
  if (values.empty()) values.push_back(0.5);

  CoreHndl<feedtab> table(new feedtab());
  CoreHndl<CorePool> pool(new CorePool());
  std::vector<CoreHndl<CoreSfed>> vfeeds;
  std::vector<CoreHndl<CoreSfed2>> bfeeds;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    vfeeds.push_back(fdregv(*table, pool, feedkey(0, static_cast<int32_t>(k), 0, 0), 128));
    bfeeds.push_back(fdregx(*table, pool, feedkey(1, static_cast<int32_t>(k), 0, 0)));
  }
  const CoreStrg name("SCOPE");
  tvgui::View* view = nullptr;
  switch (kind) {
    case 0: {
      auto* v = new CoreSscv(name, r, nullptr, slope, fill, g1, g2, mx, my, frames, nullptr, nullptr, redraw, wb);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& ln = lines[k];
        v->addtr(static_cast<int32_t>(k), vfeeds[k], ln.smooth, ln.line, ln.fill, ln.size, ln.flags & 1, ln.flags & 2,
                 ln.gran, nullptr, ln.grad, ln.minmax);
      }
      view = v;
      break;
    }
    case 1: {
      auto* v = new CoreMscv(name, r, nullptr, slope, fill, mx, my, frames, nullptr, nullptr);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& ln = lines[k];
        v->addtr(static_cast<int32_t>(k), vfeeds[k], ln.fill, ln.flags & 1, ln.flags & 2, ln.grad, ln.up, ln.down,
                 ln.minmax, ln.quantized);
      }
      view = v;
      break;
    }
    case 2: {
      auto* v = new CoreXscv(name, r, nullptr, slope, fill, g1, g2, mx, my, frames, nullptr, nullptr, slopetype, slopemax);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& ln = lines[k];
        // Every other input with an EVF part has no level feed.
        CoreHndl<CoreSfed> level = k % 2 == 0 ? vfeeds[k] : CoreHndl<CoreSfed>();
        v->addtr(static_cast<int32_t>(k), bfeeds[k], level, ln.line, ln.fill, ln.size, ln.flags & 2, ln.smooth,
                 ln.flags & 4, ln.grad, ln.fill, ln.size, nullptr, ln.grad, ln.line);
      }
      view = v;
      break;
    }
    default: {
      auto* v = new CoreQscv(name, r, nullptr, slope, freq, fill, g1, g2, mx, my, frames, nullptr, nullptr, grid, spacing);
      for (std::size_t k = 0; k < lines.size(); ++k) {
        const Line& ln = lines[k];
        v->addtr(static_cast<int32_t>(k), bfeeds[k], ln.line, ln.fill, ln.size, ln.grad);
      }
      view = v;
      break;
    }
  }
  tvgui::OffscreenContext screen(64, 48);
  std::size_t at = 0;
  const auto next = [&] { return values[at++ % values.size()]; };
  for (int d = 0; d < 70; ++d) {
    for (std::size_t k = 0; k < lines.size(); ++k) {
      for (int i = 0; i < 5; ++i) vfeeds[k]->ring->push_(next());
      std::vector<double> block(1 + (at + k) % 40);
      for (double& x : block) x = next();
      auto* buf = dynamic_cast<CoreXybf*>(bfeeds[k]->producer.get());
      buf->write(static_cast<int32_t>((at + k + static_cast<std::size_t>(d)) % 3), block.data(),
                 static_cast<int32_t>(block.size()));
    }
    view->draw(screen);
  }
  view->forget();
  view->forget();
  return 0;
}
