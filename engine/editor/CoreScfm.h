#pragma once
// CoreScfm: scope family: what the editor's four scope views share: the
// name, the inner area inside the margins, the level curve from the skin's
// SLOPE list, the view's layers and pool, the line-list and draw locks, the
// closing flag, the start-up countdown and the optional white border.
//
// A view's layers are offscreen contexts made by the GUI layer's factory,
// only when both sides are at least 1 pixel; every step that draws into or
// from a missing layer is skipped. Copies between layers and to the screen
// go through blit, which clips them to both rectangles.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/editor/gui/CairoContext.h"
#include "engine/editor/gui/View.h"
#include "engine/modulation/CoreSfed2.h"
#include "engine/editor/gui/ViewContainer.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreScfm : public tvgui::View {
 public:
  // Draws without feed data after the view is made.
  static constexpr int32_t kStartup = 60;

  ~CoreScfm() override;

  const CoreStrg& name() const { return name_; }
  // Inner area: origin and size inside the margins.
  int32_t innerx() const { return x0_; }
  int32_t innery() const { return y0_; }
  int32_t innerw() const { return w_; }
  int32_t innerh() const { return h_; }
  // cntdn: countdown: start-up draws still to go.
  int32_t cntdn() const { return countdown_; }
  // layer: the view's own layer i (null when it could not be made).
  tvgui::OffscreenContext* layer(std::size_t i) const { return i < view_.size() ? view_[i] : nullptr; }
  // level: the level curve at a dB value: the relative position (0..1)
  // among the SLOPE breakpoints; 0 for an empty, one-number or descending
  // list and for an answer that is not a finite number.
  double level(double db) const;
  // removed: the parent let the view go; the destructor no longer calls it.
  void removed() override {
    parent_ = nullptr;
    View::removed();
  }
  // decibel: 20 log10 v for v >= 1e-50, else -1000 (also for a NaN).
  static double decibel(double v);

 protected:
  CoreScfm(CoreStrg name, const tvgui::Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope, int32_t marginx,
           int32_t marginy, bool frames);
  // adopt: the end of construction: one reference for the editor's list of
  // views, and the view handed to the parent.
  void adopt();
  // mklayer: a new layer owned by the view (null when a side is below 1).
  tvgui::OffscreenContext* mklayer(int32_t w, int32_t h);
  // mkclear: make cleared: a new layer (as mklayer), begun, cleared and ended.
  tvgui::OffscreenContext* mkclear(int32_t w, int32_t h);
  // enter: the start of a draw: the draw lock, and the border when FRAMES
  // is set; false (lock released) once the view is closing.
  bool enter(tvgui::DrawContext& context);
  // leave: the end of a draw: not dirty, draw lock released.
  void leave();
  // blit: `src`'s pixels from `offset` into `dest` of `dst`, clipped to the
  // source layer and, when `bounds` is given, to it. Nothing without a
  // source or when nothing is left.
  static void blit(tvgui::DrawContext& dst, const tvgui::Rect* bounds, tvgui::OffscreenContext* src, tvgui::Rect dest,
                   tvgui::Point offset);
  // blit: between two layers, clipped to both.
  static void blit(tvgui::OffscreenContext* dst, tvgui::OffscreenContext* src, const tvgui::Rect& dest,
                   const tvgui::Point& offset);
  // inner: the rectangle (0, 0, w, h) of a layer.
  tvgui::Rect inner() const { return {0, 0, static_cast<double>(w_), static_cast<double>(h_)}; }
  // strkln: stroke line: the path stroked antialiased with round caps.
  static void strkln(tvgui::DrawContext& c, const tvgui::Path& p, tvgui::Color colour, int32_t size);
  // fillcl: fill colour: the path filled with `fill`, or with `gradon` with
  // a linear gradient from `from` (at `start`) to `to` (at `end`).
  static void fillcl(tvgui::DrawContext& c, const tvgui::Path& p, tvgui::Color fill, bool gradon,
                     tvgui::Color from, tvgui::Color to, const tvgui::Point& start, const tvgui::Point& end);
  // still: a skin bitmap drawn into a layer at `dest` from (0, 0).
  static void still(tvgui::OffscreenContext* dst, tvgui::Bitmap* bitmap, const tvgui::Rect& dest);
  // append: a new record at the end of a line list, under the line-list lock.
  template <class R>
  R* append(std::vector<std::unique_ptr<R>>& list) {
    linelock_.acqre();
    list.push_back(std::make_unique<R>());
    R* r = list.back().get();
    linelock_.relse();
    return r;
  }
  // each: `f` on every record of a line list, each fetched under the
  // line-list lock and processed outside it (the count read afresh).
  template <class R, class F>
  void each(std::vector<std::unique_ptr<R>>& list, F&& f) {
    for (std::size_t i = 0;; ++i) {
      linelock_.acqre();
      R* r = i < list.size() ? list[i].get() : nullptr;
      linelock_.relse();
      if (r == nullptr) return;
      f(*r);
    }
  }
  // take: the lowest filled block of an XY-scope buffer feed (other
  // producers give none) into series[k] and count[k]; returns k, or -1 when
  // no block came or it came from a slot other than 0 or 1 (dropped). `c`
  // gets the block's count.
  static int32_t take(CoreSfed2& feed, std::vector<double> series[2], int32_t count[2], int32_t& c);
  // backdrop: a composite layer begun and cleared, or, over an opaque
  // background, given the background layer's pixels.
  void backdrop(tvgui::OffscreenContext* comp, bool clear, tvgui::OffscreenContext* background) const;
  // foreground: the foreground layer: the skin bitmap at `at`, or without
  // one a vertical gradient from `top` to `bottom` over the inner area.
  void foreground(tvgui::OffscreenContext* fg, tvgui::Bitmap* bitmap, const tvgui::Point& at, tvgui::Color top,
                  tvgui::Color bottom) const;
  // paint: a layer begun, filled aliased with `colour` over the inner area
  // and left open.
  void paint(tvgui::OffscreenContext* l, tvgui::Color colour) const;

  CoreStrg name_;
  tvgui::ViewContainer* parent_;
  int32_t mx_, my_;
  int32_t x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
  bool frames_;
  static constexpr tvgui::Color kClear{0, 0, 0, 0};
  static constexpr tvgui::Color kWhite{255, 255, 255, 255};
  CoreVect<double> slope_;  // the SLOPE numbers as listed
  CoreVect<double> grid_;
  CoreVect<int32_t> stepw_;
  int32_t start_ = -1;
  uint8_t desc_ = 0;
  CoreHndl<CorePool> pool_;
  std::vector<std::unique_ptr<tvgui::OffscreenContext>> layers_;  // every layer, lines' too
  std::vector<tvgui::OffscreenContext*> view_;                    // the view's own layers
  CoreSema linelock_;
  CoreSema drawlock_;
  bool closing_ = false;
  int32_t countdown_ = kStartup;
};
