// CoreEdit's refresh from the engine: the refresh block brought into every
// control, lamp, meter, indicator, set-up button, add-on zone and the busy
// indicator (rfctl and its parts), and the set-up lamps re-skinned from the
// skin's bitmap registry (rfbmp). Both run on the link worker's thread; the
// views they touch belong to the UI thread and change only under the
// frame's draw lock, and only mark their areas dirty.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/documents/CoreFsys.h"
#include "engine/editor/CoreEdit.h"
#include "engine/editor/CoreMakb.h"
#include "engine/editor/CorePdct.h"
#include "engine/editor/CorePdxy.h"
#include "engine/plugin/CoreRfbk.h"
#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/NumParse.h"

namespace {

template <class T>
T rd(const uint8_t* block, int32_t at) {
  T v;
  std::memcpy(&v, block + at, sizeof v);
  return v;
}

// regkey: a registry-style key: trimmed, upper case, empty for "0".
CoreStrg regkey(const CoreStrg& name) {
  const CoreStrg k = name.trim().upper();
  return k == CoreStrg("0") ? CoreStrg("") : k;
}

// setvw: a control's value, touched only when it changes.
void setvw(tvgui::Control* v, double x) {
  if (v != nullptr && v->getValue() != x) v->setValue(x);
}

// dirty: every view of a group marked for redrawing.
void dirty(CoreVgrp& g) {
  for (int32_t r = 0; r < g.count(); ++r)
    if (CoreMvbt* v = g.row(r).view.get()) v->setDirty(true);
  if (CoreMvbt* v = g.singleview()) v->setDirty(true);
}

}  // namespace

void CoreEdit::rfctl() {
  // Lamp pictures whose reload found the editor busy are taken by the next
  // refresh, while the registry still has them marked changed.
  if (bmpretry_.load() != 0) {
    if (registry_->bmchg())
      rfbmp();
    else
      bmpretry_.store(0);
  }
  if (!lock_.tryac()) return;  // the UI thread has the editor: this refresh is dropped
  if (system_ != nullptr && frame_.valid() && ppwr_ != nullptr) {
    CoreHndl<CoreFrme> f = frame_;
    CoreLock draw(*f->drawuse);
    int32_t size = 0;
    const int32_t r = CorePmsg::get(ppwr_, CorePmsg::kState, rfblk_, CoreRfbk::kSize, &size);
    // A refused read, or one of another size, leaves the block unfilled.
    if (r == CorePpwr::kDone && size == CoreRfbk::kSize) rfall(rfblk_);
  }
  lock_.relse();
}

