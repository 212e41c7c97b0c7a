#pragma once
// CRecordingContext: a draw context that draws nothing and records every
// call with its geometry and colours, so tests can check what a view draws
// without reading pixels.
#include <string>
#include <vector>

#include "engine/editor/gui/CDrawContext.h"

namespace tvgui {

class CRecordingContext : public CDrawContext {
 public:
  struct Call {
    std::string what;  // "rect", "line", "bitmap", "path", "gradient", "text"
    CRect r;           // rectangle, line ends (left/top to right/bottom), bitmap destination, path bounds
    CPoint offset;     // bitmap offset, text position
    CColor fill;
    CColor frame;
    double width = 0.0;
    int style = 0;
    const CBitmap* bitmap = nullptr;
    std::string text;
    float alpha = 1.0f;
  };

  void drawRect(const CRect& r, CDrawStyle style) override { add("rect", r).style = style; }
  void drawLine(const CPoint& a, const CPoint& b) override { add("line", {a.x, a.y, b.x, b.y}); }
  void drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) override {
    Call& c = add("bitmap", dest);
    c.offset = offset, c.bitmap = &bitmap, c.alpha = alpha;
  }
  void drawGraphicsPath(const CGraphicsPath& p, CDrawStyle style) override { add("path", p.getBoundingBox()).style = style; }
  void fillLinearGradient(const CGraphicsPath& p, const CGradient&, const CPoint&, const CPoint&) override {
    add("gradient", p.getBoundingBox());
  }
  void drawString(const std::string& text, const CPoint& at) override {
    Call& c = add("text", {});
    c.offset = at, c.text = text;
  }
  // Every character is half the font size wide.
  double getStringWidth(const std::string& text) override { return static_cast<double>(text.size()) * fontsize_ / 2; }

  std::vector<Call> calls;

 private:
  Call& add(const char* what, const CRect& r) {
    Call c;
    c.what = what, c.r = r, c.fill = fill_, c.frame = frame_, c.width = width_;
    calls.push_back(c);
    return calls.back();
  }
};

}  // namespace tvgui
