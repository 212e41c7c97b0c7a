// CoreCtrl's editor work: the scope-feed registration made once at
// construction, and in each pass in which the display ran while an editor
// is open: the editor data block (message 100102), the scope-feed drains,
// the button lamps and the pending slot loads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreCtrl.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/plugin/CoreRfbk.h"
#include "engine/runtime/CoreLock.h"

namespace {

constexpr int16_t kAll = -1;
constexpr int32_t kBlockMessage = 100102;

// Offsets of the editor data block.
using blk = CoreRfbk;

// Copies the bytes of v, so the offset needs no alignment. Callers spell out T because it fixes
// how many bytes are written: put<int16_t> stores two bytes whatever type the getter returned.
template <class T>
void put(uint8_t* block, int32_t at, T v) {
  std::memcpy(block + at, &v, sizeof v);
}

}  // namespace

// Fills block_ step by step, lets lamps() add its part, and only then hands the block to the
// message interface, so a value written later would miss this pass. slots() and follow() come last
// and run even when there is no message interface.
void CoreCtrl::edwork() {
  CoreEnln& l = *link_;
  CoreEngn* e = engine();
  if (e == nullptr || !link_.valid()) return;
  // The loop's one address record: the calls below that name no index
  // leave it as earlier steps wrote it.
  CoreCidx ix{-1, -1};

  // Flags and the four meter doubles.
  put<int16_t>(block_, blk::kColour, l.getbh(prcscode::i16::kFontColour, nullptr));
  block_[blk::kFlags] = l.getbb(prcscode::bln::kTouchCopy, nullptr) ? 1 : 0;
  block_[blk::kFlags + 1] = l.getbb(prcscode::bln::kBypass, nullptr) ? 1 : 0;
  const bool slave = l.getbb(prcscode::bln::kSlave, nullptr);
  // The slave flag picks the second code both here and for the four meters below, so refresh flag
  // and meter values always belong to the same set.
  block_[blk::kFlags + 2] =
      l.getbb(slave ? prcscode::bln::kMeterRefresh2 : prcscode::bln::kMeterRefresh, nullptr) ? 1 : 0;
  block_[blk::kFlags + 3] = e->getbb(prcscode::bln::kOutputMute, &ix, kAll) ? 1 : 0;
  for (int32_t k = 0; k < 4; ++k) {
    ix.index = k;
    put<double>(block_, blk::kMeters + 8 * k,
                l.getbd(slave ? prcscode::dbl::kMeter2 : prcscode::dbl::kMeter, &ix));
  }

  {
    // Held from the array reads until the values are copied out. The loop does not check sizes, so
    // each of the three arrays must hold at least kHostSlots entries.
    CoreLock g(blocklock_);
    e->getad(prcscode::dbl::kCtlDisplay, &ctldisplays_, l.sel());
    e->getad(prcscode::dbl::kCtlNorm, &ctlnorms_, l.sel());
    e->getah(prcscode::i16::kParamCell, &paramcells_, l.sel());
    for (int32_t i = 0; i < kHostSlots; ++i) {
      put<float>(block_, blk::kNorm + 4 * i, static_cast<float>(ctlnorms_.vals[static_cast<std::size_t>(i)]));
      put<double>(block_, blk::kDisplay + 8 * i, ctldisplays_.vals[static_cast<std::size_t>(i)]);
      // Only the low byte is kept: 300 is stored as 44, and -1 as 255.
      block_[blk::kCells + i] = static_cast<uint8_t>(paramcells_.vals[static_cast<std::size_t>(i)] & 0xFF);
    }
    if (layout_) {
      for (int32_t j = 0; j < kBitmaps; ++j) {
        const CoreSkbi& b = *layout_->bitmaps.at(j);
        // A skipped bitmap leaves its bytes in the block as they were; nothing here clears them.
        if (b.on == 0) continue;
        CoreCidx at{b.mix, b.routing};
        put<double>(block_, blk::kBitmapVal + 8 * j, l.getbd(prcscode::dbl::kCtlNormFirst2, &at));
        if (b.mixon != 0) {
          CoreCidx en{b.enablemix, b.enablerouting};
          // The control counts from 1: value 3 marks bitmap 2 alone, and value 0 marks none
          // because -1 equals no j.
          block_[blk::kBitmapOn + j] = l.getbi(prcscode::int_::kCtlTable2, &en) - 1 == j ? 1 : 0;
        }
      }
    }
    if (layout_ && layout_->addonon != 0) {
      for (int32_t m = 0; m < kAddons; ++m) {
        const CoreSkly::Addon& a = layout_->addons[m];
        if (a.mixon == 0) continue;
        CoreCidx en{a.mix, a.routing};
        block_[blk::kAddons + m] = l.getbi(prcscode::int_::kCtlTable1, &en) - 1 == m ? 1 : 0;
      }
    }
  }
  {
    CoreLock g(blocklock_);
    e->getah(prcscode::i16::kLed, &leds_, l.sel());
    for (int32_t i = 0; i < 8; ++i) put<int16_t>(block_, blk::kLeds + 2 * i, leds_.vals[static_cast<std::size_t>(i)]);
  }
  put<int32_t>(block_, blk::kSlot, e->getbi(prcscode::int_::kSlot, nullptr, kAll));

  // Both lock scopes above have ended by now; lamps() takes blocklock_ itself.
  drains();
  lamps();

  // The auxiliary values: (16-bit 274) + 4 of them, read again before each,
  // at most the block's 36.
  for (int32_t k = 0; k < kAuxValues && k < l.getbh(prcscode::i16::kAuxCount, nullptr) + 4; ++k) {
    ix.index = k;
    put<double>(block_, blk::kAux + 8 * k, l.getbd(prcscode::dbl::kLevel, &ix));
  }

  if (CorePpwr* m = effect_->msgs()) {
    m->setmv(kBlockMessage, 0, 0, block_, kBlock);
    m->notfy(kBlockMessage);
  }
  slots();
  follow();
}

