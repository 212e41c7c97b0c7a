// CoreEdit's open: the frame and its views from the tables, the link to the
// effect, the stacking order and the scope views.
#include <algorithm>
#include <cstring>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/CoreMakb.h"
#include "engine/editor/CoreMscv.h"
#include "engine/editor/CorePdxy.h"
#include "engine/editor/CoreQscv.h"
#include "engine/editor/CoreSscv.h"
#include "engine/editor/CoreTcmb.h"
#include "engine/editor/CoreXscv.h"
#include "engine/editor/gui/PushButton.h"
#include "engine/editor/gui/StripView.h"
#include "engine/editor/gui/Slider.h"
#include "engine/editor/gui/XlibPlatform.h"
#include "engine/modulation/feedtab.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/platform/Thread.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/TextUtil.h"

namespace {

using tvgui::Point;
using tvgui::Rect;

// Builds the editor's window and fills it with views in one pass. open takes the two locks and
// calls build, which makes the frame and its platform window, runs the makers of sliders, number
// displays, set-up buttons, pads and indicators, and then subscribes to the effect and sends it
// the slider announcements. Most makers append Prio records, and pads fills a list of its own;
// stack reads both to put the views back in their final order. The makers' order matters, because
// numerics and pads add to what sliders has stored in the parameter table. The scope views come
// last and are also remade when open is called on an editor already built.
int32_t bw(const tvgui::Bitmap* b) { return b != nullptr ? static_cast<int32_t>(b->getWidth()) : 0; }
int32_t bh(const tvgui::Bitmap* b) { return b != nullptr ? static_cast<int32_t>(b->getHeight()) : 0; }

// Keys are compared as text, so the zeros make text order match number order: 7 becomes "007" and
// sorts before "012", where a bare "12" would sort before "7". This holds for priorities up to
// 999.
CoreStrg prkey(int32_t priority) { return padleft(CoreStrg(static_cast<int>(priority)), 3, '0'); }

// xlib: the X11 child window of the host's window id.
std::unique_ptr<tvgui::PlatformFrame> xlib(tvgui::Frame& frame, void* parent) {
  // An X11 window id is an integer, and the host hands it over in a pointer, so it is cast back
  // rather than followed.
  auto p = std::make_unique<tvgui::XlibPlatform>(frame, reinterpret_cast<unsigned long>(parent));
  // An empty pointer is what build takes as failure; the half-made platform object is destroyed on
  // the way out.
  if (!p->valid()) return nullptr;
  return p;
}

}  // namespace

bool CoreEdit::open(void* window) {
  // Read before either lock is taken, so an open that comes after a close request returns at once
  // without waiting.
  if (closereq_.load() != 0) return false;
  logmsg(CoreStrg("CoreEdit open starts"), 0, 7);
  bool ok = false;
  {
    // The wide lock comes first and the editor's own second; code that needs both has to keep this
    // order or two threads can deadlock. While lock_ is held, a refresh from the worker fails its
    // tryac and is dropped, so it can't see half-built tables. The block ends before the closing
    // log line, so both locks are free by then.
    CoreLock wide(widelock());
    CoreLock g(lock_);
    ok = build(window);
  }
  logmsg(CoreStrg("CoreEdit open ends"), 0, 7);
  return ok;
}

bool CoreEdit::build(void* window) {
  // A second open keeps the frame and all its controls, ignores the window passed in, and remakes
  // just the scope views.
  if (built_ != 0) {
    scopesmk();
    return true;
  }
  // The background bitmap sets the frame's size; without one the size is 0 by 0.
  const Rect size(0, 0, bw(background_), bh(background_));
  frame_ = CoreHndl<CoreFrme>(new CoreFrme(size, window, ppwr_, wheeloff_ != 0));
  // A platform factory given in the options replaces the X11 window.
  plat_ = opts_.platform ? opts_.platform(*frame_, window) : xlib(*frame_, window);
  if (!plat_) {
    logmsg(CoreStrg("CoreEdit open: no window could be made"), 0, 1);
    // Leaving no frame behind, with built_ still 0, lets a later open start over from the top.
    frame_.reset();
    return false;
  }
  dirty_ = 1;
  // Held until the unlkp after built_ is set. An early return added in between would leave the
  // pool locked.
  pool_->lockp();
  // rfctl refreshes only while system_ is not null, so without a host window the editor's own
  // address stands in as the mark.
  system_ = window != nullptr ? window : this;
  frame_->open(window, plat_.get());
  kbcx_->setfr(frame_);
  // The id of the thread running open. It is stored before the CoreKbhk is made, since that takes
  // it as an argument.
  kbcx_->thread = static_cast<int32_t>(plat::threadId());
  kbhk_ = std::make_unique<CoreKbhk>(ppwr_, static_cast<uint32_t>(kbcx_->thread), plat_.get());
  frame_->hleft = zoneleft_;
  frame_->htop = zonetop_;
  frame_->hright = zoneright_;
  frame_->hbottom = zonebottom_;
  frame_->setBackground(background_);

  std::vector<Prio> prio;
  std::vector<tvgui::View*> padlist;
  sliders(prio);
  numerics(prio);
  setup(prio);
  pads(padlist);
  indicate(prio);
  link();
  announce();
  built_ = 1;
  pool_->unlkp();
  // Runs after all the makers, because it moves views that must already be in the frame.
  stack(prio, padlist);
  scopesmk();
  return true;
}

