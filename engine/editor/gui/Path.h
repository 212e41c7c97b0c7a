#pragma once
// Path: a path of moves, lines, rectangles, ellipses and closes,
// recorded here and replayed by a draw context. Gradient: the colour stops
// of a linear gradient (offsets 0..1).
#include <utility>
#include <vector>

#include "engine/editor/gui/GuiTypes.h"

namespace tvgui {

struct Gradient {
  std::vector<std::pair<double, Color>> stops;
  Gradient() = default;
  Gradient(Color from, Color to) : stops{{0.0, from}, {1.0, to}} {}
};

class Path {
 public:
  enum class Op { kMove, kLine, kRect, kEllipse, kClose };
  struct Step {
    Op op;
    Rect r;  // a move or line uses left and top
  };

  Path& beginSubpath(const Point& p) { return add(Op::kMove, {p.x, p.y, p.x, p.y}); }
  Path& addLine(const Point& p) { return add(Op::kLine, {p.x, p.y, p.x, p.y}); }
  Path& addRect(const Rect& r) { return add(Op::kRect, r); }
  Path& addEllipse(const Rect& r) { return add(Op::kEllipse, r); }
  Path& closeSubpath() { return add(Op::kClose, {}); }
  const std::vector<Step>& steps() const { return steps_; }
  // getBoundingBox: the rectangle holding every point and shape.
  Rect getBoundingBox() const {
    Rect b;
    bool first = true;
    for (const Step& s : steps_) {
      if (s.op == Op::kClose) continue;
      if (first) b = s.r, first = false;
      b.left = std::min(b.left, s.r.left), b.top = std::min(b.top, s.r.top);
      b.right = std::max(b.right, s.r.right), b.bottom = std::max(b.bottom, s.r.bottom);
    }
    return b;
  }

 private:
  Path& add(Op op, const Rect& r) {
    steps_.push_back({op, r});
    return *this;
  }
  std::vector<Step> steps_;
};

}  // namespace tvgui
