#pragma once
// CCairoContext: a draw context over a cairo image surface. COffscreenContext
// owns its surface; the frame's context draws into the frame's image.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/editor/gui/CDrawContext.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class CCairoContext : public CDrawContext {
 public:
  // CCairoContext: draws into `surface` (a reference is taken).
  explicit CCairoContext(cairo_surface_t* surface);
  ~CCairoContext() override;
  CCairoContext(const CCairoContext&) = delete;
  CCairoContext& operator=(const CCairoContext&) = delete;

  void setClipRect(const CRect& r) override;
  void setDrawMode(CDrawMode m) override;
  void drawRect(const CRect& r, CDrawStyle style) override;
  void clearRect(const CRect& r) override;
  void drawLine(const CPoint& from, const CPoint& to) override;
  void drawBitmap(CBitmap& bitmap, const CRect& dest, const CPoint& offset, float alpha) override;
  void drawGraphicsPath(const CGraphicsPath& path, CDrawStyle style) override;
  void fillLinearGradient(const CGraphicsPath& path, const CGradient& g, const CPoint& start, const CPoint& end) override;
  void drawString(const std::string& text, const CPoint& at) override;
  double getStringWidth(const std::string& text) override;

  cairo_surface_t* surface() const { return surface_; }
  // pixel: the ARGB word at (x, y) (0 outside).
  uint32_t pixel(int x, int y) { return pixelOf(surface_, x, y); }
  // writePng: the surface as a PNG file; false when it could not be written.
  bool writePng(const std::string& path) { return pngOf(surface_, path); }
  static uint32_t pixelOf(cairo_surface_t* s, int x, int y);
  static bool pngOf(cairo_surface_t* s, const std::string& path);

 private:
  void path(const CGraphicsPath& p);
  void stroke();
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// COffscreenContext: a draw context with an image surface of its own (a
// layer). Its bitmap shares the surface, so other contexts can draw the
// layer's pixels.
class COffscreenContext : public CCairoContext {
 public:
  COffscreenContext(int width, int height);
  ~COffscreenContext() override;

  // beginDraw / endDraw: bracket the drawing of one update; the end makes
  // the pixels visible to readers of the surface.
  void beginDraw() {}
  void endDraw();
  int getWidth() const { return pxw_; }
  int getHeight() const { return pxh_; }
  // getBitmap: the layer as a bitmap (owned by the layer).
  CBitmap* getBitmap() { return bitmap_.get(); }

 private:
  int pxw_;
  int pxh_;
  std::unique_ptr<CBitmap> bitmap_;
};

// OffscreenFactory: makes the layers of views; tests install a recording
// one. Null restores the cairo layer.
using OffscreenFactory = COffscreenContext* (*)(int width, int height);
void setOffscreenFactory(OffscreenFactory f);
// createOffscreenContext: a new layer of `size` (owned by the caller) from
// the installed factory.
COffscreenContext* createOffscreenContext(const CPoint& size, double scale = 1.0);

}  // namespace tvgui