// Makes the control for each enabled slider, with the slider's index added to the tag base, and
// stores it in the parameter table, where numerics and the refresh look it up.
void CoreEdit::sliders(std::vector<Prio>& prio) {
  const CoreSkly& l = *layout_;
  for (int32_t i = 0; i < kSliders; ++i) {
    if (slon_[i] == 0) continue;
    const int32_t t = kSliderTags + i;
    const CoreSksl& s = *l.sliders.at(i);
    CorePcst& c = *pcst_.at(i);
    // Marks the parameter to be announced again when rfall sees the engine turn to a new page.
    reann_[i] = 1;
    Rect r(c.left, c.top, c.right, c.bottom);
    const Point offset(c.left, c.top);
    tvgui::Control* control = nullptr;
    if (slknob_[i] != 0) {
      // A knob whose top and bottom coincide gets one pixel of height.
      if (r.bottom == r.top) r.bottom = r.top + 1;
      if (sluntag_[i] != 0) {
        CoreBitm* b = c.bitmaps[0];
        const int32_t h = std::max(1, static_cast<int32_t>(r.bottom - r.top));
        // The strip's height over the control's height gives the frame count: 640 over 64 is 10
        // frames. A missing bitmap has height 0 and still counts as one frame.
        const int32_t frames = std::max(1, bh(b) / h);
        control = new tvgui::StripView(r, this, t, frames, h, b);
      } else {
        auto* k = new CoreMakb(r, this, t, c.bitmaps[0]);
        c.knob = 1;
        // The wheel moves one step of the current range at a time. A step count below 1 falls back
        // on the knob bitmap's frame count. With 5 steps the increment is 1/4; with a single step
        // the divisor is held at 1 so that it is never 0.
        int32_t steps = *s.quantize.at(s.range);
        if (steps < 1) steps = k->frcnt();
        k->setWheelInc(1.0 / std::max(steps - 1, 1));
        k->setDefaultValue(static_cast<float>(s.defvalue));
        // Slot 0 is the bitmap the knob was made with. A further slot with a non-zero number adds
        // its bitmap and sets hasranges, which makes rfone follow the engine's range byte for this
        // parameter.
        for (int32_t n = 1; n < CorePcst::kSlots; ++n) {
          if (c.numbers[n] == 0) continue;
          k->addbm(c.bitmaps[n], c.numbers[n]);
          c.hasranges = 1;
        }
        control = k;
      }
    } else {
      // numerics hands this flag to the number display, so it has to be settled here first.
      c.rotary = 0;
      tvgui::Bitmap* back = slnobg_[i] != 0 ? nullptr : background_;
      tvgui::Bitmap* handle = c.bitmaps[0];
      // The handle travels from the control's leading edge (positions are
      // counted from it) over the slider's travel.
      if (slhoriz_[i] != 0) {
        control = new tvgui::HSlider(r, this, t, 0, c.travel, handle, back, offset, tvgui::Slider::kLeft);
      } else {
        control = new tvgui::VSlider(r, this, t, 0, c.travel, handle, back, offset, tvgui::Slider::kBottom);
      }
      // The cast holds because both branches above make a Slider; a new kind of control here must
      // be one too.
      static_cast<tvgui::Slider*>(control)->setMode(slidermode_);
      control->setDefaultValue(static_cast<float>(s.defvalue));
    }
    // These two are set on the Control class, not on this control, so they are shared by all
    // controls. A negative value leaves the current modifier alone.
    if (defmodv_ >= 0) tvgui::Control::setDefaultValueModifier(defmodv_);
    if (finemodv_ >= 0) tvgui::Control::setZoomModifier(finemodv_);
    c.control = adopt(control);
    // The record borrows the pointer. A priority of 0 or less leaves the control where it was
    // added.
    if (s.priority > 0) prio.push_back(Prio{prkey(s.priority), control, nullptr, nullptr});
  }
}

