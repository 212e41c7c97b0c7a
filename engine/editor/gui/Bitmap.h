#pragma once
// Bitmap: a picture the views draw: a list of platform bitmaps (ARGB32
// cairo image surfaces), of which the first is drawn. A bitmap without one
// is pixel-less: its size is 0 x 0 and it draws nothing.
//
// A bitmap's life belongs to its owner (the skin's bitmap pool), not to the
// views showing it: `remember` and `forget` only count the views' references,
// and deleting a bitmap that a view still remembers is a teardown-order
// fault (an assertion in debug and sanitizer builds).
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/editor/gui/RefObject.h"
#include "engine/editor/gui/GuiTypes.h"

typedef struct _cairo_surface cairo_surface_t;

namespace tvgui {

class DrawContext;

class Bitmap : public RefObject {
 public:
  Bitmap() { refs_.store(0); }
  // Bitmap: takes over the surface (null: pixel-less).
  explicit Bitmap(cairo_surface_t* platform);
  ~Bitmap() override;

  void remember() override { refs_.fetch_add(1, std::memory_order_relaxed); }
  void forget() override { refs_.fetch_sub(1, std::memory_order_acq_rel); }

  double getWidth() const;
  double getHeight() const;
  // platform: the first platform bitmap (null when pixel-less).
  cairo_surface_t* platform() const { return slots_.empty() ? nullptr : slots_.front(); }
  // setPlatform: the surface (taken over) replaces the first platform bitmap,
  // whose reference is dropped; an empty slot list gets it appended. Null
  // empties the first slot.
  void setPlatform(cairo_surface_t* surface);
  // draw: the part of the bitmap at `offset` into `dest`, with `alpha`.
  virtual void draw(DrawContext& context, const Rect& dest, const Point& offset = Point(), float alpha = 1.0f);

 private:
  std::vector<cairo_surface_t*> slots_;
};

}  // namespace tvgui
