/*
 * Stands in for a real display: ticks drive a boot sequence, and calls made on it are kept for a
 * test to read back. Each update records its tick and, while the state is still boot, works the
 * engine link until the state becomes a page or the error value; later updates only record. One
 * mutex guards the recorded lists, the popup targets and the cells, and the getters return copies,
 * so a test can read while another thread ticks. A popup table has to be registered through poptg
 * before popfl can fill it.
 */
#pragma once
// LeastDsif: a display interface for the shell's tests: the engine link, a
// boot that runs stages (command 144) one per tick (all while bool 22 says
// so) and moves to the page bool 41 names, the host callback, popup menus
// and glyph cells sized from the skin and filled by the test, and the
// host-side requests recorded.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CorePmtb.h"
#include "engine/plugin/PctxMake.h"
#include "engine/runtime/CoreLock.h"

class LeastDsif : public DsifFace {
 public:
  // Step: one recorded program step.
  struct Step {
    int32_t value = 0;
    int32_t kind = 0;
  };
  static constexpr int32_t kBoot = 21;
  static constexpr int32_t kProgram = 0;
  static constexpr int32_t kSecond = 18;
  static constexpr int32_t kError = 22;
  // Unlike the four values above, this is no state: it is the code passed to the host callback
  // when the boot ends.
  static constexpr int32_t kBooted = 2;

  explicit LeastDsif(const DsifArgs& a)
      : link_(new CoreEnln(a.engine, false)), callback_(a.callback), context_(a.context), active_(a.active ? 1 : 0),
        follow_(a.follow ? 1 : 0) {
    // nxtsq appends only while there is spare capacity, so this reserve is what gives it room.
    steps_.reserve(64);
    // Without a skin both vectors stay empty: popn answers 0, putcl and popfl ignore every index,
    // and mkgrd leaves an empty grid.
    if (a.skin.valid()) {
      popups_.resize(static_cast<std::size_t>(a.skin->popups()));
      screen_.assign(static_cast<std::size_t>(a.skin->cells()), -1.0);
    }
  }
  static CoreHndl<DsifFace> make(const DsifArgs& a) { return CoreHndl<DsifFace>(new LeastDsif(a)); }

  bool callb(int32_t code) override {
    if (context_ == 0 || callback_ == nullptr || *callback_ == nullptr) return false;
    // Either flag is enough to let the call through; with both clear the host is not called and
    // the answer is false.
    if (active_ == 0 && attached_.load() == 0) return false;
    return (*callback_)(context_, code);
  }
  void attach(bool on) override { attached_.store(on ? 1 : 0); }
  void setactive(bool on) { active_ = on ? 1 : 0; }

  void update(bool editorOpen, bool contextFlag) override {
    {
      // The lock ends with this block, so the host callback below runs without it and may call the
      // recording methods.
      std::lock_guard<std::mutex> g(m_);
      ticks_.emplace_back(editorOpen, contextFlag);
    }
    // Leaving the boot state is final, so the stages and the booted callback cannot run again
    // after success or an error.
    if (state_.load() != kBoot) return;
    CoreEnln& e = *link_;
    for (;;) {
      // Setting this flag runs a stage, and the reads below ask how it went, so the order matters.
      e.setbb(prcscode::bln::kBootStage, false, nullptr);
      const bool done = e.getbb(prcscode::bln::kBootFlag2, nullptr);
      const bool ok = e.getbb(prcscode::bln::kLastBoot, nullptr);
      if (ok && done) {
        // The page is stored before ready is raised, and the callback comes last, so whoever sees
        // ready or gets the callback finds the final page.
        state_.store(e.getbb(prcscode::bln::kMode, nullptr) ? kProgram : kSecond);
        ready_.store(true);
        callb(kBooted);
        return;
      }
      if (!ok) {
        // Ready stays false here, which tells a failed boot from a finished one.
        state_.store(kError);
        return;
      }
      // Good but unfinished: without the flag, the next stage waits for the next tick; with it,
      // the loop goes on at once.
      if (!e.getbb(prcscode::bln::kFastBootShown, nullptr)) return;
    }
  }
  bool ready() const override { return ready_.load(); }
  int32_t state() override { return state_.load(); }
  CoreSema& lock() override { return lock_; }
  const CoreHndl<CoreEnln>& link() const override { return link_; }
  bool follow() const override { return follow_ != 0; }
  void scrst() override { resets_.fetch_add(1); }
  int32_t resets() const { return resets_.load(); }

