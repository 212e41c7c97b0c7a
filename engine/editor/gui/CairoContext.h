#pragma once
// CairoContext: a draw context over a cairo image surface. OffscreenContext
// owns its surface; the frame's context draws into the frame's image.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/editor/gui/DrawContext.h"

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class CairoContext : public DrawContext {
 public:
  // CairoContext: draws into `surface` (a reference is taken).
  explicit CairoContext(cairo_surface_t* surface);
  ~CairoContext() override;
  CairoContext(const CairoContext&) = delete;
  CairoContext& operator=(const CairoContext&) = delete;

  void setClipRect(const Rect& r) override;
  void setDrawMode(DrawMode m) override;
  void drawRect(const Rect& r, DrawStyle style) override;
  void clearRect(const Rect& r) override;
  void drawLine(const Point& from, const Point& to) override;
  void drawBitmap(Bitmap& bitmap, const Rect& dest, const Point& offset, float alpha) override;
  void drawGraphicsPath(const Path& path, DrawStyle style) override;
  void fillLinearGradient(const Path& path, const Gradient& g, const Point& start, const Point& end) override;
  void drawString(const std::string& text, const Point& at) override;
  double getStringWidth(const std::string& text) override;

  cairo_surface_t* surface() const { return surface_; }
  // pixel: the ARGB word at (x, y) (0 outside).
  uint32_t pixel(int x, int y) { return pixelOf(surface_, x, y); }
  // writePng: the surface as a PNG file; false when it could not be written.
  bool writePng(const std::string& path) { return pngOf(surface_, path); }
  static uint32_t pixelOf(cairo_surface_t* s, int x, int y);
  static bool pngOf(cairo_surface_t* s, const std::string& path);

 private:
  void path(const Path& p);
  void stroke();
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// OffscreenContext: a draw context with an image surface of its own (a
// layer). Its bitmap shares the surface, so other contexts can draw the
// layer's pixels.
class OffscreenContext : public CairoContext {
 public:
  OffscreenContext(int width, int height);
  ~OffscreenContext() override;

  // beginDraw / endDraw: bracket the drawing of one update; the end makes
  // the pixels visible to readers of the surface.
  void beginDraw() {}
  void endDraw();
  int getWidth() const { return pxw_; }
  int getHeight() const { return pxh_; }
  // getBitmap: the layer as a bitmap (owned by the layer).
  Bitmap* getBitmap() { return bitmap_.get(); }

 private:
  int pxw_;
  int pxh_;
  std::unique_ptr<Bitmap> bitmap_;
};

// OffscreenFactory: makes the layers of views; tests install a recording
// one. Null restores the cairo layer.
using OffscreenFactory = OffscreenContext* (*)(int width, int height);
void setOffscreenFactory(OffscreenFactory f);
// createOffscreenContext: a new layer of `size` (owned by the caller) from
// the installed factory.
OffscreenContext* createOffscreenContext(const Point& size, double scale = 1.0);

}  // namespace tvgui
