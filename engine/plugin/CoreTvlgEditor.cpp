// The effect's editor message values: sizes, reads and writes of the
// numbered messages the editor, the controller and the display interface
// exchange, host automation and the sample rate.
#include <cstring>

#include "engine/plugin/CorePctx.h"
#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CoreTvlg.h"
#include "engine/plugin/CoreTvlgInside.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"

namespace {

constexpr int32_t kParam = CorePmsg::kParam;      // parameter records 100000..100127
constexpr int32_t kParams = CorePmsg::kParams;
constexpr int32_t kKey = CorePmsg::kEvent;        // 48-byte key or text event (set only)
constexpr int32_t kMouse = CorePmsg::kMouse;      // 12 bytes
constexpr int32_t kCtrl = CorePmsg::kState;       // controller block
constexpr int32_t kBusy = CorePmsg::kBusy;        // controller busy count (set only)
constexpr int32_t kCells = CorePmsg::kMeters;     // display cells (get); control 104 (set)
constexpr int32_t kDflag = CorePmsg::kFlag;       // display flag
constexpr int32_t kIdle6 = CorePmsg::kNote;       // accepted, nothing done (set only)
constexpr int32_t kIxreq = CorePmsg::kPair;       // index-value request (set only)
constexpr int32_t kIdle8 = CorePmsg::kLoaded;     // accepted, nothing done (set only)
constexpr int32_t kHead = CorePmsg::kMenuHead;    // popup heads
constexpr int32_t kItems = CorePmsg::kMenuItems;  // popup items
constexpr int32_t kChoose = CorePmsg::kMenuText;  // chosen popup item (set only)
constexpr int32_t kParamSize = CorePmsg::kParamSize;
constexpr int32_t kHeadSize = CorePmsg::kHeadSize;
constexpr int32_t kItemSize = CorePmsg::kItemSize;

bool within(int32_t id, int32_t base, int32_t n) { return id >= base && id - base < n; }

double f64(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

int32_t CoreTvlg::msgsize(int32_t id, bool open) const {
  switch (id) {
    case kKey: return 48;
    case kMouse: return 12;
    case kCtrl: return static_cast<int32_t>(sizeof ctrlblk_);
    case kBusy:
    case kDflag:
    case kIdle6:
    case kIdle8: return 1;
    case kCells: return open ? grid_.slots * 8 : 0;
    case kIxreq: return 8;
    case kChoose: return kItemSize;
    default: break;
  }
  const int32_t pops = open ? popn_ : 0;
  if (within(id, kParam, kParams)) return kParamSize;
  if (within(id, kHead, pops)) return kHeadSize;
  if (within(id, kItems, pops)) return popm_[static_cast<std::size_t>(id - kItems)].count * kItemSize;
  return -1;
}

int32_t CoreTvlg::getmz(int32_t id, int32_t flag, int32_t, int32_t* size, uint8_t* scratch) {
  if (flag != 0) return kRefused;
  // The cells and popup records exist only while open; a closed effect
  // has none, which is what close leaves behind anyway.
  Inside in_(*this);
  const bool open = in_.ok;
  int32_t n = -1;
  {
    CoreLock g(vallock_);
    n = msgsize(id, open);
  }
  if (n < 0) return kRefused;
  if (size != nullptr) *size = n;
  if (scratch != nullptr) *scratch = 0;
  return kDone;
}

void CoreTvlg::getprm(int32_t n, uint8_t* rec) {
  CoreCidx ix{n, -1};
  std::memset(rec, 0, kParamSize);
  rec[0] = link_->getbb(prcscode::bln::kCtlAltSlot, &ix) ? 1 : 0;
  const double v = link_->getbd(prcscode::dbl::kCtlShared, &ix);
  std::memcpy(rec + 8, &v, sizeof v);
}

int32_t CoreTvlg::setprm(int32_t n, const uint8_t* rec) {
  CoreCidx ix{n, -1};
  if (rec[2] != 0) link_->setbd(prcscode::dbl::kCtlShared, f64(rec + 8), &ix);
  if (rec[1] != 0) link_->setbl(prcscode::i32::kTouchedControl, n, nullptr);
  if (rec[16] != 0) {
    CoreCidx hx{n, -1};
    link_->setbd(prcscode::dbl::kCtlNorm, f64(rec + 24), &hx);
  }
  return kDone;
}

int32_t CoreTvlg::getmv(int32_t id, int32_t flag, int32_t, void* out, int32_t cap) {
  if (flag != 0) return kRefused;
  Inside in_(*this);
  if (!in_.ok) return kDisabled;
  if (out == nullptr) return kRefused;
  auto* o = static_cast<uint8_t*>(out);
  try {
    CoreLock g(vallock_);
    // The value's size now, under the lock it is copied under: the cells
    // and a menu's items may have changed since the caller asked.
    const int32_t need = msgsize(id, true);
    if (need < 0 || need > cap) return kRefused;
    switch (id) {
      case kMouse: std::memcpy(o, mouse_, sizeof mouse_); return kDone;
      case kCtrl: std::memcpy(o, ctrlblk_, sizeof ctrlblk_); return kDone;
      case kCells:
        // The cells are refreshed from the display before they are read.
        if (pctx_.valid() && pctx_->dsif().valid()) pctx_->dsif()->mtrdt(grid_);
        if (grid_.slots * 8 > cap) return kRefused;
        if (grid_.slots > 0 && grid_.values.size() >= static_cast<std::size_t>(grid_.slots))
          std::memcpy(o, grid_.values.data(), static_cast<std::size_t>(grid_.slots) * sizeof(double));
        return kDone;
      case kDflag: *o = dflag_; return kDone;
      // Set-only ids: nothing to read, and their announced sizes are
      // smaller than a parameter record.
      case kKey:
      case kBusy:
      case kIdle6:
      case kIxreq:
      case kIdle8: return kRefused;
      default: break;
    }
    if (within(id, kHead, popn_)) {
      std::memcpy(o, popm_[static_cast<std::size_t>(id - kHead)].head, kHeadSize);
      return kDone;
    }
    if (within(id, kParam, kParams)) {
      getprm(id - kParam, o);
      return kDone;
    }
    if (within(id, kItems, popn_)) {
      const CorePmtb& p = popm_[static_cast<std::size_t>(id - kItems)];
      if (p.count > 0) std::memcpy(o, p.items, static_cast<std::size_t>(p.count) * kItemSize);
      return kDone;
    }
  } catch (...) {
    fault("getmv");
  }
  return kRefused;
}

int32_t CoreTvlg::setms(int32_t id, int32_t flag, int32_t reserved, const void* data, int32_t size) {
  if (id == kIxreq) return setmv(id, flag, reserved, data, size);
  return CorePpwr::setms(id, flag, reserved, data, size);
}

int32_t CoreTvlg::setmv(int32_t id, int32_t flag, int32_t, const void* data, int32_t size) {
  Inside in_(*this);
  if (!in_.ok) return kDisabled;
  if (flag != 0) return kRefused;
  // The record size of a set: a payload of another size is refused whole.
  // The fixed ids lie inside the parameter range and come first; 100104
  // is set as the record of control 104.
  const bool fixed = id >= kKey && id <= kIdle8 && id != kCells;
  int32_t want = -1;
  if (fixed) {
    if (getmz(id, 0, 0, &want, nullptr) != kDone) return kRefused;
  } else if (within(id, kParam, kParams)) {
    want = kParamSize;  // 100104 included: control 104
  } else if (within(id, kHead, popn_)) {
    want = kHeadSize;
  } else if (within(id, kChoose, popn_)) {
    want = kItemSize;
  } else if (getmz(id, 0, 0, &want, nullptr) != kDone) {
    return kRefused;
  }
  if (size != want || data == nullptr) return kRefused;
  const auto* d = static_cast<const uint8_t*>(data);
  try {
    switch (id) {
      case kKey: {
        EvtqRec r;
        std::memcpy(&r, d, sizeof r);
        if (queue_.valid()) queue_->push(r);
        return kDone;
      }
      case kMouse: {
        CoreLock g(vallock_);
        std::memcpy(mouse_, d, sizeof mouse_);
        return kDone;
      }
      case kCtrl: {
        CoreLock g(vallock_);
        std::memcpy(ctrlblk_, d, sizeof ctrlblk_);
        return kDone;
      }
      case kBusy:
        if (ctrl_.valid()) {
          if (d[0] != 0)
            ctrl_->busyinc();
          else
            ctrl_->busydec();
        }
        return kDone;
      case kDflag: {
        CoreLock g(vallock_);
        dflag_ = d[0];
        return kDone;
      }
      case kIdle6:
      case kIdle8: return kDone;
      case kIxreq: {
        int16_t index;
        int32_t value;
        {
          CoreLock g(vallock_);
          std::memcpy(ixreq_, d, sizeof ixreq_);
          std::memcpy(&index, ixreq_, sizeof index);
          std::memcpy(&value, ixreq_ + 4, sizeof value);
        }
        if (ctrl_.valid() && link_.valid()) {
          CoreLock c(ctrl_->lock());
          CoreCidx ix{index, -1};
          link_->setbi(prcscode::int_::kStep, value, &ix);
        }
        return kDone;
      }
      default: break;
    }
    if (within(id, kParam, kParams)) return setprm(id - kParam, d);
    if (within(id, kHead, popn_)) {
      CoreLock g(vallock_);
      std::memcpy(popm_[static_cast<std::size_t>(id - kHead)].head, d, kHeadSize);
      return kDone;
    }
    if (within(id, kChoose, popn_)) {
      const int32_t n = id - kChoose;
      CoreStrg text;
      {
        CoreLock g(vallock_);
        CorePmtb& p = popm_[static_cast<std::size_t>(n)];
        if (p.count <= 0 || p.items == nullptr) return kRefused;
        std::memcpy(&p.items[0], d, kItemSize);
        // The text is read within its 128 bytes whatever the payload held.
        p.items[0].text[sizeof p.items[0].text - 1] = '\0';
        text = CoreStrg(p.items[0].text);
      }
      if (ctrl_.valid()) (void)ctrl_->chunkset(text, static_cast<uint32_t>(n));
      return kDone;
    }
  } catch (...) {
    fault("setmv");
  }
  return kRefused;
}

void CoreTvlg::autom(int32_t slot, float value) { setParameterAutomated(slot, value); }

void CoreTvlg::gestr(int32_t slot, bool begin) {
  if (begin)
    beginEdit(slot);
  else
    endEdit(slot);
}

double CoreTvlg::getsr() { return static_cast<double>(sampleRate()); }