// Must run after sliders: it passes on the control, knob and rotary entries made there, and gives
// the display a knob pointer only where c.knob says the cast is valid.
void CoreEdit::numerics(std::vector<Prio>& prio) {
  const CoreSkly& l = *layout_;
  // Each display's digits and text entry, then one tag left out.
  int32_t t = kDigitTags;
  for (int32_t j = 0; j < kSliders; ++j) {
    if (slon_[j] == 0) continue;
    const CoreSksl& s = *l.sliders.at(j);
    if (s.numon == 0) continue;
    CorePcst& c = *pcst_.at(j);
    c.ndsp->build(frame_, s.numstrip, c.numled, sc(s.numledx), sc(s.numledy), Point(0, 0), t, this, s.numlength,
                  sc(s.numspacex), s.numformat, s.numalign, ppwr_, j, s.numenable, c.rotary != 0,
                  c.knob != 0 ? static_cast<CoreMakb*>(c.control) : nullptr, blink_);
    // Each digit gets a record of its own with the slider's key, so the digits move with the
    // control when stack reorders the frame.
    if (s.priority > 0)
      for (int32_t d = 0; d < s.numlength; ++d)
        if (tvgui::View* v = c.ndsp->digit(d))
          prio.push_back(Prio{prkey(s.priority), v, nullptr, nullptr});
    // The display starts at 0 and is next updated by rfone.
    c.ndsp->updte(0);
    ++t;
  }
}

