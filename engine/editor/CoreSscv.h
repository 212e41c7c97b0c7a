#pragma once
// CoreSscv: EVF scope view: a strip chart that scrolls left as the lines'
// value feeds bring new values, one curve (with its fill) per line. A draw
// takes a paced step of new values from every line, moves the old picture
// left by the step and redraws only the right strip of step + keep columns,
// where keep recent values come back from each line's history ring.
//
// Layers 0 and 1 are the two halves of a double buffer, 2 the background,
// 3 the foreground; each line has three layers WORKBUFFER wide (fill and
// composite, curve, middle ground).
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/dsp/CoreVfif.h"
#include "engine/editor/CoreScfm.h"
#include "engine/modulation/CoreSfed.h"

// CoreSsln: EVF scope line: one curve of an EVF scope and its state.
struct CoreSsln {
  int32_t index = 0;
  CoreHndl<CoreSfed> feed;
  int32_t smooth = 0;
  double a = 1.0;  // smoothing weight of a new position
  double b = 0.0;  // 1 - a
  double s = 0.0;  // smoothed position
  tvgui::Color fill, line, grad;
  int32_t size = 1;
  bool reversed = false;
  bool fillrev = false;
  bool gradon = false;
  int32_t gran = 1;  // GRANULARITY: a point every gran values
  tvgui::OffscreenContext* layer[3] = {};
  CoreHndl<CoreVfif> hist;  // the last REDRAW values
  int32_t hold = 2;         // hold mode: maximum
  double held = 0.0;
};

class CoreSscv : public CoreScfm {
 public:
  CoreSscv(CoreStrg name, const tvgui::Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
           const CoreStrg& fill, const CoreStrg& grad1, const CoreStrg& grad2, int32_t marginx, int32_t marginy, bool frames,
           tvgui::Bitmap* background, tvgui::Bitmap* foreground, int32_t redraw, int32_t workbuffer);

  // addtr: add trace: a line on `feed` (nothing when the handle is empty).
  // SMOOTH below 1 follows the values exactly; GRANULARITY below 1 counts
  // as 1. MINMAX is accepted and not used: a line always holds the maximum.
  void addtr(int32_t index, CoreHndl<CoreSfed> feed, int32_t smooth, const CoreStrg& linecolor, const CoreStrg& fillcolor,
             int32_t linesize, bool reversed, bool fillreversed, int32_t granularity, tvgui::Bitmap* middle,
             const CoreStrg& gradient, int32_t minmax);
  void draw(tvgui::DrawContext& context) override;

  // pace: the step for `n` values waiting in every line: the running
  // backlog divided by the number of draws, never more than n; 0 when
  // nothing waits.
  int32_t pace(int32_t n);
  // scroll: one step of `step` new values (the draw's work once paced):
  // the buffers swap, the old picture moves left and the right strip is
  // redrawn. Nothing for a step below 1.
  void scroll(int32_t step);

  int32_t current() const { return cur_; }
  std::size_t lines() const { return lines_.size(); }
  CoreSsln& line(std::size_t i) { return *lines_[i]; }
  int32_t keep() const;

 private:
  // pending: the fewest values waiting in any line (-1 without lines).
  int32_t pending();
  void plot(CoreSsln& ln, int32_t step, int32_t g, int64_t keep, int64_t total);

  int32_t redraw_;
  int32_t wb_;
  int32_t cur_ = 0;
  int32_t largest_ = 1;
  int32_t phase_ = 0;
  int64_t backlog_ = 0;
  int64_t counter_ = 0;
  std::vector<std::unique_ptr<CoreSsln>> lines_;
};
