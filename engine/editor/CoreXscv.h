#pragma once
// CoreXscv: XY scope view: for each input a curve through the points
// (position of a, position of a + b), where block slot 0 of the input's
// feed brings the series a and slot 1 the series b, both in the dB units
// of the SLOPE list. With an EVF part, the part of the curve left of the
// input's current level is drawn again in the EVF colours.
//
// Layers: 0 composite, 1 background, 2 foreground. An input has four: fill,
// line, EVF part and middle ground. Input layers are redrawn only when the
// blocks of both slots match in count; otherwise a draw only recomposes.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/editor/CoreScfm.h"
#include "engine/modulation/CoreSfed.h"
#include "engine/modulation/CoreSfed2.h"

// CoreXsin: XY scope input: one curve, its blocks and its state.
struct CoreXsin {
  int32_t index = 0;
  CoreHndl<CoreSfed2> blocks;
  CoreHndl<CoreSfed> levelfeed;  // only with the EVF part
  tvgui::Color fill, line, grad;
  int32_t size = 1;
  int32_t smooth = 1;  // a point every smooth values
  bool fillrev = false;
  bool gradon = false;
  tvgui::OffscreenContext* layer[4] = {};
  std::vector<double> series[4];  // a, b, x positions, y positions
  int32_t count[2] = {0, 0};
  int32_t points = 0;  // N
  int32_t drawn = 0;
  bool evf = false;
  bool evfgradon = false;
  tvgui::Color evffill, evfline, evfgrad;
  int32_t evfsize = 1;
};

class CoreXscv : public CoreScfm {
 public:
  CoreXscv(CoreStrg name, const tvgui::Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
           const CoreStrg& fill, const CoreStrg& grad1, const CoreStrg& grad2, int32_t marginx, int32_t marginy, bool frames,
           tvgui::Bitmap* background, tvgui::Bitmap* foreground, int32_t slopetype, double slopemax);

  // addtr: add trace: an input on `blocks` (nothing when the handle is
  // empty). SMOOTH below 1 counts as 1; an EVF part whose level feed is
  // empty reads its level as 0.
  void addtr(int32_t index, CoreHndl<CoreSfed2> blocks, CoreHndl<CoreSfed> levelfeed, const CoreStrg& linecolor,
             const CoreStrg& fillcolor, int32_t linesize, bool fillreversed, int32_t smooth, bool evf,
             const CoreStrg& evflinecolor, const CoreStrg& evffillcolor, int32_t evflinesize, tvgui::Bitmap* middle,
             const CoreStrg& gradient, const CoreStrg& evfgradient);
  void draw(tvgui::DrawContext& context) override;

  std::size_t inputs() const { return ins_.size(); }
  CoreXsin& input(std::size_t i) { return *ins_[i]; }
  double offset() const { return offset_; }

 private:
  void step(CoreXsin& in);
  // xs: the x positions of the last slot-0 block of c values.
  void xs(CoreXsin& in, int32_t c);
  void redraw(CoreXsin& in);
  // slopeat: the SLOPE list read at a fraction of its length.
  double slopeat(double fraction) const;

  bool bgclear_ = false;
  int32_t slopetype_;
  double slopemax_;
  double offset_ = 0.0;
  bool replay_ = true;
  std::vector<std::unique_ptr<CoreXsin>> ins_;
};