// Works in two passes over the same items, lamps first and button states second, so every lamp
// group is made before the first state is added. The extra buttons follow and take no part in the
// stacking.
void CoreEdit::setup(std::vector<Prio>& prio) {
  const CoreSkly& l = *layout_;
  // The clamp keeps a bad item count from the layout inside the button tables; with set-up off,
  // both passes are empty.
  const int32_t count = l.setupon != 0 ? std::clamp<int32_t>(l.lastitem, 0, kButtons) : 0;
  auto entry = [&](const CoreSkbt& b) { return b.active != 0 || b.ledpass != 0; };
  for (int32_t k = 0; k < count; ++k) {
    const CoreSkbt& b = *l.items.at(k);
    if (!entry(b)) continue;
    CoreBtne& e = *buttons_.at(k);
    for (int32_t s = 0; s < CoreBtne::kSlots; ++s) {
      if (btled_[k][s] == 0) continue;
      // Every button reserves kSlots tags whether its lamps are on or not, so button 2, slot 1 has
      // the base plus 2 * kSlots + 1.
      const int32_t t = kSetupLampTags + k * CoreBtne::kSlots + s;
      CoreBtne::Slot& slot = e.slots[s];
      slot.group = CoreHndl<CoreVgrp>(new CoreVgrp(1, frame_));
      if (b.program == 0) {
        slot.tag = t;
        slot.x = slot.px;
        slot.y = slot.py;
      }
      slot.group->strip(3, t, slot.px, slot.py, this, slot.bitmap, false, false);
      if (b.program == 0 && b.leds.at(s)->priority > 0)
        prio.push_back(Prio{prkey(b.leds.at(s)->priority), nullptr, nullptr, slot.group.get()});
      // 1.0 is the value rfbuttons gives a lamp whose state byte is 0; a non-zero state takes it
      // down to 0.
      slot.group->setvl(1.0);
    }
    if (b.program == 0) {
      // The pair is made here, still empty, so that its record can be queued; its states come in
      // the second pass. The record holds a bare pointer, so the pair must not be replaced before
      // stack has run. The second pass makes new pairs only for program buttons, which have no
      // record.
      e.pair = CoreHndl<CoreKkgr>(new CoreKkgr(frame_));
      if (b.priority > 0) prio.push_back(Prio{prkey(b.priority), nullptr, e.pair.get(), nullptr});
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    const CoreSkbt& b = *l.items.at(k);
    if (!entry(b)) continue;
    const int32_t t = kSetupTags + k;
    CoreBtne& e = *buttons_.at(k);
    // The bitmap holds two pictures one above the other, so a 48-pixel bitmap gives a button 24
    // pixels high.
    const Rect on(e.onx, e.ony, e.onx + bw(e.on), e.ony + bh(e.on) / 2);
    if (b.program == 0) {
      if (btoff_[k] != 0)
        e.pair->addst(t, Rect(e.offx, e.offy, e.offx + bw(e.off), e.offy + bh(e.off) / 2), this, e.off, Point());
      e.pair->addst(t, on, this, e.on, Point());
    } else if (btoff_[k] != 0) {
      e.pair = CoreHndl<CoreKkgr>(new CoreKkgr(frame_));
      e.pair->addst(t, on, this, e.on, Point());
    }
  }
  for (int32_t k = 0; k < kExtras; ++k) {
    if (l.talvon4 == 0 || l.t4buttons.at(k)->active == 0) continue;
    const int32_t t = kExtraTags + k;
    CoreBtne& e = *extras_.at(k);
    e.pair = CoreHndl<CoreKkgr>(new CoreKkgr(frame_));
    e.pair->addst(t, Rect(e.offx, e.offy, e.offx + bw(e.off), e.offy + bh(e.off) / 2), this, e.off, Point());
    e.pair->addst(t, Rect(e.onx, e.ony, e.onx + bw(e.on), e.ony + bh(e.on) / 2), this, e.on, Point());
  }
}

void CoreEdit::pads(std::vector<tvgui::View*>& padlist) {
  for (int32_t j = 0; j < kPads; ++j) {
    CorePade& p = *pads_.at(j);
    if (p.present == 0) continue;
    const int32_t w = bw(p.handle), h = bh(p.handle);
    const Rect area(p.left, p.top, p.right, p.bottom);
    // The view reaches half a handle beyond the area on each side, so the handle's centre can sit
    // on the very edge: an area from 100 to 200 with a 20-pixel handle gives a view from 90 to
    // 210.
    const Rect view(p.left - w / 2, p.top - h / 2, p.right + w / 2, p.bottom + h / 2);
    p.view = adopt(new CorePdxy(view, area, this, p.sx, p.sy, p.handle, frame_, p.sz, p.qx, p.qy));
    padlist.push_back(p.view);
    CorePcst& x = *pcst_.at(p.sx);
    CorePcst& y = *pcst_.at(p.sy);
    // rfall uses these marks to send an engine value to the pad's x or y axis. A parameter has one
    // padindex, so if two pads name it the later pad is kept.
    x.padaxis = y.padaxis = 1;
    x.padindex = y.padindex = j;
    x.axis = 0;
    y.axis = 1;
    // A negative sr means the pad has no such parameter. Otherwise, if that parameter has ranges,
    // rfall enables the pad in range 0 and disables it in the others.
    if (p.sr >= 0) {
      pcst_.at(p.sr)->padr = 1;
      pcst_.at(p.sr)->padindex = j;
    }
  }
}

void CoreEdit::indicate(std::vector<Prio>& prio) {
  mklamps();
  mkslamps();
  mkscrews();
  mkmeters();
  mkindic(prio);
  mkbusy();
  int32_t margin = kDisplayTags;  // the display's margin cells
  if (displayon_ != 0 && disp_.valid()) dsgrd(*disp_, this, margin, frame_, font_);
  // An empty menu slot leaves its id unused, so an id always tells the slot it came from.
  for (std::size_t n = 0; n < menus_.size(); ++n)
    if (menus_[n]) menus_[n]->attch(frame_, this, kMenuIds + static_cast<int32_t>(n));
}

void CoreEdit::mklamps() {
  // A lamp with no frames is two rows (on and off, two tags), else a strip
  // (the on row's tag); lamp B absent is an empty group.
  auto lamp = [&](CoreHndl<CoreVgrp>& group, int32_t t, int16_t frames, int32_t x, int32_t y, int32_t offx,
                  int32_t offy, CoreBitm* on, CoreBitm* off) {
    if (frames < 1) {
      group = CoreHndl<CoreVgrp>(new CoreVgrp(2, frame_));
      group->addrw(0, t, x, y, this, on);
      group->addrw(1, t + 1, offx, offy, this, off);
    } else {
      group = CoreHndl<CoreVgrp>(new CoreVgrp(1, frame_));
      group->strip(frames, t, x, y, this, on, false, false);
    }
  };
  // Lamp A owns two tags even when it is a strip and uses one, so lamp B always starts at the base
  // plus 2.
  lamp(lampagroup_, kLampTags, lampa_.frames, lampa_.x, lampa_.y, lampa_.offx, lampa_.offy, lampaon_, lampaoff_);
  lampagroup_->setvl(1.0);
  if (lampb_.present != 0) {
    lamp(lampb_.group, kLampTags + 2, lampb_.frames, lampb_.x, lampb_.y, lampb_.offx, lampb_.offy, lampb_.lamp,
         lampb_.off);
  } else {
    // A group with no rows, rather than no group, lets the setvl below run without a check.
    lampb_.group = CoreHndl<CoreVgrp>(new CoreVgrp(0, frame_));
  }
  lampb_.group->setvl(1.0);
  if (lampb_.button == 0) {
    lampbtag_ = -1;
    return;
  }
  lampbtag_ = kLampButtonTag;
  CoreBitm* b = lampb_.buttonbmp;
  lampb_.buttonview = adopt(new tvgui::PushButton(
      Rect(lampb_.bx, lampb_.by, lampb_.bx + bw(b), lampb_.by + bh(b) / 2), this, kLampButtonTag, bh(b) / 2, b));
}

void CoreEdit::mkslamps() {
  // Two views and tags per pair, whether or not the pair is present (an
  // absent pair's views are kept without a place in the frame).
  if (lampson_ == 0) return;
  // The lamp bitmap is a strip of three frames, so a height of 30 gives views 10 high.
  const int32_t h = bh(sliderlamp_) / 3;
  for (int32_t m = 0; m < kLampPairs; ++m) {
    CoreLmpp& p = *lamps_.at(m);
    for (int32_t k = 0; k < 2; ++k) {
      // Tags follow the position: pair 2, side 1 gets the base plus 5, whichever pairs are
      // present.
      const int32_t t = kSliderLampTags + 2 * m + k;
      auto* v = adopt(new tvgui::StripView(Rect(p.x[k], p.y[k], p.x[k] + bw(sliderlamp_), p.y[k] + h), this, t,
                                              3, h, sliderlamp_),
                      p.present != 0);
      p.views[k] = v;
      if (p.present != 0) {
        v->beginEdit();
        // 1.0 is the resting end: lmppr steps a lamp up towards it while its bit is clear and down
        // towards 0 while it is set.
        v->setValue(1.0);
        v->endEdit();
      }
    }
  }
}

void CoreEdit::mkscrews() {
  if (screwson_ == 0) return;
  for (int32_t j = 0; j < kScrews; ++j) {
    CoreScwe& s = *screws_.at(j);
    if (s.present == 0) continue;
    s.group = CoreHndl<CoreVgrp>(new CoreVgrp(1, frame_));
    s.group->strip(1, kScrewTags + j, s.x, s.y, this, s.bitmap, false, false);
  }
}

void CoreEdit::mkmeters() {
  const CoreSkly& l = *layout_;
  int32_t t = kMeterTags;
  // Makes rfmeters take the levels of the next block as fresh instead of letting the meters fall
  // from the values left here.
  metread_ = 0;
  for (int32_t m = 0; m < kMeters; ++m) {
    if (mton_[m] == 0) continue;
    CoreMtre& r = *meters_.at(m);
    // Numeric meters get separate views even in group mode, since mtrst sets a glyph in each
    // digit's view.
    if (l.groupmode == 0 || r.numeric != 0) {
      // One strip view and tag per present LED.
      const int32_t frames = r.numeric != 0 ? std::max<int32_t>(1, r.glyphs.size()) : 3;
      for (std::size_t k = 0; k < r.leds.size(); ++k) {
        CoreMled& d = r.leds[k];
        if (d.present == 0) continue;
        const int32_t h = bh(d.bitmap) / frames;
        auto* v = adopt(
            new tvgui::StripView(Rect(d.x, d.y, d.x + bw(d.bitmap), d.y + h), this, t, frames, h, d.bitmap));
        d.view = v;
        // Tags advance only for LEDs that are present, so a tag does not give the LED's index.
        ++t;
        v->beginEdit();
        v->setValue(1.0);
        v->endEdit();
      }
      r.last = 0;
      continue;
    }
    // A group: one bar strip (one tag), or one row per LED (a tag each).
    const CoreSkmt& sk = *l.meters.at(m);
    r.group = CoreHndl<CoreVgrp>(new CoreVgrp(r.bar != 0 ? 1 : r.count, frame_));
    if (r.bar != 0) {
      r.group->strip(r.count, t, sk.ledx, sk.ledy, this, r.barbitmap, true, false);
      ++t;
    } else {
      // An absent LED repeats the place and bitmap of the last present one, which keeps the number
      // of rows equal to the meter's count; mtrst scales its level by that count. Absent LEDs
      // ahead of the first present one get position 0, 0 and no bitmap.
      int32_t cx = 0, cy = 0;
      CoreBitm* cb = nullptr;
      for (int32_t k = 0; k < r.count; ++k) {
        CoreMled* d = r.led(k);
        d->view = nullptr;
        if (d->present != 0) {
          cx = d->x;
          cy = d->y;
          cb = d->bitmap;
        }
        // Rows run against the LED order: with 8 LEDs, LED 0 goes to row 7 and LED 7 to row 0.
        r.group->addrw(r.count - 1 - k, t, cx, cy, this, cb);
        ++t;
      }
    }
    r.group->setvl(0);
  }
}

void CoreEdit::mkindic(std::vector<Prio>& prio) {
  const CoreSkly& l = *layout_;
  if (l.bitmapson == 0) return;
  int32_t t = kIndicatorTags;
  for (int32_t j = 0; j < kIndicators; ++j) {
    const CoreSkbi& sk = *l.bitmaps.at(j);
    if (sk.on == 0) continue;
    CoreBixe& b = *bixes_.at(j);
    b.group = CoreHndl<CoreVgrp>(new CoreVgrp(b.count, frame_));
    // Both a priority and the single flag are needed for a place in the stacking order.
    if (sk.priority > 0 && sk.single != 0) {
      prio.push_back(Prio{prkey(sk.priority), nullptr, nullptr, b.group.get()});
      b.group->vismd();
    }
    // One row and tag per present breakpoint image.
    for (std::size_t k = 0; k < b.leds.size(); ++k) {
      CoreMled& d = b.leds[k];
      if (d.present == 0) continue;
      // The row keeps the breakpoint's own index, while the tag counts present images only. With
      // image 1 absent, images 0 and 2 get rows 0 and 2 but neighbouring tags.
      b.group->addrw(static_cast<int32_t>(k), t, d.x, d.y, this, d.bitmap);
      ++t;
    }
    b.group->setvl(0);
    // A value far from normal levels, and an index no breakpoint has, make the first bixst look up
    // and show its picture even when the index comes out as 0.
    b.last = 10000000.0;
    b.lastindex = -1;
    b.dirty = 1;
    // bixst touches visibility only when the engine's flag differs from this one, so it has to
    // match the views as they are made, which is visible.
    bixvis_[j] = 1;
  }
}

void CoreEdit::mkbusy() {
  busygroup_ = CoreHndl<CoreVgrp>(new CoreVgrp(1, frame_));
  // rfall places this row when the block's flag byte asks for it and the row is not placed yet.
  busygroup_->addrw(0, kBusyTag, 0, 0, this, busyimg_);
}

void CoreEdit::link() {
  // Without an effect the editor still opens, but nothing is subscribed, and rfctl skips its
  // refresh by the same test.
  if (ppwr_ == nullptr) return;
  CoreLock g(linklock_);
  CoreLswr* w = CoreLswr::make(&CoreEdit::updte, 0.02f, worker_);
  // One worker serves all the keys. Every menu in use adds a key made from its set number.
  std::vector<int32_t> keys{CorePmsg::kState, CorePmsg::kFlag};
  for (const auto& m : menus_)
    if (m) keys.push_back(CorePmsg::kMenuHead + m->setno());
  keys.push_back(CorePmsg::kNote);
  keys.push_back(CorePmsg::kLoaded);
  for (int32_t key : keys) lnksub(w, this, CoreLswr::kKindNote, ppwr_, key);
}

void CoreEdit::announce() {
  if (ppwr_ == nullptr) return;
  const uint8_t one = 1;
  ppwr_->setms(CorePmsg::kBusy, 0, 0, &one, 1);
  for (int32_t i = 0; i < kSliders; ++i) {
    if (slon_[i] == 0) continue;
    // Eight bytes: the slider's index in bytes 0 and 1, zeros in 2 and 3, the reported travel in 4
    // to 7, in the machine's byte order. Slider 3 with a travel of 100 sends 3, 0, 100. The zero
    // fill keeps the gap from carrying stray bytes.
    uint8_t rec[8] = {};
    const int16_t n = static_cast<int16_t>(i);
    const int32_t travel = pcst_.at(i)->reported;
    std::memcpy(rec, &n, 2);
    std::memcpy(rec + 4, &travel, 4);
    ppwr_->setms(CorePmsg::kPair, 0, 0, rec, 8);
  }
}

void CoreEdit::stack(std::vector<Prio>& prio, std::vector<tvgui::View*>& padlist) {
  // Equal keys keep the order in which the makers queued them, thanks to the stable sort.
  std::stable_sort(prio.begin(), prio.end(), [](const Prio& a, const Prio& b) { return a.key < b.key; });
  auto readd = [&](tvgui::View* v) {
    if (v == nullptr) return;
    // Passes false because the same view goes back into the frame on the next line and must
    // outlive its removal.
    frame_->removeView(v, false);
    frame_->addView(v);
  };
  if (ordering_ != 0) {
    // Walks from the highest key to the lowest, so of 001, 005 and 010 the view with 001 is added
    // last. Views, pairs and groups mix freely here by priority.
    for (auto it = prio.rbegin(); it != prio.rend(); ++it) {
      readd(it->view);
      if (it->pair != nullptr && keeppairs_ == 0) it->pair->show_();
      if (it->group != nullptr && keepgroups_ == 0) it->group->rstck();
    }
  } else {
    // In the other mode the kind comes before the priority: groups first, then single views, then
    // button pairs, each from the highest key down.
    if (keepgroups_ == 0)
      for (auto it = prio.rbegin(); it != prio.rend(); ++it)
        if (it->group != nullptr) it->group->rstck();
    for (auto it = prio.rbegin(); it != prio.rend(); ++it) readd(it->view);
    for (auto it = prio.rbegin(); it != prio.rend(); ++it)
      if (it->pair != nullptr) it->pair->show_();
  }
  // Pads are put back after everything else, whatever the priorities.
  for (tvgui::View* v : padlist) readd(v);
}

void CoreEdit::unscope() {
  // The timer goes first, so that no tick reaches a hub or a view that is being taken down.
  timer_.reset();
  for (auto& list : views_) {
    for (tvgui::View* v : list) {
      if (frame_.valid()) frame_->removeView(v, true);
      // Drops the reference held since the view was made with new, apart from the frame's removal
      // above. The list is cleared after the loop, so no pointer is used again.
      v->forget();
    }
    list.clear();
  }
  if (hub_ != nullptr) hub_->forget();
  hub_ = nullptr;
}

void CoreEdit::scopesmk() {
  CoreHndl<feedtab> table = feeds();
  // Returning before unscope leaves any scope views already there in place when no feed table is
  // available.
  if (!table.valid() || !frame_.valid()) return;
  unscope();
  hub_ = new CoreSvup();
  CoreSksc& s = *scopeslay_;
  feedtab& f = *table;
  auto rect = [&](int32_t a, int32_t b, int32_t c, int32_t d) { return Rect(sc(a), sc(b), sc(c), sc(d)); };
  auto name = [](const char* kind, uint32_t r) { return CoreStrg(kind) + CoreStrg(static_cast<int>(r + 1)); };
  // Bitmaps are looked up by a scope's position among the enabled ones, not by its record number:
  // with records 0 and 2 on, record 2 takes entry 1. A position past the end gives an empty set.
  auto bm = [&](int32_t kind, std::size_t pos) {
    return pos < scopebm_[kind].size() ? scopebm_[kind][pos] : ScopeBitmaps();
  };
  if (s.evfon != 0) {
    std::size_t pos = 0;
    for (uint32_t r = 0; r < CoreSksc::kEvf; ++r) {
      CoreSkev& e = s.evf.at(r);
      if (e.on == 0) continue;
      const ScopeBitmaps b = bm(0, pos++);
      auto* v = new CoreSscv(name("EVFSCOPE", r), rect(e.minx, e.miny, e.maxx, e.maxy), frame_.get(), e.slope,
                             e.fillcolor, e.gradient1, e.gradient2, sc(e.marginx), sc(e.marginy), e.frames != 0,
                             b.background, b.foreground, e.redraw, e.workbuffer);
      views_[0].push_back(v);
      for (uint32_t n = 0; n < CoreSkev::kLines; ++n) {
        CoreSkel& ln = e.lines.at(n);
        if (ln.on == 0) continue;
        CoreHndl<CoreSfed> feed = fdgetv(f, feedkey(0, static_cast<int32_t>(r), ln.routing, ln.evf));
        // A trace without a feed is counted but still added, so the scope keeps its full set of
        // lines.
        if (!feed.valid()) ++unfed_;
        v->addtr(static_cast<int32_t>(n), feed, ln.smooth, ln.linecolor, ln.fillcolor, sc(ln.linesize),
                 ln.reversed != 0, ln.fillreversed != 0, ln.granularity, b.lines[n], ln.gradient, ln.minmax);
        ++lines_;
      }
      hub_->regst(v);
    }
  }
  if (s.xyon != 0 || s.eqon != 0) {
    std::size_t pos = 0;
    for (uint32_t r = 0; r < CoreSksc::kXy && s.xyon != 0; ++r) {
      CoreSkxy& x = s.xy.at(r);
      if (x.on == 0) continue;
      const ScopeBitmaps b = bm(1, pos++);
      auto* v = new CoreXscv(name("XYSCOPE", r), rect(x.minx, x.miny, x.maxx, x.maxy), frame_.get(), x.slope,
                             x.fillcolor, x.gradient1, x.gradient2, sc(x.marginx), sc(x.marginy), x.frames != 0,
                             b.background, b.foreground, x.slopetype, x.slopemax);
      views_[1].push_back(v);
      for (uint32_t n = 0; n < CoreSkxy::kInputs; ++n) {
        CoreSkxe& in = x.inputs.at(n);
        if (in.on == 0) continue;
        // The first argument of feedkey is a numbering of its own, not the one bm and views_ use:
        // 1 is an XY scope's blocks, 2 its level, 3 an EQ scope and 4 a meter.
        CoreHndl<CoreSfed2> blocks = fdgetx(f, feedkey(1, static_cast<int32_t>(r), in.routing, in.external));
        CoreHndl<CoreSfed> level = in.evfon != 0
                                       ? fdgetv(f, feedkey(2, static_cast<int32_t>(r), in.evfrouting, in.evf))
                                       : fdgetv(f, CoreStrg("NULL"));
        // Counts the trace once even if both feeds are missing; a missing level matters only when
        // the input asks for one.
        if (!blocks.valid() || (in.evfon != 0 && !level.valid())) ++unfed_;
        v->addtr(static_cast<int32_t>(n), blocks, level, in.linecolor, in.fillcolor, sc(in.linesize),
                 in.fillreversed != 0, in.smooth, in.evfon != 0, in.evflinecolor, in.evffillcolor,
                 sc(in.evflinesize), b.lines[n], in.gradient, in.evfgradient);
        ++lines_;
      }
      hub_->regst(v);
    }
    // Each kind has its own bitmap list, so the position starts again at 0.
    pos = 0;
    for (uint32_t r = 0; r < CoreSksc::kEq && s.eqon != 0; ++r) {
      CoreSkeq& q = s.eq.at(r);
      if (q.on == 0) continue;
      const ScopeBitmaps b = bm(2, pos++);
      auto* v = new CoreQscv(name("XYSCOPE", r), rect(q.minx, q.miny, q.maxx, q.maxy), frame_.get(), q.slope,
                             q.frequency, q.fillcolor, q.gradient1, q.gradient2, sc(q.marginx), sc(q.marginy),
                             q.frames != 0, b.background, b.foreground, q.linecolor, q.smooth);
      views_[2].push_back(v);
      for (uint32_t n = 0; n < CoreSkeq::kInputs; ++n) {
        CoreSkqe& in = q.inputs.at(n);
        if (in.on == 0) continue;
        CoreHndl<CoreSfed2> blocks = fdgeta(f, feedkey(3, static_cast<int32_t>(r), in.routing, in.external));
        if (!blocks.valid()) ++unfed_;
        v->addtr(static_cast<int32_t>(n), blocks, in.linecolor, in.fillcolor, sc(in.linesize), in.gradient);
        ++lines_;
      }
      hub_->regst(v);
    }
  }
  if (s.meteron != 0) {
    std::size_t pos = 0;
    for (uint32_t r = 0; r < CoreSksc::kMeter; ++r) {
      CoreSkms& m = s.meter.at(r);
      if (m.on == 0) continue;
      const ScopeBitmaps b = bm(3, pos++);
      auto* v = new CoreMscv(name("METERSCOPE", r), rect(m.minx, m.miny, m.maxx, m.maxy), frame_.get(), m.slope,
                             m.fillcolor, sc(m.marginx), sc(m.marginy), m.frames != 0, b.background, b.foreground);
      views_[3].push_back(v);
      for (uint32_t n = 0; n < CoreSkms::kChannels; ++n) {
        CoreSkmc& ch = m.channels.at(n);
        if (ch.on == 0) continue;
        CoreHndl<CoreSfed> feed = fdgetv(f, feedkey(4, static_cast<int32_t>(r), ch.routing, ch.evf));
        if (!feed.valid()) ++unfed_;
        v->addtr(static_cast<int32_t>(n), feed, ch.fillcolor, ch.reversed != 0, ch.fillreversed != 0, ch.gradient,
                 sc(ch.sizeup), sc(ch.sizedown), ch.minmax, ch.quantized);
        ++lines_;
      }
      hub_->regst(v);
    }
  }
  // Made last, when every view is registered with the hub. With all four kinds switched off there
  // is a hub but no timer.
  if (s.evfon != 0 || s.xyon != 0 || s.eqon != 0 || s.meteron != 0) timer_ = mktimer(hub_, scopems_, frame_.get());
}