void CoreEdit::rfall(const uint8_t* b) {
  const CoreSkly& l = *layout_;
  if (displayon_ != 0 && disp_.valid()) {
    dstate_ = rd<int16_t>(b, CoreRfbk::kColour);
    disp_->showf(dstate_);
  }
  // Parameter controls and pads, by tag; a tag mapped to no parameter
  // number (or to one outside the block's arrays) is left alone.
  for (int32_t i = 0; i < kSliders; ++i) {
    const int32_t n = inmap_[i];
    if (n < 0 || n >= kSliders) continue;
    CorePcst& c = *pcst_.at(i);
    const uint8_t range = b[CoreRfbk::kCells + n];
    const float x = rd<float>(b, CoreRfbk::kNorm + 4 * n);
    if (slon_[i] != 0 && c.control != nullptr) {
      rfone(i, c.hasranges != 0 ? range : 0, x, rd<double>(b, CoreRfbk::kDisplay + 8 * n));
      c.control->setDirty(true);
    }
    if (c.padindex >= 0 && (c.padaxis != 0 || c.padr != 0)) {
      CorePdxy* pad = pads_.at(c.padindex)->view;
      if (pad == nullptr) continue;
      if (c.padaxis != 0) setvw(c.axis == 0 ? pad->xaxis() : pad->yaxis(), x);
      if (c.padr != 0 && c.hasranges != 0) pad->seten(range == 0);
      pad->setDirty(true);
    }
  }
  rfin();
  if (lampson_ != 0)
    for (int32_t j = 0; j < kLampPairs; ++j) lmppr(j, rd<uint16_t>(b, CoreRfbk::kLeds + 2 * j), lampstep_);
  rfmeters(b);
  if (l.bitmapson != 0) {
    for (int32_t j = 0; j < kIndicators; ++j) {
      const CoreSkbi& r = *l.bitmaps.at(j);
      if (r.on == 0) continue;
      bixst(j, rd<double>(b, CoreRfbk::kBitmapVal + 8 * j), r.mixon, b[CoreRfbk::kBitmapOn + j]);
      dirty(*bixes_.at(j)->group);
    }
  }
  rfbuttons(b);
  for (int32_t j = 0; j < kAddonMenus; ++j) {
    const std::size_t m = static_cast<std::size_t>(j) + 1;
    if (m >= menus_.size() || !menus_[m]) continue;
    const uint8_t on = b[CoreRfbk::kAddons + j];
    if (on == menuchk_[j]) continue;
    menuchk_[j] = on;
    frame_->enzon(j + 1, on != 0);
  }
  if (b[CoreRfbk::kFlags + 3] != 0 && busygroup_.valid() && busygroup_->count() > 0 &&
      busygroup_->row(0).placed == 0)
    busygroup_->plcrw(0);
  // A new page: the marked parameters are announced again (the values
  // themselves then come from the engine).
  const int32_t page = rd<int32_t>(b, CoreRfbk::kRefresh);
  bool turned = false;
  {
    CoreLock g(page_->valueLock());
    if (page_->value() != page) {
      page_->store(page);
      turned = true;
    }
  }
  if (turned)
    for (int32_t j = 0; j < kSliders; ++j)
      if (reann_[j] != 0) parmv(static_cast<int16_t>(j), 0.0f, 1);
}

void CoreEdit::rfone(int32_t i, uint8_t range, float x, double numeric) {
  if (i < 0 || i >= kSliders) return;
  CorePcst& c = *pcst_.at(i);
  const CoreSksl& s = *layout_->sliders.at(i);
  tvgui::Control* control = c.control;
  bool turned = false;
  int32_t n = *s.quantize.at(currange(i));
  if (c.hasranges != 0) {
    setrange(i, range);
    auto* knob = c.knob != 0 ? static_cast<CoreMakb*>(control) : nullptr;
    if (knob != nullptr) knob->setky(range);
    n = *s.quantize.at(range);
    if (n < 1 && knob != nullptr) n = knob->frcnt();
    if (control != nullptr) control->setWheelInc(static_cast<float>(1.0 / std::max(n - 1, 1)));
    turned = range != slann_[i];
    slann_[i] = range;
  }
  const double shown = qntiz(s, currange(i), x);
  if (control != nullptr && static_cast<float>(control->getValue()) != static_cast<float>(shown))
    inq().push(CoreHndl<CoreCmsg>(
        new CoreCmsg{CoreCmsg::kBase + i, static_cast<int16_t>(i), static_cast<float>(shown), 0, 0}));
  if (s.numon != 0 && c.ndsp.valid()) c.ndsp->updte(numeric);
  if (turned && s.syncseq != 0 && s.sequence >= 0) {
    const int32_t index = static_cast<int32_t>((n - 1) * shown) + s.sequence;
    sendev(CoreEvrc::slidervalue(index, -1, layout_->slidermemory, layout_->gainmemoff));
  }
}

