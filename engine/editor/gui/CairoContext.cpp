/*
 * Draws shapes, bitmaps and text on a cairo image surface. Colours, line width, cap and font size
 * are only stored by the base class and reach cairo just before a fill, stroke or text call,
 * whereas the clip and the draw mode are passed on as soon as they are set. Shapes are built as
 * cairo's current path, which the fill or stroke then consumes. A layer shares its surface with a
 * bitmap, so other contexts can draw it.
 */
#include "engine/editor/gui/CairoContext.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/editor/gui/Bitmap.h"

namespace tvgui {
namespace {

void source(cairo_t* cr, Color c) { cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0); }

}  // namespace

CairoContext::CairoContext(cairo_surface_t* surface)
    : surface_(cairo_surface_reference(surface)), cr_(cairo_create(surface)) {}

CairoContext::~CairoContext() {
  cairo_destroy(cr_);
  cairo_surface_destroy(surface_);
}

// cairo can only shrink a clip by intersecting, so the old one is reset first and the new one may
// be larger. Negative sizes count as 0, which clips everything away.
void CairoContext::setClipRect(const Rect& r) {
  DrawContext::setClipRect(r);
  cairo_reset_clip(cr_);
  cairo_rectangle(cr_, r.left, r.top, std::max(0.0, r.getWidth()), std::max(0.0, r.getHeight()));
  cairo_clip(cr_);
}

