/*
 * Keeps one displayed value in step with an engine control and draws it as text. Positions run on
 * a 0 to 1 scale: pos_ belongs to the linked control and, in a dual view, pos2_ to a second one.
 * After setup, a range or steps, and linkp, each refsh call reads or drags the position and
 * derives value_ from it; chngd then tells whether the value changed and drawv prints it. In a
 * dual view shown_ picks the range or the step, following whichever position moved last.
 */
#include "engine/panel/CorePvew.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/dsp/Denormal.h"
#include "engine/modulation/Bipolar.h"
#include "engine/modulation/DragStep.h"
#include "engine/panel/PanelPtr.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

// kUnacked: an acknowledged value no value equals, so the next change
// report is true whatever the value becomes (one above the old value would
// be missed by a move of exactly one).
constexpr double kUnacked = std::numeric_limits<double>::quiet_NaN();

// unit: where v lies in [lo, hi] as a position; 0 for an empty range or a
// result that is not finite.
double unit(double lo, double hi, double v) noexcept {
  // Equal limits divide by zero and end as 0. There is no clamp: 15 in 0 to 10 gives 1.5.
  const double u = (v - lo) / (hi - lo);
  return std::isfinite(u) ? u : 0.0;
}

}  // namespace

void CorePvew::send(int16_t k, double u) {
  CoreCidx ix{k, -1};
  link_->setbd(kWrite, flushd(uni2bip(flushd(u))), &ix);
}

double CorePvew::readu(int16_t k) {
  CoreCidx ix{k, -1};
  const double u = bip2uni(flushd(link_->getbd(kRead, &ix)));
  return std::isfinite(u) ? u : 0.0;
}

void CorePvew::setup(int16_t x, int16_t y, int16_t width, const CoreStrg& label, bool integer, int16_t decimals) {
  x_ = x;
  y_ = y;
  width_ = width;
  label_ = label;
  integer_ = integer ? 1 : 0;
  decimals_ = decimals;
  area_ = 0;
  range_ = dual_ = 0;
  pos_ = pos2_ = ack_ = 0.0;
}

void CorePvew::setrg(double minimum, double maximum, double value) {
  min_ = minimum;
  max_ = maximum;
  value_ = maximum == minimum ? minimum : value;
  range_ = 1;
  const double u = unit(minimum, maximum, value_);
  // A dual view stores the range position apart and sends nothing, as its linked control carries
  // the step.
  if (dual_ != 0) {
    pos2_ = u;
    return;
  }
  pos_ = u;
  if (linked_ != 0) send(param_, u);
}

int32_t CorePvew::nsteps() {
  CoreLock g(steplock_);
  return static_cast<int32_t>(steps_.size());
}

void CorePvew::setst(int32_t n, const CoreStrg* texts, int32_t index) {
  range_ = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (nsteps() == 0) {
      value_ = pos_ = 0.0;
      if (linked_ != 0) send(param_, 0.0);
    }
    CoreLock g(steplock_);
    steps_.push_back(texts[i]);
  }
  setix(index);
}

void CorePvew::setix(int32_t index) {
  const int32_t n = nsteps();
  // The centre keeps rounding away from the step's edges: index 2 of 4 gives 0.625, and stepi
  // finds floor(2.5) = 2.
  const double u = range_ != 0 || n == 0 ? 0.0 : (index + 0.5) / n;
  value_ = pos_ = u;
  if (linked_ != 0) send(param_, u);
}

void CorePvew::setsr(int32_t n, const CoreStrg* texts, double minimum, double maximum, bool stepslast, int32_t index,
                     double value) {
  dual_ = 1;
  shown_ = range_ = stepslast ? 0 : 1;
  // setst clears range_ and overwrites value_, so the part set last is the one left showing.
  if (!stepslast) {
    setst(n, texts, index);
    min_ = minimum;
    max_ = maximum;
    value_ = maximum == minimum ? minimum : value;
    range_ = 1;
    pos2_ = unit(minimum, maximum, value_);
  } else {
    min_ = minimum;
    max_ = maximum;
    value_ = maximum == minimum ? minimum : value;
    pos2_ = unit(minimum, maximum, value_);
    setst(n, texts, index);
  }
}

