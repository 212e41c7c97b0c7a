#pragma once
// CoreMscv: meter scope view: one bar per channel, each showing its value
// feed's level through the level curve. Layer 0 is the background, 1 the
// foreground, 2 the composite; each channel has a layer with its bar image
// (a vertical gradient), of which a strip shows at every draw.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/editor/CoreScfm.h"
#include "engine/modulation/CoreSfed.h"

// CoreMsch: meter scope channel: one bar and its state.
struct CoreMsch {
  int32_t index = 0;
  CoreHndl<CoreSfed> feed;
  tvgui::Color fill, grad;
  bool reversed = false;
  bool fillrev = false;
  tvgui::OffscreenContext* layer = nullptr;
  int32_t sizeup = 0, sizedown = 0, minmax = 0, quantized = 0;
  double last = 0.0;  // last level
};

class CoreMscv : public CoreScfm {
 public:
  CoreMscv(CoreStrg name, const tvgui::Rect& size, tvgui::ViewContainer* parent, const CoreStrg& slope,
           const CoreStrg& fill, int32_t marginx, int32_t marginy, bool frames, tvgui::Bitmap* background,
           tvgui::Bitmap* foreground);

  // addtr: add trace: a channel on `feed` (nothing when the handle is
  // empty). MINMAX 0 peeks at the oldest waiting value, 1 and 2 drain them
  // all for their minimum or maximum; QUANTIZED below 0 counts as 0.
  void addtr(int32_t index, CoreHndl<CoreSfed> feed, const CoreStrg& fillcolor, bool reversed, bool fillreversed,
             const CoreStrg& gradient, int32_t sizeup, int32_t sizedown, int32_t minmax, int32_t quantized);
  void draw(tvgui::DrawContext& context) override;

  std::size_t channels() const { return chans_.size(); }
  CoreMsch& channel(std::size_t i) { return *chans_[i]; }

 private:
  void bar(CoreMsch& ch);

  bool bgclear_ = false;
  bool nofg_ = false;
  std::vector<std::unique_ptr<CoreMsch>> chans_;
};
