/*
 * Keeps a row of views in step with a selector control. build creates the views and resets the
 * controls, touch only writes the selector control, and the next updte reads it back, moves the
 * link to the chosen view and draws them all. Loops work on a snapshot, so lock_ is not held while
 * views are called.
 */
#include "engine/panel/CoreVlst.h"

#include "engine/dsp/Denormal.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumUtil.h"

namespace {
constexpr int16_t kSelector = 0;  // the control that selects a view
constexpr int16_t kSelected = 1;  // the control the selected view follows
constexpr int32_t kPublished = 8; // controls switched by the publish flag
}  // namespace

void CoreVlst::clear() {
  // Declared before the lock, so the old handles are released after lock_ is.
  std::vector<CoreHndl<CorePvew>> gone;
  CoreLock g(lock_);
  gone.swap(views_);
}

std::vector<CoreHndl<CorePvew>> CoreVlst::snapshot() {
  CoreLock g(lock_);
  return views_;
}

CoreHndl<CorePvew> CoreVlst::view(int16_t index) {
  CoreLock g(lock_);
  if (index < 0 || static_cast<std::size_t>(index) >= views_.size()) return CoreHndl<CorePvew>();
  return views_[static_cast<std::size_t>(index)];
}

void CoreVlst::build(int16_t n, bool publish, bool selector, int16_t area) {
  clear();
  count_ = n;
  {
    CoreLock g(lock_);
    for (int16_t i = 0; i < n; ++i) views_.emplace_back(new CorePvew(screen_, link_, effect_));
  }
  publish_ = publish ? 1 : 0;
  for (int32_t i = 0; i < kPublished; ++i) {
    CoreCidx ix{i, -1};
    link_->setbb(CorePvew::kSecond, publish, &ix);
  }
  selector_ = selector ? 1 : 0;
  // No view counts as selected, so the next updte links one afresh.
  selected_ = -1;
  harea_ = area;
  if (!selector) return;
  CoreCidx ix{kSelector, -1};
  link_->setbd(CorePvew::kWrite, -1.0, &ix);
  if (n >= 1) view(0)->touch();
}

void CoreVlst::updte() {
  const std::vector<CoreHndl<CorePvew>> views = snapshot();
  const auto n = static_cast<int32_t>(views.size());
  if (selector_ != 0 && n > 0) {
    CoreCidx ix{kSelector, -1};
    const double u = flushd((link_->getbd(CorePvew::kRead, &ix) + 1.0) * 0.5);
    // With four views, a control value of 0 gives u = 0.5 and view 2; a value of 1 gives 4, which
    // is pulled back to view 3.
    int64_t g = truncsat(n * u, -1, n);
    if (g == n) g = n - 1;
    if (g != selected_) {
      // The old view lets go first, so two views do not follow control 1 together.
      if (selected_ >= 0 && selected_ < n) views[static_cast<std::size_t>(selected_)]->linkp(-1, false);
      selected_ = -1;
      if (g >= 0 && g < n) {
        CorePvew& v = *views[static_cast<std::size_t>(g)];
        v.linkp(kSelected, true);
        v.publs(publish_ != 0);
        selected_ = static_cast<int16_t>(g);
      }
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    CorePvew& v = *views[static_cast<std::size_t>(i)];
    v.refsh();
    v.drawv(selector_ != 0 && i == selected_ ? harea_ : -1);
  }
}

void CoreVlst::touch(int16_t x, int16_t y, bool pressed) {
  const std::vector<CoreHndl<CorePvew>> views = snapshot();
  const auto n = static_cast<int32_t>(views.size());
  for (int32_t i = 0; i < n; ++i) {
    CorePvew& v = *views[static_cast<std::size_t>(i)];
    if (selector_ == 0 || y != v.y() || x < v.x() || x > v.x() + v.width()) continue;
    CoreCidx ix{kSelector, -1};
    // Aims at the middle of the view's share, away from rounding at its edges: view 1 of 4 writes
    // 2 * 0.375 - 1 = -0.25, which updte turns back into 1.5 and so view 1.
    link_->setbd(CorePvew::kWrite, flushd(2.0 * flushd((i + 0.5) / n) - 1.0), &ix);
    if (pressed) v.touch();
  }
}

void CoreVlst::relse() {
  if (selector_ == 0) return;
  for (const CoreHndl<CorePvew>& v : snapshot()) v->untouch();
}