  void nxtst(int32_t value, int32_t kind) override {
    std::lock_guard<std::mutex> g(m_);
    steps_.push_back(Step{value, kind});
  }
  void dynrl(const CoreStrg& what) override {
    std::lock_guard<std::mutex> g(m_);
    reloads_.push_back(what);
  }
  // nxtsq: recorded like nxtst (into room reserved at construction).
  void nxtsq(int32_t value, int32_t kind) override {
    std::lock_guard<std::mutex> g(m_);
    // When the room is used up the step is dropped instead of growing the vector, so this path
    // does not reallocate it.
    if (steps_.size() < steps_.capacity()) steps_.push_back(Step{value, kind});
  }
  bool drainq() override { return false; }
  // ldslt: recorded; true.
  bool ldslt(CoreStrg text, int32_t slot) override {
    std::lock_guard<std::mutex> g(m_);
    slots_.emplace_back(std::move(text), slot);
    return true;
  }
  std::vector<std::pair<CoreStrg, int32_t>> slots() {
    std::lock_guard<std::mutex> g(m_);
    return slots_;
  }
  std::vector<Step> steps() {
    std::lock_guard<std::mutex> g(m_);
    return steps_;
  }
  std::vector<CoreStrg> reloads() {
    std::lock_guard<std::mutex> g(m_);
    return reloads_;
  }
  std::vector<std::pair<bool, bool>> ticks() {
    std::lock_guard<std::mutex> g(m_);
    return ticks_;
  }

  // The grid: one area of one row holding every cell.
  void mkgrd(CoreDgrd& grid) override {
    std::lock_guard<std::mutex> g(m_);
    grid.clear();
    grid.slots = 0;
    grid.areas = 0;
    grid.rows.fill(0);
    grid.cols.fill(0);
    if (screen_.empty()) return;
    const auto n = static_cast<int32_t>(screen_.size());
    grid.areas = 1;
    grid.rows[0] = 1;
    grid.cols[0] = n;
    grid.first[0].assign(1, 0);
    // The values start at -1, not at the current cells; mtrdt copies those in. With 12 cells the
    // grid gets 1 row, 12 columns and 12 slots.
    grid.values.assign(screen_.size(), -1.0);
    grid.slots = n;
  }
  void mtrdt(CoreDgrd& grid) override {
    std::lock_guard<std::mutex> g(m_);
    // The smallest of the three sizes bounds the copy. A negative slot count is raised to 0 first,
    // since the cast would turn it into a huge size.
    const std::size_t n =
        std::min({screen_.size(), grid.values.size(), static_cast<std::size_t>(std::max(grid.slots, 0))});
    if (n > 0) std::memcpy(grid.values.data(), screen_.data(), n * sizeof(double));
  }
  void putcl(int32_t i, double v) {
    std::lock_guard<std::mutex> g(m_);
    if (i >= 0 && static_cast<std::size_t>(i) < screen_.size()) screen_[static_cast<std::size_t>(i)] = v;
  }

  int32_t popn() override {
    std::lock_guard<std::mutex> g(m_);
    return static_cast<int32_t>(popups_.size());
  }
  void poptg(int32_t i, CorePmtb* table, CoreSema* lock) override {
    std::lock_guard<std::mutex> g(m_);
    if (i < 0 || static_cast<std::size_t>(i) >= popups_.size()) return;
    // Both pointers are borrowed and used by later popfl calls, so they must outlive those;
    // registering again replaces the pair.
    popups_[static_cast<std::size_t>(i)] = Target{table, lock};
  }
  // popfl: fills popup menu i: the item count and a new item array.
  bool popfl(int32_t i, const std::vector<CorePopi>& items) {
    std::lock_guard<std::mutex> g(m_);
    if (i < 0 || static_cast<std::size_t>(i) >= popups_.size()) return false;
    const Target& p = popups_[static_cast<std::size_t>(i)];
    if (p.table == nullptr) return false;
    CorePopi* made = items.empty() ? nullptr : new CorePopi[items.size()];
    if (made != nullptr) std::copy(items.begin(), items.end(), made);
    // The new array is built before this lock is taken, and the swap happens under it, so a reader
    // holding the same lock never sees a freed array or a count that does not match.
    CoreLock l(p.lock);
    // A table with a nonzero count must hold an array made with new[], as it is freed here; the
    // new one then belongs to the table.
    if (p.table->count != 0) delete[] p.table->items;
    p.table->items = made;
    p.table->count = static_cast<int32_t>(items.size());
    return true;
  }
  CoreStrg mnutx(int32_t, int32_t) override { return CoreStrg(""); }

 private:
  struct Target {
    CorePmtb* table = nullptr;
    CoreSema* lock = nullptr;
  };
  CoreHndl<CoreEnln> link_;
  CapiCall* callback_;
  // A pointer to the callback slot, read anew on each call, so a callback stored there later is
  // still found.
  int64_t context_;
  uint8_t active_;
  uint8_t follow_;
  std::atomic<uint8_t> attached_{0};
  std::atomic<bool> ready_{false};
  std::atomic<int32_t> state_{kBoot};
  std::atomic<int32_t> resets_{0};
  std::vector<Target> popups_;
  std::vector<double> screen_;
  std::vector<Step> steps_;
  std::vector<CoreStrg> reloads_;
  std::vector<std::pair<CoreStrg, int32_t>> slots_;
  std::vector<std::pair<bool, bool>> ticks_;
  std::mutex m_;
  CoreSema lock_;
};

// leastof: the test display behind a context's display handle.
inline LeastDsif& leastof(const CoreHndl<DsifFace>& d) { return *static_cast<LeastDsif*>(d.get()); }