void CoreEdit::rfin() {
  // Engine values reach a control only when the user has left it alone
  // for the hold time (stepped controls have their own).
  const double t = now();
  CoreHndl<CoreCmsg> m;
  while (inq().popco(m)) {
    if (!m.valid() || m->dropped != 0) continue;
    const int32_t p = m->tag;
    if (p < 0 || p >= kSliders) continue;
    CorePcst& c = *pcst_.at(p);
    const int32_t n = *layout_->sliders.at(p)->quantize.at(currange(p));
    const double hold = n < 1 ? holdcont_ : holdstep_;
    if (t - c.lastgesture < hold || c.control == nullptr) continue;
    c.control->setValue(m->value);
    c.control->setDirty(true);
  }
}

bool CoreEdit::lmpst(CoreVgrp* lamp, bool falls, double step) {
  if (lamp == nullptr) return false;
  const double a = std::clamp(lamp->value(), 0.0, 1.0);
  const double v = falls ? std::max(0.0, a - step) : std::min(1.0, a + step);
  const bool changed = v != lamp->value();
  lamp->setvl(v);
  return changed;
}

void CoreEdit::lmppr(int32_t j, uint16_t code, double step) {
  CoreLmpp& p = *lamps_.at(j);
  for (int32_t k = 0; k < 2; ++k) {
    tvgui::Control* v = p.views[k];
    if (v == nullptr) continue;
    const bool falls = (code >> k & 1U) != 0;
    const double a = v->getValue();
    setvw(v, std::clamp(falls ? a - step : a + step, 0.0, 1.0));
    v->setDirty(true);
  }
}

void CoreEdit::rfmeters(const uint8_t* b) {
  const uint8_t db = b[CoreRfbk::kFlags + 1];
  // Fall-back mode lowers the meters from the last level they showed. The
  // first block after open (whatever its meters-active byte) brings the
  // engine's published levels: a refresh dropped while open held the lock,
  // an engine still booting or a host with its transport stopped would
  // otherwise make the meters fall from the 0 dB that open leaves as their
  // last level, lit by no signal.
  const bool first = metread_ == 0;
  metread_ = 1;
  const bool fresh = b[CoreRfbk::kFlags + 2] != 0 || first;
  const bool active = fresh || nospeed_ != 0;
  double lv[4];
  for (int32_t k = 0; k < 4; ++k) lv[k] = rd<double>(b, CoreRfbk::kMeters + 8 * k);
  if (active) {
    for (int32_t k = 0; k < 4; k += 2) {
      const bool single = (k == 0 ? meter1absent_ : meter3absent_) != 0;
      if (single) {
        mtrst(k, std::max(lv[k + 1], lv[k]), 0.5, db);
      } else {
        mtrst(k, lv[k], 0.5, db);
        mtrst(k + 1, lv[k + 1], 0.5, db);
      }
    }
    lmpst(lampagroup_.get(), b[CoreRfbk::kFlags] != 0, lampstep_);
    lmpst(lampb_.group.get(), db != 0, 1.0);
    if (extmeters_ != 0)
      for (int32_t j = 4; j < kMeters; ++j) {
        if (mton_[j] == 0) continue;
        CoreMtre& m = *meters_.at(j);
        mtrst(j, m.fall == 0.0 || fresh ? rd<double>(b, CoreRfbk::kAux + 8 * (j - 4)) : m.last - m.fall, 0.5, db);
      }
    return;
  }
  for (int32_t j = 0; j < 4; ++j) mtrst(j, meters_.at(j)->last - meters_.at(j)->fall, 0.5, db);
  lmpst(lampb_.group.get(), db != 0, 1.0);
  if (extmeters_ != 0)
    for (int32_t j = 4; j < kMeters; ++j) {
      if (mton_[j] == 0) continue;
      CoreMtre& m = *meters_.at(j);
      mtrst(j, m.last + m.fall * m.direction, 0.5, db);
    }
}

