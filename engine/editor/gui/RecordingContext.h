#pragma once
// RecordingContext: a draw context that draws nothing and records every
// call with its geometry and colours, so tests can check what a view draws
// without reading pixels. RecordingOffscreen records the same way and also
// draws into its own layer, so a view's layers can be read both ways.
#include <string>
#include <type_traits>
#include <vector>

#include "engine/editor/gui/CairoContext.h"
#include "engine/editor/gui/DrawContext.h"

namespace tvgui {

template <class Base>
class RecordingOf : public Base {
 public:
  struct Call {
    std::string what;  // "rect", "clear", "line", "bitmap", "path", "gradient", "text"
    Rect r;           // rectangle, line ends (left/top to right/bottom), bitmap destination, path bounds
    Point offset;     // bitmap offset, text position
    Color fill;
    Color frame;
    double width = 0.0;
    int style = 0;
    int cap = 0;
    int mode = 0;
    const Bitmap* bitmap = nullptr;
    std::string text;
    float alpha = 1.0f;
    std::vector<Point> points;  // a path's moves and lines, in order
    Gradient gradient;
  };

  using Base::Base;

  void drawRect(const Rect& r, DrawStyle style) override {
    add("rect", r).style = style;
    if constexpr (kDraws) Base::drawRect(r, style);
  }
  void clearRect(const Rect& r) override {
    add("clear", r);
    if constexpr (kDraws) Base::clearRect(r);
  }
  void drawLine(const Point& a, const Point& b) override {
    add("line", {a.x, a.y, b.x, b.y});
    if constexpr (kDraws) Base::drawLine(a, b);
  }
  void drawBitmap(Bitmap& bitmap, const Rect& dest, const Point& offset, float alpha) override {
    Call& c = add("bitmap", dest);
    c.offset = offset, c.bitmap = &bitmap, c.alpha = alpha;
    if constexpr (kDraws) Base::drawBitmap(bitmap, dest, offset, alpha);
  }
  void drawGraphicsPath(const Path& p, DrawStyle style) override {
    Call& c = add("path", p.getBoundingBox());
    c.style = style, c.points = points(p);
    if constexpr (kDraws) Base::drawGraphicsPath(p, style);
  }
  void fillLinearGradient(const Path& p, const Gradient& g, const Point& start, const Point& end) override {
    Call& c = add("gradient", p.getBoundingBox());
    c.points = points(p), c.gradient = g, c.offset = start;
    if constexpr (kDraws) Base::fillLinearGradient(p, g, start, end);
  }
  void drawString(const std::string& text, const Point& at) override {
    Call& c = add("text", {});
    c.offset = at, c.text = text;
    if constexpr (kDraws) Base::drawString(text, at);
  }
  // Every character is half the font size wide.
  double getStringWidth(const std::string& text) override {
    return static_cast<double>(text.size()) * this->fontsize_ / 2;
  }

  std::vector<Call> calls;

 private:
  static constexpr bool kDraws = !std::is_abstract_v<Base>;

  static std::vector<Point> points(const Path& p) {
    std::vector<Point> out;
    for (const Path::Step& s : p.steps())
      if (s.op == Path::Op::kMove || s.op == Path::Op::kLine) out.emplace_back(s.r.left, s.r.top);
    return out;
  }
  Call& add(const char* what, const Rect& r) {
    Call c;
    c.what = what, c.r = r, c.fill = this->fill_, c.frame = this->frame_, c.width = this->width_;
    c.cap = this->cap_, c.mode = this->mode_;
    calls.push_back(c);
    return calls.back();
  }
};

class RecordingContext : public RecordingOf<DrawContext> {};

class RecordingOffscreen : public RecordingOf<OffscreenContext> {
 public:
  using RecordingOf<OffscreenContext>::RecordingOf;
  // make: the offscreen factory that gives recording layers.
  static OffscreenContext* make(int width, int height) { return new RecordingOffscreen(width, height); }
};

}  // namespace tvgui
