#pragma once
// CGraphicsPath: a path of moves, lines, rectangles, ellipses and closes,
// recorded here and replayed by a draw context. CGradient: the colour stops
// of a linear gradient (offsets 0..1).
#include <utility>
#include <vector>

#include "engine/editor/gui/GuiTypes.h"

namespace tvgui {

struct CGradient {
  std::vector<std::pair<double, CColor>> stops;
  CGradient() = default;
  CGradient(CColor from, CColor to) : stops{{0.0, from}, {1.0, to}} {}
};

class CGraphicsPath {
 public:
  enum class Op { kMove, kLine, kRect, kEllipse, kClose };
  struct Step {
    Op op;
    CRect r;  // a move or line uses left and top
  };

  CGraphicsPath& beginSubpath(const CPoint& p) { return add(Op::kMove, {p.x, p.y, p.x, p.y}); }
  CGraphicsPath& addLine(const CPoint& p) { return add(Op::kLine, {p.x, p.y, p.x, p.y}); }
  CGraphicsPath& addRect(const CRect& r) { return add(Op::kRect, r); }
  CGraphicsPath& addEllipse(const CRect& r) { return add(Op::kEllipse, r); }
  CGraphicsPath& closeSubpath() { return add(Op::kClose, {}); }
  const std::vector<Step>& steps() const { return steps_; }
  // getBoundingBox: the rectangle holding every point and shape.
  CRect getBoundingBox() const {
    CRect b;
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
  CGraphicsPath& add(Op op, const CRect& r) {
    steps_.push_back({op, r});
    return *this;
  }
  std::vector<Step> steps_;
};

}  // namespace tvgui
