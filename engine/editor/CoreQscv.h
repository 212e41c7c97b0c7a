#pragma once
// CoreQscv: EQ scope view: for each input a magnitude curve over a
// logarithmic frequency axis from fmin to fmax, filled towards the centre
// line, over an optional frequency grid. Block slot 0 of an input's feed
// brings frequencies in Hz, slot 1 linear magnitudes.
//
// Layers: 0 composite background, 1 background, 2 foreground, 3 curves. An
// input has a fill and a line layer, redrawn only when the blocks of both
// slots match in count.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/editor/CoreScfm.h"
#include "engine/modulation/CoreSfed2.h"

// CoreQsin: EQ scope input: one curve, its blocks and its kept points.
struct CoreQsin {
  int32_t index = 0;
  CoreHndl<CoreSfed2> blocks;
  tvgui::Color fill, line, grad;
  int32_t size = 1;
  bool gradon = false;
  tvgui::OffscreenContext* layer[2] = {};
  std::vector<double> series[2];  // frequencies, magnitudes
  int32_t count[2] = {0, 0};
  bool replay = true;
  // Kept points: sample index, x, and the upper, lower and curve y.
  std::vector<int32_t> kept, x, upper, lower, curve;
};

class CoreQscv : public CoreScfm {
 public:
  // Frequency range used when FREQUENCY is not two numbers with
  // 0 < fmin < fmax.
  static constexpr double kMinHz = 1.0;
  static constexpr double kMaxHz = 22050.0;

  CoreQscv(CoreStrg name, const tvgui::Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
           const CoreStrg& frequency, const CoreStrg& fill, const CoreStrg& grad1, const CoreStrg& grad2, int32_t marginx,
           int32_t marginy, bool frames, tvgui::Bitmap* background, tvgui::Bitmap* foreground, const CoreStrg& gridcolor,
           int32_t spacing);

  // addtr: add trace: an input on `blocks` (nothing when the handle is empty).
  void addtr(int32_t index, CoreHndl<CoreSfed2> blocks, const CoreStrg& linecolor, const CoreStrg& fillcolor,
             int32_t linesize, const CoreStrg& gradient);
  void draw(tvgui::DrawContext& context) override;

  std::size_t inputs() const { return ins_.size(); }
  CoreQsin& input(std::size_t i) { return *ins_[i]; }
  double fmin() const { return fmin_; }
  double fmax() const { return fmax_; }
  int32_t centre() const { return centre_; }
  // column: trunc(log(f / fmin) / log(fmax / fmin) * w) in double; not a
  // number for f <= 0.
  double column(double f) const;

 private:
  void step(CoreQsin& in);
  void keep(CoreQsin& in);
  void redraw(CoreQsin& in);

  bool bgclear_ = false;
  bool nofg_ = false;
  double fmin_ = kMinHz;
  double fmax_ = kMaxHz;
  tvgui::Color gridcolor_;
  int32_t spacing_;
  int32_t centre_;
  std::vector<std::unique_ptr<CoreQsin>> ins_;
};