int32_t CorePvew::stepi() const noexcept {
  const auto n = static_cast<int32_t>(steps_.size());
  if (range_ != 0 || n == 0) return 0;
  // Position 1.0 would give step n, one too many, so the result is limited to n - 1.
  const int64_t i = truncsat(std::floor(n * value_), 0, n - 1);
  return static_cast<int32_t>(i);
}

CoreStrg CorePvew::stptx(int32_t index) {
  CoreLock g(steplock_);
  if (index < 0 || static_cast<std::size_t>(index) >= steps_.size()) return CoreStrg("");
  return steps_[static_cast<std::size_t>(index)];
}

void CorePvew::linkp(int16_t index, bool write) {
  param_ = index;
  if (index < 0) {
    linked_ = 0;
    return;
  }
  linked_ = 1;
  if (write) send(index, pos_);
}

void CorePvew::publs(bool flag) {
  param2_ = kDualControl;
  if (dual_ != 0) {
    send(kDualControl, pos2_);
    // Rereading the control here keeps the next refsh from taking an older move for a new one and
    // switching to the step.
    if (range_ != 0 && param_ >= 0) pos_ = readu(param_);
    return;
  }
  CoreCidx ix{kDualControl, -1};
  link_->setbb(kSecond, flag, &ix);
}

void CorePvew::touch() {
  int32_t x = px_, y = py_;
  if (ptrread(effect_, x, y)) {
    px_ = x;
    py_ = y;
  }
  touched_ = 1;
}

void CorePvew::refsh() {
  if (linked_ == 0) return;
  if (dual_ != 0) {
    const double s = readu(param2_);
    if (s != pos2_) {
      shown_ = 1;
      ack_ = kUnacked;
      pos2_ = s;
    }
  }
  const double old = pos_;
  if (touched_ != 0 && dual_ == 0) {
    int32_t x = 0, y = 0;
    if (ptrread(effect_, x, y)) {
      double lx = px_, ly = py_;
      pos_ = dragstep(old, lx, ly, x, y);
      px_ = x;
      py_ = y;
    }
    // Sent even when the pointer could not be read, so a held view keeps its position against the
    // control.
    send(param_, pos_);
  } else {
    pos_ = readu(param_);
  }
  // Tested after the second control, so the step wins when both moved in one pass.
  if (pos_ != old) {
    shown_ = 0;
    ack_ = kUnacked;
  }
  if (dual_ == 0) {
    value_ = range_ != 0 ? min_ + (max_ - min_) * pos_ : pos_;
  } else {
    range_ = shown_;
    value_ = shown_ != 0 ? min_ + (max_ - min_) * pos2_ : pos_;
  }
}

void CorePvew::drawv(int16_t area) {
  CoreStrg text(" ");
  if (range_ != 0) {
    int d = decimals_;
    double x = value_;
    if (d < 0) {
      if (integer_ != 0) {
        d = 0;
        x = std::ceil(x);
      } else {
        d = 5;
      }
    }
    if (!std::isfinite(x)) {
      // Not a number (or an endless one): the view shows and keeps zero.
      value_ = 0.0;
      x = 0.0;
    }
    // The trailing blank keeps a true zero from matching the "0" test below; trim drops it again.
    text = x == 0.0 ? CoreStrg("0 ") : CoreStrg(x, d);
  } else if (nsteps() > 0) {
    text = stptx(stepi());
  }
  if (text == CoreStrg("0")) return;
  // Width 6, value 12.5 and label Hz make 6 characters padded to 8, which overwrites a longer
  // earlier text.
  const CoreStrg line = padright(substr0(text.trim(), 0, width_) + label_, width_ + label_.size(), ' ');
  screen_->prtat(line, x_, y_, area < 0 ? area_ : area, 0, false);
}

bool CorePvew::chngd() noexcept {
  if (value_ == ack_) return false;
  ack_ = value_;
  return true;
}
