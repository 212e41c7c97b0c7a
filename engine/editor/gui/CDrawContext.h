#pragma once
// CDrawContext: what views draw with: rectangles, lines, bitmaps, paths,
// linear gradients and text, in the current colours, line width and cap
// style, clipped to the clip rectangle. CCairoContext draws with cairo;
// CRecordingContext records the calls for tests.
#include <string>
#include <vector>

#include "engine/editor/gui/CGraphicsPath.h"
#include "engine/editor/gui/GuiTypes.h"

namespace tvgui {

class CBitmap;

enum CDrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };
enum CLineCap { kLineCapButt = 0, kLineCapRound };
// CDrawMode: aliased drawing puts whole pixels (lines on pixel centres);
// antialiased drawing blends the edges.
enum CDrawMode { kAliasing = 0, kAntiAliasing };

class CDrawContext {
 public:
  virtual ~CDrawContext() = default;

  void setFillColor(CColor c) { fill_ = c; }
  void setFrameColor(CColor c) { frame_ = c; }
  void setFontColor(CColor c) { font_ = c; }
  void setLineWidth(double w) { width_ = w; }
  void setLineCap(CLineCap c) { cap_ = c; }
  void setFontSize(double s) { fontsize_ = s; }
  CColor getFillColor() const { return fill_; }
  CColor getFrameColor() const { return frame_; }
  CColor getFontColor() const { return font_; }
  double getLineWidth() const { return width_; }
  CLineCap getLineCap() const { return cap_; }
  double getFontSize() const { return fontsize_; }
  virtual void setDrawMode(CDrawMode m) { mode_ = m; }
  CDrawMode getDrawMode() const { return mode_; }
  // saveGlobalState / restoreGlobalState: a stack of the colours, line
  // width, cap, draw mode and clip; a restore without a save does nothing.
  void saveGlobalState() { saved_.push_back({fill_, frame_, font_, width_, cap_, mode_, fontsize_, clip_}); }
  void restoreGlobalState() {
    if (saved_.empty()) return;
    const State s = saved_.back();
    saved_.pop_back();
    fill_ = s.fill, frame_ = s.frame, font_ = s.font, width_ = s.width, cap_ = s.cap, fontsize_ = s.fontsize;
    setDrawMode(s.mode);
    setClipRect(s.clip);
  }
  // Clip rectangle; drawing outside it leaves no pixels.
  virtual void setClipRect(const CRect& r) { clip_ = r; }
  CRect getClipRect() const { return clip_; }

  virtual void drawRect(const CRect& r, CDrawStyle style) = 0;
  // clearRect: the rectangle made fully transparent.
  virtual void clearRect(const CRect& r) = 0;
  virtual void drawLine(const CPoint& from, const CPoint& to) = 0;
  // drawBitmap: the bitmap's pixels from `offset` into `dest`, with `alpha`.
  virtual void drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) = 0;
  virtual void drawGraphicsPath(const CGraphicsPath& path, CDrawStyle style) = 0;
  // fillLinearGradient: the path filled with the gradient from `start` to `end`.
  virtual void fillLinearGradient(const CGraphicsPath& path, const CGradient& g, const CPoint& start,
                                  const CPoint& end) = 0;
  // drawString: the text with its baseline's left end at `at`.
  virtual void drawString(const std::string& text, const CPoint& at) = 0;
  // getStringWidth: the text's advance in the current font size.
  virtual double getStringWidth(const std::string& text) = 0;

 protected:
  CColor fill_{255, 255, 255, 255};
  CColor frame_{0, 0, 0, 255};
  CColor font_{0, 0, 0, 255};
  double width_ = 1.0;
  CLineCap cap_ = kLineCapButt;
  double fontsize_ = 12.0;
  CRect clip_{-1e9, -1e9, 1e9, 1e9};
  CDrawMode mode_ = kAntiAliasing;

 private:
  struct State {
    CColor fill, frame, font;
    double width;
    CLineCap cap;
    CDrawMode mode;
    double fontsize;
    CRect clip;
  };
  std::vector<State> saved_;
};

}  // namespace tvgui