void CairoContext::setDrawMode(DrawMode m) {
  DrawContext::setDrawMode(m);
  cairo_set_antialias(cr_, m == kAliasing ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
}

void CairoContext::clearRect(const Rect& r) {
  cairo_save(cr_);
  // The clear operator ignores the source colour and writes transparent pixels; the restore brings
  // the former operator back for later drawing.
  cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
  cairo_rectangle(cr_, r.left, r.top, r.getWidth(), r.getHeight());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void CairoContext::stroke() {
  source(cr_, frame_);
  cairo_set_line_width(cr_, width_);
  cairo_set_line_cap(cr_, cap_ == kLineCapRound ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_stroke(cr_);
}

void CairoContext::drawRect(const Rect& r, DrawStyle style) {
  if (style != kDrawStroked) {
    cairo_rectangle(cr_, r.left, r.top, r.getWidth(), r.getHeight());
    source(cr_, fill_);
    cairo_fill(cr_);
  }
  // The fill comes first so the outline stays on top. At width 1, a rectangle from 0 to 10 is
  // stroked along 0.5 to 9.5 and so covers 0 to 10.
  if (style != kDrawFilled) {
    // Strokes sit on the pixel centres inside the rectangle.
    cairo_rectangle(cr_, r.left + 0.5, r.top + 0.5, r.getWidth() - 1.0, r.getHeight() - 1.0);
    stroke();
  }
}

void CairoContext::drawLine(const Point& from, const Point& to) {
  // Aliased, a line sits on the pixel centres across its direction, so a
  // line of width 1 along row y covers exactly that row.
  const double dx = mode_ == kAliasing && from.x == to.x ? 0.5 : 0.0;
  const double dy = mode_ == kAliasing && from.y == to.y ? 0.5 : 0.0;
  cairo_move_to(cr_, from.x + dx, from.y + dy);
  cairo_line_to(cr_, to.x + dx, to.y + dy);
  stroke();
}

void CairoContext::drawBitmap(Bitmap& bitmap, const Rect& dest, const Point& offset, float alpha) {
  cairo_surface_t* s = bitmap.platform();
  if (s == nullptr) return;
  cairo_save(cr_);
  cairo_rectangle(cr_, dest.left, dest.top, dest.getWidth(), dest.getHeight());
  cairo_clip(cr_);
  // Places the bitmap's origin so that `offset` lands on the corner of `dest`: with dest.left 100
  // and offset.x 20 the origin is at 80, and the clip hides the 20 columns before 100.
  cairo_set_source_surface(cr_, s, dest.left - offset.x, dest.top - offset.y);
  cairo_paint_with_alpha(cr_, alpha);
  cairo_restore(cr_);
}

// Replaces the current path, so a point left behind by drawString cannot join this one.
void CairoContext::path(const Path& p) {
  cairo_new_path(cr_);
  for (const Path::Step& s : p.steps()) {
    switch (s.op) {
      case Path::Op::kMove: cairo_move_to(cr_, s.r.left, s.r.top); break;
      case Path::Op::kLine: cairo_line_to(cr_, s.r.left, s.r.top); break;
      case Path::Op::kRect: cairo_rectangle(cr_, s.r.left, s.r.top, s.r.getWidth(), s.r.getHeight()); break;
      case Path::Op::kEllipse: {
        const double w = s.r.getWidth(), h = s.r.getHeight();
        // A zero scale would put the cairo context into an error state, after which it ignores
        // further drawing.
        if (w <= 0.0 || h <= 0.0) break;
        cairo_save(cr_);
        cairo_translate(cr_, s.r.left + w / 2, s.r.top + h / 2);
        cairo_scale(cr_, w / 2, h / 2);
        // Without a new sub-path cairo_arc would draw a line from the previous point to the arc's
        // start.
        cairo_new_sub_path(cr_);
        cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
        // The path survives the restore, and a later stroke uses an unscaled pen.
        cairo_restore(cr_);
        break;
      }
      case Path::Op::kClose: cairo_close_path(cr_); break;
    }
  }
}

void CairoContext::drawGraphicsPath(const Path& p, DrawStyle style) {
  path(p);
  if (style != kDrawStroked) {
    source(cr_, fill_);
    if (style == kDrawFilledAndStroked)
      cairo_fill_preserve(cr_);
    else
      cairo_fill(cr_);
  }
  if (style != kDrawFilled) stroke();
}

void CairoContext::fillLinearGradient(const Path& p, const Gradient& g, const Point& start, const Point& end) {
  cairo_pattern_t* pat = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
  for (const auto& [at, c] : g.stops)
    cairo_pattern_add_color_stop_rgba(pat, at, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
  path(p);
  cairo_set_source(cr_, pat);
  cairo_fill(cr_);
  cairo_pattern_destroy(pat);
}

void CairoContext::drawString(const std::string& text, const Point& at) {
  cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, fontsize_);
  source(cr_, font_);
  cairo_move_to(cr_, at.x, at.y);
  cairo_show_text(cr_, text.c_str());
}

double CairoContext::getStringWidth(const std::string& text) {
  cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, fontsize_);
  cairo_text_extents_t e;
  cairo_text_extents(cr_, text.c_str(), &e);
  // The advance includes trailing spaces, which the ink width would leave out.
  return e.x_advance;
}

uint32_t CairoContext::pixelOf(cairo_surface_t* s, int x, int y) {
  cairo_surface_flush(s);
  if (x < 0 || y < 0 || x >= cairo_image_surface_get_width(s) || y >= cairo_image_surface_get_height(s)) return 0;
  const unsigned char* d = cairo_image_surface_get_data(s);
  uint32_t v;
  // Rows are stride bytes apart, which may exceed width * 4. The word is in native byte order,
  // with its colours premultiplied by alpha.
  std::memcpy(&v, d + static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(s) + x * 4, 4);
  return v;
}

bool CairoContext::pngOf(cairo_surface_t* s, const std::string& p) {
  cairo_surface_flush(s);
  return cairo_surface_write_to_png(s, p.c_str()) == CAIRO_STATUS_SUCCESS;
}

// Sizes below 1 become 1, both in the surface and in the reported size.
OffscreenContext::OffscreenContext(int width, int height)
    : CairoContext(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, width), std::max(1, height))),
      pxw_(std::max(1, width)),
      pxh_(std::max(1, height)) {
  // The constructor above took a reference of its own: drop the creation's.
  cairo_surface_destroy(surface());
  bitmap_ = std::make_unique<Bitmap>(cairo_surface_reference(surface()));
}

OffscreenContext::~OffscreenContext() = default;

void OffscreenContext::endDraw() { cairo_surface_flush(surface()); }

namespace {
OffscreenFactory factory = nullptr;
}

void setOffscreenFactory(OffscreenFactory f) { factory = f; }

OffscreenContext* createOffscreenContext(const Point& size, double /*scale*/) {
  // Fractions are cut off: 99.9 gives 99, and 0.5 gives 0, which OffscreenContext raises to 1.
  const int w = static_cast<int>(size.x), h = static_cast<int>(size.y);
  return factory != nullptr ? factory(w, h) : new OffscreenContext(w, h);
}

}  // namespace tvgui
