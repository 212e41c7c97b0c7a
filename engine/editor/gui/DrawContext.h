#pragma once
// DrawContext: what views draw with: rectangles, lines, bitmaps, paths,
// linear gradients and text, in the current colours, line width and cap
// style, clipped to the clip rectangle. CairoContext draws with cairo;
// RecordingContext records the calls for tests.
#include <string>
#include <vector>

#include "engine/editor/gui/Path.h"
#include "engine/editor/gui/GuiTypes.h"

namespace tvgui {

class Bitmap;

enum DrawStyle { kDrawStroked = 0, kDrawFilled, kDrawFilledAndStroked };
enum LineCap { kLineCapButt = 0, kLineCapRound };
// DrawMode: aliased drawing puts whole pixels (lines on pixel centres);
// antialiased drawing blends the edges.
enum DrawMode { kAliasing = 0, kAntiAliasing };

class DrawContext {
 public:
  virtual ~DrawContext() = default;

  void setFillColor(Color c) { fill_ = c; }
  void setFrameColor(Color c) { frame_ = c; }
  void setFontColor(Color c) { font_ = c; }
  void setLineWidth(double w) { width_ = w; }
  void setLineCap(LineCap c) { cap_ = c; }
  void setFontSize(double s) { fontsize_ = s; }
  Color getFillColor() const { return fill_; }
  Color getFrameColor() const { return frame_; }
  Color getFontColor() const { return font_; }
  double getLineWidth() const { return width_; }
  LineCap getLineCap() const { return cap_; }
  double getFontSize() const { return fontsize_; }
  virtual void setDrawMode(DrawMode m) { mode_ = m; }
  DrawMode getDrawMode() const { return mode_; }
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
  virtual void setClipRect(const Rect& r) { clip_ = r; }
  Rect getClipRect() const { return clip_; }

  virtual void drawRect(const Rect& r, DrawStyle style) = 0;
  // clearRect: the rectangle made fully transparent.
  virtual void clearRect(const Rect& r) = 0;
  virtual void drawLine(const Point& from, const Point& to) = 0;
  // drawBitmap: the bitmap's pixels from `offset` into `dest`, with `alpha`.
  virtual void drawBitmap(Bitmap& bitmap, const Rect& dest, const Point& offset, float alpha) = 0;
  virtual void drawGraphicsPath(const Path& path, DrawStyle style) = 0;
  // fillLinearGradient: the path filled with the gradient from `start` to `end`.
  virtual void fillLinearGradient(const Path& path, const Gradient& g, const Point& start,
                                  const Point& end) = 0;
  // drawString: the text with its baseline's left end at `at`.
  virtual void drawString(const std::string& text, const Point& at) = 0;
  // getStringWidth: the text's advance in the current font size.
  virtual double getStringWidth(const std::string& text) = 0;

 protected:
  Color fill_{255, 255, 255, 255};
  Color frame_{0, 0, 0, 255};
  Color font_{0, 0, 0, 255};
  double width_ = 1.0;
  LineCap cap_ = kLineCapButt;
  double fontsize_ = 12.0;
  Rect clip_{-1e9, -1e9, 1e9, 1e9};
  DrawMode mode_ = kAntiAliasing;

 private:
  struct State {
    Color fill, frame, font;
    double width;
    LineCap cap;
    DrawMode mode;
    double fontsize;
    Rect clip;
  };
  std::vector<State> saved_;
};

}  // namespace tvgui
