/*
 * Owns the cairo surfaces behind a picture and hands drawing to the context, with only the first
 * slot ever measured or drawn.
 */
#include "engine/editor/gui/Bitmap.h"

#include <cairo.h>

#include <cassert>

#include "engine/editor/gui/DrawContext.h"

namespace tvgui {

Bitmap::Bitmap(cairo_surface_t* platform) {
  // The count covers only views that remember the bitmap, so it starts at zero and the
  // destructor's assertion holds for one never shown.
  refs_.store(0);
  if (platform != nullptr) slots_.push_back(platform);
}

Bitmap::~Bitmap() {
  // A view that still remembers this bitmap would draw freed pixels.
  assert(getNbReference() == 0 && "bitmap deleted while a view still remembers it");
  for (cairo_surface_t* s : slots_)
    if (s != nullptr) cairo_surface_destroy(s);
}

double Bitmap::getWidth() const { return platform() ? cairo_image_surface_get_width(platform()) : 0.0; }

double Bitmap::getHeight() const { return platform() ? cairo_image_surface_get_height(platform()) : 0.0; }

void Bitmap::setPlatform(cairo_surface_t* surface) {
  if (slots_.empty()) {
    if (surface != nullptr) slots_.push_back(surface);
    return;
  }
  // The slot stays even when the new surface is null, so a later call replaces that null instead
  // of appending.
  if (slots_.front() != nullptr) cairo_surface_destroy(slots_.front());
  slots_.front() = surface;
}

void Bitmap::draw(DrawContext& context, const Rect& dest, const Point& offset, float alpha) {
  if (platform() == nullptr) return;
  context.drawBitmap(*this, dest, offset, alpha);
}

}  // namespace tvgui