// Levels the counters of each group first, then drains the rings, then the XY inputs, so a
// correction is written before the rings it concerns are read. When only EQ scopes are on it
// returns at once, since their feeds share the engine's buffers and need no copying.
void CoreCtrl::drains() {
  CoreEngn* e = engine();
  const bool any = scopes_.valid() && (scopes_->evfon != 0 || scopes_->xyon != 0 || scopes_->meteron != 0);
  if (!any || e == nullptr) return;
  // Groups whose counters drifted apart by more than their threshold are
  // brought to the furthest.
  for (const Group& gr : groups_) {
    if (gr.threshold <= 0 || gr.rings.empty()) continue;
    int32_t lo = 0, hi = 0;
    // The first ring sets both lo and hi; otherwise their initial 0 would count as a counter
    // value.
    bool seen = false;
    for (int32_t p : gr.rings) {
      const Ring& r = rings_[static_cast<std::size_t>(p)];
      CoreCidx at{r.index, r.sub};
      const int32_t v = e->getbi(prcscode::int_::kEvfCounter, &at, kAll);
      lo = seen ? std::min(lo, v) : v;
      hi = seen ? std::max(hi, v) : v;
      seen = true;
    }
    // The subtraction is done in 64 bits so that counters far apart cannot overflow. Counters
    // 1000, 1040 and 1100 differ by 100: a threshold of 64 sets all three to 1100, a threshold of
    // 100 leaves them alone.
    if (static_cast<int64_t>(hi) - lo <= gr.threshold) continue;
    for (int32_t p : gr.rings) {
      const Ring& r = rings_[static_cast<std::size_t>(p)];
      CoreCidx at{r.index, r.sub};
      e->setbi(prcscode::int_::kEvfFeed, hi, &at, kAll);
    }
  }
  for (Ring& r : rings_) {
    CoreCidx at{r.index, r.sub};
    // The clamp turns a negative count into 0 and bounds the work for one ring in one pass.
    const int32_t k = std::clamp(e->getbi(prcscode::int_::kScopeDrain, &at, kAll), 0, kDrainMax);
    r.taken += k;
    CoreVfif* ring = r.feed.valid() && r.feed->ring.valid() ? r.feed->ring.get() : nullptr;
    for (int32_t i = 0; i < k; ++i) {
      // The value is fetched even when the feed has no ring; it is then dropped, though r.taken
      // has counted it.
      const double v = e->getbd(prcscode::dbl::kScopeNext, &at, kAll);
      if (ring != nullptr) ring->push_(v);
    }
  }
  if (scopes_->xyon == 0) return;
  for (Xy& x : xys_) {
    CoreCidx at{x.index, x.sub};
    const int32_t b = e->getbi(prcscode::int_::kXyFirst, &at, kAll);
    // A negative first position skips the input before its count is asked for.
    if (b < 0) continue;
    const int32_t k = std::clamp(e->getbi(prcscode::int_::kXyTake, &at, kAll), 0, kXyMax);
    // The buffer only grows, so allocation stops once it has held the largest count, at most
    // kXyMax.
    if (static_cast<int32_t>(xyvals_.size()) < k) xyvals_.resize(static_cast<std::size_t>(k));
    for (int32_t i = 0; i < k; ++i) xyvals_[static_cast<std::size_t>(i)] = e->getbd(prcscode::dbl::kXyNext, &at, kAll);
    if (x.feed.valid() && x.feed->producer.valid()) x.feed->producer->write(b, xyvals_.data(), k);
  }
}