void CoreEdit::mtrst(int32_t j, double level, double factor, uint8_t dbmode) {
  if (j < 0 || j >= kMeters || mton_[j] == 0) return;
  CoreMtre& m = *meters_.at(j);
  const CoreSkmt& rec = *layout_->meters.at(j);
  const int32_t n = m.count;
  if (m.numeric != 0) {
    m.last = level;
    const double v = level + m.numadjust;
    CoreNfld& f = *m.field;
    if (v <= m.nummin)
      f.settx(m.formatmin);
    else if (v >= m.nummax)
      f.settx(m.formatmax);
    else
      f.fmtvl(m.format, v, n - 1);
    for (std::size_t k = 0; k < m.leds.size(); ++k) {
      const CoreMled& d = m.leds[k];
      if (d.view == nullptr) continue;
      const int32_t u = d.numpos >= 0 ? d.numpos : static_cast<int32_t>(k);
      setvw(d.view, f.glyph(u) * f.step());
    }
    return;
  }
  if (n < 1) return;
  const CoreMled* top = static_cast<std::size_t>(n - 1) < m.leds.size() ? &m.leds[n - 1] : nullptr;
  if (dbmode != 0 && top != nullptr && top->present != 0 && top->threshold >= 200.0) {
    m.group->setvl(0.0);
    return;
  }
  if (!std::isfinite(level)) return;
  double pos = 0.0;
  if (rec.dbexact != 0) {
    m.last = level;
    const CoreStrg key = numkey(level * m.direction * -1.0, 10000.0);
    int32_t i = 0;
    {
      CoreLock g(m.exactlock);
      i = static_cast<int32_t>(std::distance(m.exact.begin(), m.exact.upper_bound(key))) - 1;
    }
    if (i < 0 || i > n - 1) i = 0;
    pos = m.direction > 0.0 ? i : n - i - 1;
  } else if (rec.hasdb == 0) {
    m.last = std::min(level, 0.0);
    pos = -m.last * factor;
  } else {
    m.last = level;
    int32_t k = n - 1;
    for (; k >= 0; --k) {
      const CoreMled* d = static_cast<std::size_t>(k) < m.leds.size() ? &m.leds[k] : nullptr;
      if (d != nullptr && d->present != 0 && d->threshold < level) break;
    }
    pos = n - 1 - k;
  }
  if (!std::isfinite(pos)) return;
  pos = std::clamp(pos, 0.0, static_cast<double>(n));
  if (m.bar != 0 || m.group->count() > 0) {
    m.group->setvl(pos / n);
    return;
  }
  const int32_t k = static_cast<int32_t>(std::floor(pos));
  const int32_t topi = k > n - 1 ? n - 1 : k;
  const double frac = k > n - 1 ? 1.0 : pos - k;
  if (m.leds.empty() || m.leds[0].present == 0) return;
  for (int32_t s = 0; s < n && static_cast<std::size_t>(s) < m.leds.size(); ++s) {
    const CoreMled& d = m.leds[static_cast<std::size_t>(s)];
    if (d.present == 0) continue;
    setvw(d.view, s < topi ? 1.0 : s == topi ? frac : 0.0);
  }
}

void CoreEdit::bixst(int32_t j, double x, uint8_t hasvis, uint8_t visible) {
  if (j < 0 || j >= kIndicators) return;
  CoreBixe& b = *bixes_.at(j);
  const CoreSkbi& r = *layout_->bitmaps.at(j);
  const int32_t n = std::min<int32_t>(r.count, static_cast<int32_t>(r.brk.count()));
  // An indicator without breakpoints has nothing to show.
  if (x != b.last && n > 0) {
    b.last = x;
    const double at = CoreHunt::look(r.brk, r.grid, r.stepw, r.start, r.desc, 1, x);
    const int32_t c = n > 1 ? std::clamp(static_cast<int32_t>(std::lround(at * (n - 1))), 0, n - 1) : 0;
    if (c != b.lastindex) {
      b.lastindex = c;
      b.group->setvl((c + 0.5) / n);
    }
  }
  if (hasvis != 0 && visible != bixvis_[j]) {
    bixvis_[j] = visible;
    CoreVgrp& g = *b.group;
    for (int32_t k = 0; k < g.count(); ++k)
      if (CoreMvbt* v = g.row(k).view.get()) v->setVisible(visible != 0);
    if (CoreMvbt* v = g.singleview()) v->setVisible(visible != 0);
  }
}

