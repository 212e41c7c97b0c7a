/*
 * Keeps a display's boot state, popup menus, screen cells and recorded requests. Ticks of update()
 * take the boot state to a page or to the error state and do nothing after that. Menus are filled
 * through the targets set by poptg; cells reach a caller's grid in two steps, mkgrd to size it and
 * mtrdt to copy values. Popups, screen and records each have their own lock.
 */
#include "engine/plugin/CoreDsif.h"

#include <algorithm>
#include <cstring>

#include "engine/plugin/CorePopm.h"
#include "engine/runtime/CoreLock.h"

CoreDsif::CoreDsif(CoreHndl<CoreEngn> engine, CoreHndl<CoreEvtq> queue, CoreHndl<CoreTstp> stamp,
                   CoreHndl<CoreSkin> skin, CtrlFace* effect, CapiCall* callback, int64_t context, bool follow)
    : link_(new CoreEnln(std::move(engine), false)),
      queue_(std::move(queue)),
      stamp_(std::move(stamp)),
      skin_(std::move(skin)),
      effect_(effect),
      callback_(callback),
      context_(context),
      follow_(follow ? 1 : 0) {
  if (skin_.valid()) {
    popups_.resize(static_cast<std::size_t>(skin_->popups()));
    screen_.assign(static_cast<std::size_t>(skin_->cells()), -1.0);
  }
}

bool CoreDsif::callb(int32_t event) {
  if (context_ == 0 || callback_ == nullptr || *callback_ == nullptr) return false;
  // Either flag is enough; with both off the event is dropped.
  if (active_.load() == 0 && attached_.load() == 0) return false;
  return (*callback_)(context_, event);
}

void CoreDsif::update(bool editorOpen) {
  if (state_.load() != kBoot) return;
  CoreEnln& e = *link_;
  if (!editorOpen) {
    // No editor: no stage runs; the boot moves on unless the instance is busy.
    if (e.getbb(46, nullptr)) return;
    // The ready flag stays false and no callback goes out on this path.
    state_.store(e.getbb(41, nullptr) ? kProgram : kSecond);
    return;
  }
  // While bool 22 is set, stages run back to back in one tick; bools 147 (done) and 148 (ok) are
  // read after each.
  for (;;) {
    e.setbb(144, false, nullptr);
    const bool done = e.getbb(147, nullptr);
    const bool ok = e.getbb(148, nullptr);
    if (ok && done) {
      state_.store(e.getbb(41, nullptr) ? kProgram : kSecond);
      // State and ready flag are stored before the callback, so a host that reads them there sees
      // the finished boot.
      ready_.store(true);
      callb(kBooted);
      return;
    }
    if (!ok) {
      state_.store(kError);
      return;
    }
    if (!e.getbb(22, nullptr)) return;  // one stage per tick
  }
}

int32_t CoreDsif::popn() {
  CoreLock g(poplock_);
  return static_cast<int32_t>(popups_.size());
}

void CoreDsif::poptg(int32_t i, int32_t* count, CorePopi** items) {
  CoreLock g(poplock_);
  if (i < 0 || static_cast<std::size_t>(i) >= popups_.size()) return;
  popups_[static_cast<std::size_t>(i)] = DsifPopup{count, items};
}

bool CoreDsif::popfl(int32_t i, const std::vector<CorePopi>& items) {
  CoreLock g(poplock_);
  if (i < 0 || static_cast<std::size_t>(i) >= popups_.size()) return false;
  const DsifPopup& p = popups_[static_cast<std::size_t>(i)];
  if (p.count == nullptr || p.items == nullptr) return false;
  // Allocated before the old array is freed: if new throws, the menu keeps its items. An empty
  // list gives a null pointer and count 0.
  CorePopi* made = items.empty() ? nullptr : new CorePopi[items.size()];
  if (made != nullptr) std::copy(items.begin(), items.end(), made);
  // A nonzero count marks an array to free, so it must then point at one made with new[].
  if (*p.count != 0) delete[] *p.items;
  *p.items = made;
  *p.count = static_cast<int32_t>(items.size());
  return true;
}

void CoreDsif::mkgrd(CoreDgrd& grid) {
  CoreLock g(scrlock_);
  grid.clear();
  grid.slots = 0;
  grid.areas = 0;
  grid.rows.fill(0);
  grid.cols.fill(0);
  if (screen_.empty()) return;
  // One area of one row holding every cell of the screen.
  const auto n = static_cast<int32_t>(screen_.size());
  grid.areas = 1;
  grid.rows[0] = 1;
  grid.cols[0] = n;
  // Row 0 starts at slot 0, so slot(0, 0, c) is c, the cell's index in screen_.
  grid.first[0].assign(1, 0);
  grid.values.assign(screen_.size(), -1.0);
  grid.slots = n;
}

void CoreDsif::mtrdt(CoreDgrd& grid) {
  CoreLock g(scrlock_);
  // The smallest size wins: 12 cells, 8 values and 10 slots copy 8. A negative slot count becomes
  // 0 first, as the cast would turn it into a huge number.
  const std::size_t n = std::min({screen_.size(), grid.values.size(), static_cast<std::size_t>(std::max(grid.slots, 0))});
  if (n > 0) std::memcpy(grid.values.data(), screen_.data(), n * sizeof(double));
}

void CoreDsif::putcl(int32_t i, double v) {
  CoreLock g(scrlock_);
  if (i >= 0 && static_cast<std::size_t>(i) < screen_.size()) screen_[static_cast<std::size_t>(i)] = v;
}

void CoreDsif::nxtst(int32_t value, int32_t kind) {
  CoreLock g(reclock_);
  steps_.push_back(DsifStep{value, kind});
}

void CoreDsif::dynrl(const CoreStrg& what) {
  CoreLock g(reclock_);
  reloads_.push_back(what);
}

std::vector<DsifStep> CoreDsif::steps() {
  CoreLock g(reclock_);
  return steps_;
}

std::vector<CoreStrg> CoreDsif::reloads() {
  CoreLock g(reclock_);
  return reloads_;
}

void CoreDsif::scrst() { resets_.fetch_add(1); }