// Decides each lamp in passes whose order matters, because a later pass overwrites an earlier one:
// the "not this slot" test, then the slot or bit comparison, then preset membership, and last the
// slope test. The req arrays carry the undecided buttons from one pass to the next.
void CoreCtrl::lamps() {
  CoreEngn* e = engine();
  if (e == nullptr || !buttons_.valid()) return;
  const CoreSqtb& t = *buttons_;
  // n bounds every loop below, so the button table and the other arrays must have at least as many
  // entries as instslots_.
  const int32_t n = static_cast<int32_t>(instslots_.count);
  CoreLock g(blocklock_);
  // The passes below test these marks themselves, so a mark left from the previous call would
  // recompute a lamp that seqnot has already settled.
  std::fill(presetmembers_.req.begin(), presetmembers_.req.end(), uint8_t{0});
  std::fill(keyindexbuilt_.req.begin(), keyindexbuilt_.req.end(), uint8_t{0});
  e->getai(prcscode::int_::kGuiRefresh, &guirefresh_, kAll);
  e->getai(prcscode::int_::kSlot, &instslots_, kAll);
  uint8_t* lamp = block_ + blk::kLamps;
  for (int32_t i = 0; i < n; ++i) {
    const CoreSqen& b = *t.items.at(i);
    const int32_t v = instslots_.vals[static_cast<std::size_t>(i)];
    put<int32_t>(block_, blk::kRefresh, guirefresh_.vals[static_cast<std::size_t>(i)]);
    if (b.seqnot >= 0) {
      lamp[i] = v != b.seqnot ? 1 : 0;
    } else {
      keyindexbuilt_.req[static_cast<std::size_t>(i)] = 1;
    }
  }
  e->getab(prcscode::bln::kKeyIndexBuilt, &keyindexbuilt_, kAll);
  for (int32_t i = 0; i < n; ++i) {
    if (keyindexbuilt_.req[static_cast<std::size_t>(i)] == 0) continue;
    const CoreSqen& b = *t.items.at(i);
    const int32_t v = instslots_.vals[static_cast<std::size_t>(i)];
    if (t.mapgroup != 0 && keyindexbuilt_.vals[static_cast<std::size_t>(i)]) {
      // Only marks the button; its lamp is written after the membership array has been read.
      presetmembers_.req[static_cast<std::size_t>(i)] = 1;
    } else if (b.shift < 0) {
      lamp[i] = v == b.sequence ? 1 : 0;
    } else if (b.shift > 31) {
      // A shift beyond the word lights nothing.
      lamp[i] = 0;
    } else {
      // Compares one bit of the slot number. For v = 0x10005 the low 16 bits give w = 5; with
      // postoffset 1, d is 4, and shift 2 picks bit 1. The lamp lights if sequence + preoffset is
      // odd. The unsigned subtraction wraps, so a negative difference is well defined.
      const int32_t w = static_cast<int16_t>(v & 0xFFFF);
      const uint32_t d = static_cast<uint32_t>(w) - static_cast<uint32_t>(static_cast<int32_t>(b.postoffset));
      const uint32_t bit = (d >> b.shift) & 1u;
      const uint32_t want = static_cast<uint32_t>(b.sequence + b.preoffset) & 1u;
      lamp[i] = bit == want ? 1 : 0;
    }
  }
  e->getab(prcscode::bln::kPresetMember, &presetmembers_, kAll);
  for (int32_t i = 0; i < n; ++i)
    if (presetmembers_.req[static_cast<std::size_t>(i)] != 0)
      lamp[i] = presetmembers_.vals[static_cast<std::size_t>(i)] ? 1 : 0;
  // Replaces whatever the passes above decided for a button with a slopemix. The comparison is
  // strict: slope 0.5 with precision 0.01 lights at 0.505, while precision 0 never lights.
  for (int32_t i = 0; i < n; ++i) {
    const CoreSqen& b = *t.items.at(i);
    if (b.slopemix < 0) continue;
    CoreCidx at{i, b.slopemix};
    lamp[i] = std::fabs(e->getbd(prcscode::dbl::kCtlSlope, &at, kAll) - b.slope) < b.precision ? 1 : 0;
  }
}