void CoreEdit::rfbuttons(const uint8_t* b) {
  const CoreSkly& l = *layout_;
  if (l.setupon == 0) return;
  const int32_t count = std::clamp<int32_t>(l.lastitem, 0, kButtons);
  for (int32_t j = 0; j < count; ++j) {
    const CoreSkbt& item = *l.items.at(j);
    if (item.active == 0 && item.ledpass == 0) continue;
    CoreBtne& e = *buttons_.at(j);
    const uint8_t state = b[CoreRfbk::kLamps + j];
    for (CoreBtne::Slot& s : e.slots)
      if (s.group.valid() && lmpst(s.group.get(), state != 0, 1.0)) dirty_ = 1;
    if (item.ledpass == 0 && e.pair.valid()) e.pair->setst(state != 0 ? 1.0 : 0.0);
  }
  if (blink_ > 0 && --blinkcount_ < 0) blinkcount_ = blink_;
}

void CoreEdit::rfbmp() {
  const CoreSkly& l = *layout_;
  if (l.setupon == 0) return;
  // The refresh's rule: never wait for the UI thread. The changed entries
  // stay marked, and the next refresh tries again, when the editor is busy.
  if (!lock_.tryac()) {
    bmpretry_.store(1);
    return;
  }
  bmpretry_.store(0);
  {
    CoreLock reg(registry_->reglock());
    std::vector<CoreHndl<CoreSkbe>> taken;
    registry_->takbm(taken);
    const int32_t count = std::clamp<int32_t>(l.lastitem, 0, kButtons);
    for (const CoreHndl<CoreSkbe>& ent : taken) {
      if (!ent.valid() || ent->kind != 1 || !ent->data.valid()) continue;
      const CoreStrg key = regkey(ent->name);
      if (key.size() == 0) continue;
      for (int32_t j = 0; j < count; ++j) {
        const CoreSkbt& item = *l.items.at(j);
        if (item.active == 0) continue;
        CoreBtne& e = *buttons_.at(j);
        for (int32_t s = 0; s < CoreBtne::kSlots; ++s) {
          const CoreSkld& led = *item.leds.at(s);
          if (btled_[j][s] == 0 || regkey(led.bitmap) != key) continue;
          if (system_ == nullptr || !frame_.valid()) continue;
          // The entry's bytes as the one item of a file system of its own.
          CoreHndl<CoreFsys> fs(new CoreFsys(ctx_.valid() ? ctx_->pool() : CoreHndl<CorePool>(), ent->source, false));
          uint8_t existed = 0;
          const int32_t id = fs->regit(existed, ent->name, false, true, true, false, true);
          if (id < 0) continue;
          CoreVect<uint8_t>& data = *ent->data;
          fs->setit(id, data.count() > 0 ? data.at(0) : nullptr, static_cast<int32_t>(data.count()), false,
                    ent->source, false, false);
          CoreBitm* bmp = nullptr;
          pool_->lockp();
          opts_.load(pool_.get(), bitmaps_, fs, ent->name, &bmp, 0, CoreHndl<CoreFsys>(), false);
          {
            CoreLock draw(*frame_->drawuse);
            CoreBtne::Slot& slot = e.slots[s];
            slot.bitmap = bmp;
            if (slot.group.valid() && slot.group->count() > 0 && slot.group->row(0).view.valid()) {
              slot.group->strip(3, slot.tag, slot.px, slot.py, this, bmp, false, true);
            } else {
              slot.group = CoreHndl<CoreVgrp>(new CoreVgrp(1, frame_));
              slot.group->strip(3, slot.tag, slot.px, slot.py, this, bmp, false, false);
            }
          }
          pool_->unlkp();
        }
      }
    }
  }
  lock_.relse();
}