void CoreCtrl::slots() {
  // Pending slot loads start once the display allows slot loading.
  if (!dsif_.valid()) return;
  // Latched: once the display has reported ready it is not asked again.
  if (!readyk_) readyk_ = dsif_->ready();
  if (!readyk_) return;
  CoreEngn* e = engine();
  if (e != nullptr && e->getbb(prcscode::bln::kReapplySetups, nullptr, kAll)) dsif_->ldpnd(false, reopenload_ != 0);
  if (slotload()) {
    CoreHndl<CoreChnk> ch = chunk();
    int16_t s = 0;
    int32_t g = 0;
    const int16_t r = ch.valid() ? ch->savst(&s, &g) : int16_t{0};
    if (r != 0 && s != 0) {
      // The request packs two numbers. With g negative, 52 gives slot 5 and digit 2, and 3 gives
      // slot 1 and digit 3 because its tens part is 0. A g of 0 or more is the slot itself.
      const int32_t q = r / 10;
      const int32_t t = r % 10;
      const int32_t slot = g >= 0 ? g : q != 0 ? q : 1;
      // The store before the slot, stepping forward when the request's last
      // digit matches its state; outside the stores the name is empty.
      const CoreStrg name = dsif_->findn(slot - 1, s == t);
      // The name "0" means there is nothing to load.
      if (std::strcmp(name.text(), "0") != 0) (void)dsif_->ldslt(name, slot);
    }
  }
  // Runs once per controller, in the first pass that finds the display ready, and after any slot
  // request handled above.
  if (!reopen_) {
    dsif_->ldpnd(true, false);
    reopen_ = true;
  }
}

// Returns the ring's position rather than a pointer, because rings_ may move its elements as it
// grows; the groups store these positions.
int32_t CoreCtrl::addring(const CoreStrg& key, int32_t capacity, int32_t sub, int32_t index) {
  CoreHndl<CorePool> pool = ctx_.valid() ? ctx_->pool() : CoreHndl<CorePool>();
  Ring r;
  r.feed = fdregv(*feeds_, pool, key, std::clamp(capacity, 0, kRingMax));
  r.sub = sub;
  r.index = index;
  rings_.push_back(std::move(r));
  return static_cast<int32_t>(rings_.size()) - 1;
}

// Builds the lists that drains() walks: rings_, groups_ and xys_, with the EQ feeds kept in
// bound_. It only appends, so a second call would enter each ring again and its values would be
// split between the copies.
void CoreCtrl::feedreg() {
  if (!scopes_.valid() || !feeds_.valid()) return;
  CoreSksc& s = *scopes_;
  if (s.evfon != 0) {
    for (uint32_t r = 0; r < CoreSksc::kEvf; ++r) {
      const CoreSkev& row = s.evf.at(r);
      if (row.on == 0) continue;
      for (uint32_t j = 0; j < CoreSkev::kLines; ++j) {
        const CoreSkel& it = s.evf.at(r).lines.at(j);
        if (it.on == 0) continue;
        // The first argument of feedkey differs for each kind of feed (0 to 4 in this method),
        // which keeps equal row and routing numbers of different kinds apart.
        const int32_t p = addring(feedkey(0, static_cast<int32_t>(r), it.routing, it.evf), row.workbuffer,
                                  it.routing, it.evf);
        // A ring without a group number is still drained; it just takes no part in the levelling.
        if (it.groupsync <= 0) continue;
        // groups_ stays sorted by number: the search finds either the group or the place where
        // inserting it keeps the order.
        auto g = std::lower_bound(groups_.begin(), groups_.end(), it.groupsync,
                                  [](const Group& a, int32_t n) { return a.number < n; });
        if (g == groups_.end() || g->number != it.groupsync) {
          Group ng;
          ng.number = it.groupsync;
          // The row that first names a group sets its threshold; later rows that join it do not
          // change it.
          ng.threshold = row.stamprepair;
          g = groups_.insert(g, std::move(ng));
        }
        g->rings.push_back(p);
      }
    }
  }
  if (s.xyon != 0) {
    for (uint32_t r = 0; r < CoreSksc::kXy; ++r) {
      const CoreSkxy& row = s.xy.at(r);
      if (row.on == 0) continue;
      for (uint32_t j = 0; j < CoreSkxy::kInputs; ++j) {
        const CoreSkxe& it = s.xy.at(r).inputs.at(j);
        if (it.on == 0) continue;
        CoreHndl<CorePool> pool = ctx_->pool();
        Xy x;
        x.feed = fdregx(*feeds_, pool, feedkey(1, static_cast<int32_t>(r), it.routing, it.external));
        x.sub = it.routing;
        x.index = it.external;
        xys_.push_back(std::move(x));
        // An XY input can also bring a ring of its own. It is drained like the others but joins no
        // group.
        if (it.evfon != 0)
          addring(feedkey(2, static_cast<int32_t>(r), it.evfrouting, it.evf), 0, it.evfrouting, it.evf);
      }
    }
  }
  // EQ scopes show an instance program's own XY-scope buffer: its item names
  // the instance (routing) and the buffer (external). The feed shares the
  // buffer; an item whose instance or buffer does not exist is left out.
  CoreEngn* e = engine();
  if (s.eqon != 0 && e != nullptr) {
    for (uint32_t r = 0; r < CoreSksc::kEq; ++r) {
      CoreSkeq& row = s.eq.at(r);
      if (row.on == 0) continue;
      for (uint32_t j = 0; j < CoreSkeq::kInputs; ++j) {
        const CoreSkqe& it = row.inputs.at(j);
        // The range is checked before the narrowing cast below, which would otherwise turn 65537
        // into 1 and select a different buffer.
        if (it.on == 0 || it.external < INT16_MIN || it.external > INT16_MAX) continue;
        CoreHndl<CoreXy_b> buf = e->xybuf(it.routing, static_cast<int16_t>(it.external));
        if (!buf.valid()) continue;
        bound_.push_back(fdrega(*feeds_, buf, feedkey(3, static_cast<int32_t>(r), it.routing, it.external)));
      }
    }
  }
  if (s.meteron != 0) {
    for (uint32_t r = 0; r < CoreSksc::kMeter; ++r) {
      const CoreSkms& row = s.meter.at(r);
      if (row.on == 0) continue;
      for (uint32_t j = 0; j < CoreSkms::kChannels; ++j) {
        const CoreSkmc& it = s.meter.at(r).channels.at(j);
        if (it.on == 0) continue;
        // The capacity comes from the channel here, whereas the lines above take it from their
        // row.
        addring(feedkey(4, static_cast<int32_t>(r), it.routing, it.evf), it.workbuffer, it.routing, it.evf);
      }
    }
  }
}
