// CoreEdit's construction: settings, tables, built-in geometry, bitmaps,
// display panel and popup menus; the editor maker.
#include "engine/editor/CoreEdit.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/PrcsCodes.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/editor/gui/StripKnob.h"
#include "engine/editor/gui/Control.h"
#include "engine/panel/DsifBase.h"
#include "engine/platform/Clock.h"
#include "engine/platform/Module.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumParse.h"
#include "engine/runtime/PathUtil.h"

namespace {

// Builds the plugin's editor in a single constructor pass. The constructor sizes the control
// tables, takes the skin's layout or an empty one, and reads the engine settings that fix zoom and
// meter speed. It then fills in positions, built-in ones first and the skin's over them, and only
// after that loads bitmaps, because the presence flags and travels set by the position steps
// decide what is loaded and how it is measured. The bitmap pool stays locked from before the first
// load until after the last, and the message thread starts at the very end.
constexpr int16_t kAll = -1;

}  // namespace

// The monotonic clock's milliseconds divided by 86400000 give days, so 43200000 ms becomes 0.5.
// CoreEdit's constructor overwrites this with one reading shared by all its sliders.
CorePcst::CorePcst() : lastgesture(static_cast<double>(plat::monoMs()) / 86400000.0), ndsp(new CoreNdsp()) {}

// Grows the table on demand: asking for LED 5 of an empty meter makes six entries. A negative
// index gives null. Use the pointer before asking for a higher index, since that call may resize
// the table and move its entries.
CoreMled* CoreMtre::led(int32_t l) {
  if (l < 0) return nullptr;
  if (static_cast<std::size_t>(l) >= leds.size()) leds.resize(static_cast<std::size_t>(l) + 1);
  return &leds[static_cast<std::size_t>(l)];
}

// Same growth rule as CoreMtre::led: a negative index gives null, a high one extends the table,
// and earlier pointers may not survive that.
CoreMled* CoreBixe::led(int32_t l) {
  if (l < 0) return nullptr;
  if (static_cast<std::size_t>(l) >= leds.size()) leds.resize(static_cast<std::size_t>(l) + 1);
  return &leds[static_cast<std::size_t>(l)];
}

// The function-local static gives one lock for all editors in the process, made on the first call,
// with its initialization guarded by the language against concurrent first calls.
CoreSema& CoreEdit::widelock() {
  static CoreSema lock;
  return lock;
}

// Takes int64 so that a difference of two int32 coordinates can be passed without overflowing
// first. With zoom 1.5, 7 becomes 10 and -3 becomes -4.
int32_t CoreEdit::sc(int64_t v) const {
  // Truncated toward zero and kept inside int32 whatever the zoom gives.
  const double x = std::trunc(static_cast<double>(v) * zoom_);
  // Only NaN differs from itself. It would pass both range tests below and reach the cast, whose
  // result would then be undefined.
  if (!(x == x)) return 0;
  // The limits are tested on the double, before the cast, because converting an out-of-range
  // double to int32 is undefined.
  if (x >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(x);
}

namespace {

// The drawing library and its pixel back end keep process-wide tables that
// only the process's end frees, made by their constructors at every load: a
// host that unloads this library (after a scan, or with each instance) would
// drop them with it and pay for them again at the next load, for good. They
// stay loaded from this library's first load on.
const bool kDrawingPinned = plat::modPin(reinterpret_cast<const void*>(&cairo_image_surface_create));

}  // namespace

// All the work happens in the constructor, so the caller receives an editor that is already laid
// out and has its bitmaps requested.
CoreHndl<EditFace> CoreEdit::make(const CoreHndl<CorePctx>& ctx, CtrlFace* effect) {
  (void)kDrawingPinned;
  return CoreHndl<EditFace>(new CoreEdit(ctx, effect));
}

CoreEdit::CoreEdit(CoreHndl<CorePctx> ctx, CtrlFace* effect, Opts opts)
    : ctx_(std::move(ctx)), effect_(effect), opts_(std::move(opts)) {
  logmsg(CoreStrg("CoreEdit constructor starts"), 0, 7);
  // Held until the constructor returns, so two editors are never built at the same time.
  CoreLock wide(widelock());
  // The defaults must be in place before the first bitmap is requested, because load() calls
  // opts_.load without testing it.
  if (!opts_.load) opts_.load = &bmload;
  if (!opts_.clock) opts_.clock = &plat::monoMs;
  CoreBitm::usedecoder();
  pcst_.resize(kSliders);
  const double born = now();
  for (int32_t i = 0; i < kSliders; ++i) pcst_.at(i)->lastgesture = born;
  std::fill(std::begin(slann_), std::end(slann_), uint8_t{255});
  lamps_.resize(kLampPairs);
  meters_.resize(kMeters);
  bixes_.resize(kIndicators);
  screws_.resize(kScrews);
  pads_.resize(kPads);
  buttons_.resize(kButtons);
  extras_.resize(kExtras);
  // May stay null when there is no effect; the menus and the display panel are handed the pointer
  // as it is.
  ppwr_ = effect_ != nullptr ? effect_->msgs() : nullptr;
  if (ctx_.valid()) {
    skin_ = ctx_->skin();
    if (skin_.valid()) {
      layout_ = skin_->layout();
      registry_ = skin_->registry();
      scopeslay_ = skin_->scopes();
    }
  }
  // Empty records replace whatever the skin did not give, so the steps below can dereference these
  // handles without a test. They look at the section flags instead to choose between skin and
  // built-in values.
  if (!layout_) layout_ = std::make_shared<const CoreSkly>();
  if (!registry_.valid()) registry_ = CoreHndl<CoreSkrg>(new CoreSkrg());
  if (!scopeslay_.valid()) scopeslay_ = CoreHndl<CoreSksc>(new CoreSksc());
  kbcx_ = CoreHndl<CoreKbcx>(new CoreKbcx());

  // Must come after layout_ is set, since it walks the layout's meters, and before every step that
  // scales a coordinate or copies fall_, since it sets both zoom_ and fall_.
  settings();
  if (skin_.valid()) pmap_ = skin_->pmap();
  page_ = CoreHndl<CoreMbox>(new CoreMbox(-1));
  if (skin_.valid()) skin_->inmap(inmap_);
  pool_ = CoreHndl<CoreBitm>(new CoreBitm(true));
  if (CoreEngn* e = ctx_.valid() ? ctx_->engine().get() : nullptr) {
    // The divisor is the number of microseconds in a day, so the engine's value becomes a fraction
    // of a day, the unit the gesture times use: 8640000 gives 0.0001.
    holdcont_ = e->getbl(prcscode::i32::kGuiFeedbackRate, nullptr, kAll) / 86400000000.0;
    holdstep_ = e->getbl(prcscode::i32::kGuiFeedbackQuantized, nullptr, kAll) / 86400000000.0;
    scopems_ = static_cast<int32_t>(e->getbl(prcscode::i32::kGuiRate, nullptr, kAll) / 1000.0);
  }
  pool_->setsf(suffix_);
  // Locked here for all the loads below. dspnl also relies on it, as it expects its caller to hold
  // the pool lock.
  pool_->lockp();
  skinfs_ = skin_.valid() ? skin_->fsys() : CoreHndl<CoreFsys>();
  kbon_ = 0;
  CoreEngn* e = ctx_.valid() ? ctx_->engine().get() : nullptr;
  if (e != nullptr) {
    // The second container is optional. If it cannot be added the handle is dropped, and load()
    // then passes an empty one.
    if (box_.size() > 0 && ctx_->pool().valid()) {
      second_ = CoreHndl<CoreFsys>(new CoreFsys(ctx_->pool()));
      if (!second_->addct(box_)) second_.reset();
    }
    // settings() reads a suffix only when scaling is on. The scaled skin's name is the configured
    // path with that suffix appended, and it joins the skin's file system only if the file exists.
    if (suffix_.size() > 0 && skinfs_.valid()) {
      const CoreStrg name = pathjoin(e->getbs(prcscode::txt::kScaledSkin, nullptr, kAll), suffix_);
      if (fexists(CoreStrg(""), name)) skinfs_->addct(name);
    }
  }
  // The built-in positions go in first; the calls that follow overwrite them where the skin has
  // the matching section and leave them alone elsewhere.
  geometry();
  displayon_ = skin_.valid() && skin_->global().displayon != 0 ? 1 : 0;
  skinsliders();
  lamps();
  meters();
  indicators();
  // ctx_ needs no test of its own here: skin_ is assigned only from a valid context, so a valid
  // skin implies one.
  if (displayon_ != 0 && skin_.valid()) {
    const DsifBase* d = ctx_->dsif().valid() ? dynamic_cast<const DsifBase*>(ctx_->dsif().get()) : nullptr;
    disp_ = dspnl(d, pool_, bitmaps_, skinfs_, *skin_, ppwr_);
  }
  menusmk();
  // Depends on the flags and travels left by skinsliders(), lamps(), meters() and indicators(), so
  // it cannot move above them.
  bitmaps();
  // The window takes the background's size. ERect's fields are shorts, hence the clamp to 32767.
  // Without a usable background rect_ keeps its initial value.
  if (background_ != nullptr && background_->getWidth() > 0) {
    rect_.top = 0;
    rect_.left = 0;
    rect_.bottom = static_cast<short>(std::clamp<double>(background_->getHeight(), 0, 32767));
    rect_.right = static_cast<short>(std::clamp<double>(background_->getWidth(), 0, 32767));
  }
  // From here on load() would pass an empty skin file system, so further skin bitmaps must be
  // requested before this line.
  skinfs_.reset();
  closereq_ = 0;
  pool_->unlkp();
  logmsg(CoreStrg("CoreEdit constructor ends"), 0, 7);
  // The message thread applies what `apply` reads, all made by now.
  msgs_.begin();
}

// Without an engine nothing is read and the members keep their initial values, which leaves the
// rest of the construction able to run.
void CoreEdit::settings() {
  CoreEngn* e = ctx_.valid() ? ctx_->engine().get() : nullptr;
  if (e == nullptr) return;
  namespace pc = prcscode;
  const int16_t knob = e->getbh(pc::i16::kKnobControl, nullptr, kAll);
  font_ = e->getbh(pc::i16::kFontColour, nullptr, kAll);
  // The setting is scaled by 0.001, and zero or less falls back to 1.0. A setting of 300 gives
  // fall_ 0.3 and lampstep_ 0.12; the disable flag then overrides both with 0.
  const double ms = e->getbd(pc::dbl::kLedSpeed, nullptr, kAll) * 0.001;
  fall_ = ms > 0.0 ? ms : 1.0;
  lampstep_ = fall_ * 0.4;
  if (e->getbb(pc::bln::kDisableLedSpeed, nullptr, kAll)) fall_ = lampstep_ = 0.0;
  blink_ = blinkcount_ = e->getbi(pc::int_::kRefreshNumeric, nullptr, kAll);
  box_ = e->getbs(pc::txt::kSkinContainer, nullptr, kAll);
  screwset_ = e->getbb(pc::bln::kFromDefinition, nullptr, kAll) ? 1 : 0;
  noecho_ = e->getbb(pc::bln::kParamEvents, nullptr, kAll) ? 1 : 0;
  ordering_ = e->getbb(pc::bln::kManualPriority, nullptr, kAll) ? 1 : 0;
  keepgroups_ = e->getbb(pc::bln::kDisableBitmapPriority, nullptr, kAll) ? 1 : 0;
  keeppairs_ = e->getbb(pc::bln::kDisableButtonPriority, nullptr, kAll) ? 1 : 0;
  scaled_ = e->getbb(pc::bln::kSkinScaled, nullptr, kAll) ? 1 : 0;
  // A zoom that is not finite or not positive would collapse, mirror or break every scaled
  // position, so 1.0 is used instead.
  if (scaled_ != 0) {
    const double z = e->getbd(pc::dbl::kResize, nullptr, kAll);
    zoom_ = std::isfinite(z) && z > 0.0 ? z : 1.0;
    suffix_ = e->getbs(pc::txt::kResizeSuffix, nullptr, kAll);
  }
  // Sends one request for each meter the layout switches on, with the meter's index as the value.
  if (layout_->meterson != 0)
    for (int16_t j = 0; j < kMeters; ++j)
      if (layout_->meters.at(j)->on != 0) e->setbh(pc::i16::kMeterRequest, j, nullptr, kAll);
  defmodv_ = e->getbi(pc::int_::kDefaultMod, nullptr, kAll);
  finemodv_ = e->getbi(pc::int_::kZoomMod, nullptr, kAll);
  slidermode_ = e->getbi(pc::int_::kSliderMode, nullptr, kAll);
  // Zero or a negative setting leaves the current knob mode untouched.
  if (knob > 0) setKnobMode(knob);
}

// Built-in positions in unscaled pixels. The first eight sliders are 17 wide and 38 apart, so
// slider 3 spans 714 to 731.
void CoreEdit::geometry() {
  for (int32_t i = 0; i < 8; ++i) {
    CorePcst& c = *pcst_.at(i);
    c.left = 600 + 38 * i;
    c.top = 80;
    c.right = 617 + 38 * i;
    c.bottom = 276;
    c.travel = 160;
  }
  // Each row is left, top, right, bottom, for sliders 8 and 9.
  const int32_t wide[2][4] = {{55, 142, 109, 276}, {113, 142, 167, 276}};
  for (int32_t k = 0; k < 2; ++k) {
    CorePcst& c = *pcst_.at(8 + k);
    c.left = wide[k][0];
    c.top = wide[k][1];
    c.right = wide[k][2];
    c.bottom = wide[k][3];
    c.travel = 98;
  }
  // Uses the same 38-pixel step as the sliders, so each pair starts 2 pixels inside its slider's
  // left edge, one lamp above the other.
  for (int32_t j = 0; j < kLampPairs; ++j) {
    CoreLmpp& p = *lamps_.at(j);
    p.present = 1;
    p.x[0] = p.x[1] = 602 + 38 * j;
    p.y[0] = 8;
    p.y[1] = 18;
  }
  // The frame count of 3 holds unless lamps() finds a positive one in the skin, or bitmaps() finds
  // a separate off image.
  lampa_.present = 1;
  lampa_.x = 189;
  lampa_.y = 254;
  lampa_.frames = 3;
  lampb_.present = 1;
  lampb_.button = 0;
  lampb_.x = 230;
  lampb_.y = 254;
  lampb_.frames = 3;
}

// Copies the skin's control positions, scaled by sc(), over the built-in ones.
void CoreEdit::skinsliders() {
  const CoreSkly& l = *layout_;
  if (l.slideron == 0) {
    // Without a slider section every slot is a plain vertical slider.
    for (int32_t i = 0; i < kSliders; ++i) slon_[i] = 1;
    // Leaves the whole function, so the lamp pairs, screws, pads and buttons below are not read
    // from the skin either.
    return;
  }
  for (int32_t i = 0; i < kSliders; ++i) {
    const CoreSksl& s = *l.sliders.at(i);
    slon_[i] = s.on;
    slknob_[i] = s.knob;
    slhoriz_[i] = s.horizontal;
    sluntag_[i] = s.untag;
    slnobg_[i] = s.nobackground;
    // A slider that is off still has its flags copied above, but keeps its earlier rectangle and
    // travel.
    if (s.on == 0) continue;
    CorePcst& c = *pcst_.at(i);
    c.left = sc(s.minx);
    c.top = sc(s.miny);
    c.right = sc(s.maxx);
    c.bottom = sc(s.maxy);
    c.travel = sc(s.height);
  }
  // Lamp pair j belongs to slider j. One pair present is enough to set lampson_, which makes
  // bitmaps() load the lamp image.
  for (int32_t j = 0; j < kLampPairs; ++j) {
    const CoreSksl& s = *l.sliders.at(j);
    CoreLmpp& p = *lamps_.at(j);
    p.present = s.topled;
    if (s.topled == 0) continue;
    lampson_ = 1;
    p.x[0] = sc(s.topx);
    p.y[0] = sc(s.topy);
    p.x[1] = sc(s.bottomx);
    p.y[1] = sc(s.bottomy);
  }
  for (int32_t j = 0; j < kScrews; ++j) {
    const CoreSksw& w = *l.screws.at(j);
    CoreScwe& s = *screws_.at(j);
    // A screw shows only if the setting, the layout's screw section and the screw's own flag all
    // agree.
    s.present = screwset_ != 0 && l.screwson != 0 && w.on != 0 ? 1 : 0;
    if (s.present == 0) continue;
    screwson_ = 1;
    s.x = sc(w.x);
    s.y = sc(w.y);
  }
  if (skin_.valid()) {
    for (int32_t j = 0; j < kPads; ++j) {
      const CoreSkpd& d = *skin_->global().pads.at(j);
      CorePade& p = *pads_.at(j);
      p.present = d.on;
      if (d.on == 0) continue;
      p.left = sc(d.minx);
      p.top = sc(d.miny);
      p.right = sc(d.maxx);
      p.bottom = sc(d.maxy);
      p.sx = d.sx;
      p.sy = d.sy;
      p.sr = d.sr;
      p.sz = d.sz;
      // Width and height stay in unscaled skin units, unlike the rectangle above. Converting to
      // double first keeps the subtraction from overflowing int32.
      p.width = static_cast<double>(d.maxx) - d.minx;
      p.height = static_cast<double>(d.maxy) - d.miny;
      p.qx = d.qx;
      p.qy = d.qy;
    }
  }
  if (l.setupon != 0) {
    // The count comes from the skin, so it is clamped to the size buttons_ was given before it is
    // used as an index bound.
    const int32_t n = std::clamp<int32_t>(l.lastitem, 0, kButtons);
    for (int32_t k = 0; k < n; ++k) {
      const CoreSkbt& b = *l.items.at(k);
      // buttonbitmaps() applies the same clamp and the same test; keep the two alike, or a button
      // could get an image without a position.
      if (b.active == 0 && b.ledpass == 0) continue;
      CoreBtne& t = *buttons_.at(k);
      t.onx = sc(b.bx);
      t.ony = sc(b.by);
      t.offx = sc(b.offx);
      t.offy = sc(b.offy);
      for (int32_t s = 0; s < CoreBtne::kSlots; ++s) {
        t.slots[s].px = sc(b.leds.at(s)->x);
        t.slots[s].py = sc(b.leds.at(s)->y);
      }
    }
  }
  // Positions are set for every extra button, active or not, while buttonbitmaps() loads images
  // only for active ones.
  if (l.talvon4 != 0) {
    for (int32_t k = 0; k < kExtras; ++k) {
      const CoreSkbt& b = *l.t4buttons.at(k);
      CoreBtne& t = *extras_.at(k);
      t.onx = sc(b.bx);
      t.ony = sc(b.by);
      t.offx = sc(b.offx);
      t.offy = sc(b.offy);
    }
  }
}

// Clears the bypass zone first, so it stays empty when the skin has no global section; the lamps
// then keep the values from geometry().
void CoreEdit::lamps() {
  zoneleft_ = zonetop_ = zoneright_ = zonebottom_ = 0;
  if (!skin_.valid() || skin_->global().globalon == 0) return;
  const CoreSkgl& g = skin_->global();
  lampa_.present = g.overflowon;
  lampa_.x = g.geo(CoreSkgl::kOverflow);
  lampa_.y = g.geo(CoreSkgl::kOverflow + 1);
  // Zero or a negative count keeps the built-in frames, and a large one is capped to fit int16.
  if (g.geo(CoreSkgl::kOverflow + 4) > 0) lampa_.frames = static_cast<int16_t>(std::min(g.geo(CoreSkgl::kOverflow + 4), 32767));
  lampa_.offx = g.geo(CoreSkgl::kOverflow + 2);
  lampa_.offy = g.geo(CoreSkgl::kOverflow + 3);
  lampb_.present = g.bypasson;
  // Only the zone's top-left corner is known here. bitmaps() adds the other corner once the lamp's
  // image gives a size.
  lampb_.x = zoneleft_ = g.geo(CoreSkgl::kBypass);
  lampb_.y = zonetop_ = g.geo(CoreSkgl::kBypass + 1);
  if (g.geo(CoreSkgl::kBypass + 4) > 0) lampb_.frames = static_cast<int16_t>(std::min(g.geo(CoreSkgl::kBypass + 4), 32767));
  lampb_.offx = g.geo(CoreSkgl::kBypass + 2);
  lampb_.offy = g.geo(CoreSkgl::kBypass + 3);
  lampb_.button = g.bypassbutton;
  lampb_.bx = g.bypassx;
  lampb_.by = g.bypassy;
}

void CoreEdit::meters() {
  const CoreSkly& l = *layout_;
  nospeed_ = 0;
  if (l.meterson == 0) {
    // Built-in: 40 meters of 12 LEDs, 23 pixels apart, with a wider gap
    // between meters 1 and 2.
    int32_t x = 47;
    // The first meters land at x 47, 70, 106 and 129, and every later one 23 further on. The LEDs
    // of a meter run down from y 13 in steps of 10.
    for (int32_t j = 0; j < kMeters; ++j) {
      if (j == 1) x += 23;
      if (j == 2) x += 36;
      if (j > 2) x += 23;
      mton_[j] = 1;
      CoreMtre& m = *meters_.at(j);
      m.count = kLeds;
      m.fall = fall_;
      for (int32_t k = 0; k < kLeds; ++k) {
        CoreMled* d = m.led(k);
        d->x = x;
        d->y = 13 + 10 * k;
      }
    }
  } else {
    for (int32_t j = 0; j < kMeters; ++j) {
      const CoreSkmt& r = *l.meters.at(j);
      CoreMtre& m = *meters_.at(j);
      mton_[j] = r.on;
      CoreList<CoreSkld>& leds = const_cast<CoreSkmt&>(r).leds;
      const int32_t count = leds.count();
      // Only the stored count is capped to int16; the loop below still visits every LED of the
      // record.
      m.count = static_cast<int16_t>(std::min(count, 32767));
      m.direction = r.offreversed != 0 ? 1.0 : -1.0;
      m.fall = r.nospeed != 0 ? 0.0 : fall_;
      // The name "NULL" stands for no number strip, and the numeric fields are then left alone.
      m.numeric = r.numstrip != CoreStrg("NULL") ? 1 : 0;
      if (m.numeric != 0) {
        m.glyphs = r.numstrip;
        m.field->setup(r.numstrip, CoreStrg("_"), 0, 0);
        m.nummin = r.nummin;
        m.nummax = r.nummax;
        m.numadjust = r.numadjust;
        m.format = r.numformat;
        m.formatmin = r.numformatmin;
        m.formatmax = r.numformatmax;
      }
      if (r.nospeed != 0 && r.on != 0) nospeed_ = 1;
      for (int32_t k = 0; k < count; ++k) {
        const CoreSkld* s = leds.at(k);
        if (s == nullptr) continue;
        CoreMled* d = m.led(k);
        d->x = sc(s->x);
        d->y = sc(s->y);
        d->threshold = s->db;
        if (m.numeric != 0) d->numpos = s->numpos;
        // Maps a level to its LED for meters that need an exact match. With direction -1 the key
        // is made from the LED's own level, with 1 from its negation: -6 keys as -6 or as 6. If
        // two LEDs yield one key, the later replaces the earlier.
        if (r.dbexact != 0) {
          CoreLock g(m.exactlock);
          m.exact[numkey(m.direction * s->db * -1.0, 10000.0)] = k;
        }
      }
    }
  }
  meter1absent_ = mton_[1] == 0 ? 1 : 0;
  meter3absent_ = mton_[3] == 0 ? 1 : 0;
  // Set when at least one meter from index 4 up is on.
  extmeters_ = 0;
  for (int32_t j = 4; j < kMeters; ++j)
    if (mton_[j] != 0) extmeters_ = 1;
}

// Positions are filled even for indicators that are off; bitmaps() tests the flag before loading.
// A null LED record is skipped, so index k still means the same LED in both places.
void CoreEdit::indicators() {
  const CoreSkly& l = *layout_;
  if (l.bitmapson == 0) return;
  for (int32_t j = 0; j < kIndicators; ++j) {
    const CoreSkbi& r = *l.bitmaps.at(j);
    CoreBixe& b = *bixes_.at(j);
    b.count = r.count;
    const int32_t n = r.leds.count();
    for (int32_t k = 0; k < n; ++k) {
      const CoreSkld* s = r.leds.at(k);
      if (s == nullptr) continue;
      CoreMled* d = b.led(k);
      d->x = sc(s->x);
      d->y = sc(s->y);
    }
  }
}

// Slot 0 holds the main menu and slot k the menu of add-on k - 1, so the table has one slot more
// than there are add-ons.
void CoreEdit::menusmk() {
  ids_ = CoreHndl<CoreMids>(new CoreMids());
  menus_.clear();
  menus_.resize(CoreSkgl::kAddons + 1);
  if (!skin_.valid()) {
    menus_[0] = std::make_unique<CoreMenu>(ppwr_, sc(-1), sc(-1), 0, 0, false, 0, ids_);
    return;
  }
  const CoreSkgl& g = skin_->global();
  // The extent is subtracted in int64 before scaling. With zoom 1.5, a box from 10 to 210 gets its
  // corner at 15 and a width of 300.
  auto box = [&](const CoreDvec<int32_t>& geo, int32_t set) {
    const int32_t minx = *geo.at(CoreSkgl::kMenuMinX), maxx = *geo.at(CoreSkgl::kMenuMaxX);
    const int32_t miny = *geo.at(CoreSkgl::kMenuMinY), maxy = *geo.at(CoreSkgl::kMenuMaxY);
    return std::make_unique<CoreMenu>(ppwr_, sc(minx), sc(miny), sc(int64_t{maxx} - minx), sc(int64_t{maxy} - miny),
                                      *geo.at(CoreSkgl::kMenuLast) > 0, set, ids_);
  };
  menus_[0] = box(g.geometry, 0);
  for (int32_t k = 1; k <= CoreSkgl::kAddons; ++k) {
    const CoreSkad& a = *g.addons.at(k - 1);
    const CoreStrg root = nullzr(a.root);
    // An add-on without a root leaves its slot null instead of closing the gap, so whoever indexes
    // menus_ has to test the slot.
    if (root.size() == 0 || root == CoreStrg("0")) continue;
    menus_[static_cast<std::size_t>(k)] = box(a.box, k);
  }
}

// Single route for the editor's own bitmap requests. It relies on the constructor's pool lock and
// on skinfs_, which is held only during construction.
void CoreEdit::load(const CoreStrg& name, CoreBitm** out, int32_t id) {
  opts_.load(pool_.get(), bitmaps_, skinfs_, name, out, id, second_, false);
}

void CoreEdit::bitmaps() {
  const CoreSkgl* g = skin_.valid() ? &skin_->global() : nullptr;
  const CoreStrg none("NULL");
  load(nullzr(g != nullptr ? g->background : none), &background_, 100);
  load(CoreStrg("0"), &busyimg_, 98);
  load(nullzr(g != nullptr ? g->overflowled : none), &lampaon_, 0);
  // A separate off image replaces the frame strip: frames becomes -1, overriding the count that
  // geometry() or lamps() set. Otherwise the count stands and there is no off image.
  if (g != nullptr && g->overflowoff != none) {
    load(nullzr(g->overflowoff), &lampaoff_, 0);
    lampa_.frames = -1;
  } else {
    lampaoff_ = nullptr;
  }
  load(nullzr(g != nullptr ? g->bypassled : none), &lampb_.lamp, 0);
  load(nullzr(g != nullptr ? g->bypassbmp : none), &lampb_.buttonbmp, 0);
  // Completes the zone begun in lamps(): left 230 with a lamp 20 wide gives right 250. If the lamp
  // has no image, right and bottom stay 0.
  if (lampb_.lamp != nullptr) {
    zoneright_ = zoneleft_ + static_cast<int32_t>(lampb_.lamp->getWidth());
    zonebottom_ = zonetop_ + static_cast<int32_t>(lampb_.lamp->getHeight());
  }
  if (g != nullptr && g->bypassoff != none) {
    load(nullzr(g->bypassoff), &lampb_.off, 401);
    lampb_.frames = -1;
  } else {
    lampb_.off = nullptr;
  }
  const CoreSkly& l = *layout_;
  for (int32_t i = 0; i < kSliders; ++i) {
    if (slon_[i] == 0) continue;
    const CoreSksl& s = *l.sliders.at(i);
    CorePcst& c = *pcst_.at(i);
    for (int32_t k = 0; k < CorePcst::kSlots; ++k) {
      load(nullzr(*s.bitmaps.at(k)), &c.bitmaps[k], 104);
      c.numbers[k] = *s.numbers.at(k);
    }
    // A knob reports its strip's height less one travel: height 640 with travel 40 gives 600. With
    // no image, or one of zero height, that becomes -40. A plain slider reports its travel
    // unchanged.
    if (slknob_[i] != 0) {
      CoreBitm* b0 = c.bitmaps[0];
      c.reported = b0 != nullptr && b0->getHeight() > 0 ? static_cast<int32_t>(b0->getHeight()) - c.travel : -c.travel;
    } else {
      c.reported = c.travel;
    }
    if (s.numon != 0) load(nullzr(s.numled), &c.numled, 104);
  }
  if (skin_.valid()) {
    // The id advances only for pads that are present, so switching a pad off shifts the ids of
    // those after it.
    int32_t id = 200;
    for (int32_t j = 0; j < kPads; ++j) {
      if (pads_.at(j)->present == 0) continue;
      load(nullzr(skin_->global().pads.at(j)->bitmap), &pads_.at(j)->handle, id++);
    }
  }
  buttonbitmaps();
  // All pairs share one image, named by slider 0, whichever slider's lamps are on.
  if (lampson_ != 0) load(nullzr(l.sliders.at(0)->ledtop), &sliderlamp_, 0);
  for (int32_t j = 0; j < kScrews; ++j)
    if (screws_.at(j)->present != 0) load(nullzr(l.screws.at(j)->bitmap), &screws_.at(j)->bitmap, 0);
  meterbitmaps();
  if (l.bitmapson != 0) {
    for (int32_t j = 0; j < kIndicators; ++j) {
      const CoreSkbi& r = *l.bitmaps.at(j);
      if (r.on == 0) continue;
      CoreBixe& b = *bixes_.at(j);
      const int32_t n = r.leds.count();
      for (int32_t k = 0; k < n; ++k) {
        const CoreSkld* s = r.leds.at(k);
        // Unlike the meters, an LED without an image is skipped altogether: nothing is requested
        // and it is not marked present.
        if (s == nullptr || s->bitmap == none) continue;
        CoreMled* d = b.led(k);
        load(s->bitmap, &d->bitmap, 0);
        d->present = 1;
      }
    }
  }
  scopebitmaps();
}

// Hands out running ids from 300. The on and off images take one each and all LED slots of a
// button share the next. A button with an off image uses 300, 301 and 302 for its LEDs, and the
// next starts at 303; without one, the LEDs use 301 and the next starts at 302.
void CoreEdit::buttonbitmaps() {
  const CoreSkly& l = *layout_;
  const CoreStrg none("NULL");
  int32_t n = 300;
  if (l.setupon != 0) {
    const int32_t count = std::clamp<int32_t>(l.lastitem, 0, kButtons);
    for (int32_t k = 0; k < count; ++k) {
      const CoreSkbt& b = *l.items.at(k);
      if (b.active == 0 && b.ledpass == 0) continue;
      CoreBtne& t = *buttons_.at(k);
      if (b.program == 0) {
        load(nullzr(b.button), &t.on, n++);
        btoff_[k] = b.buttonoff != none ? 1 : 0;
        if (btoff_[k] != 0) load(nullzr(b.buttonoff), &t.off, n++);
        for (int32_t s = 0; s < CoreBtne::kSlots; ++s) {
          const CoreSkld& d = *b.leds.at(s);
          btled_[k][s] = d.on;
          if (d.on != 0) load(nullzr(d.bitmap), &t.slots[s].bitmap, n);
        }
        ++n;
      } else {
        // In this branch btoff_ records whether the item has a button image at all, not an off
        // image, and an LED counts as present by its image name instead of its on flag. The id
        // still advances when there is no button image.
        btoff_[k] = b.hasbutton;
        if (b.hasbutton != 0) load(nullzr(b.button), &t.on, n++);
        for (int32_t s = 0; s < CoreBtne::kSlots; ++s) {
          const CoreSkld& d = *b.leds.at(s);
          btled_[k][s] = d.bitmap != none ? 1 : 0;
          if (btled_[k][s] != 0) load(nullzr(d.bitmap), &t.slots[s].bitmap, n);
        }
        ++n;
      }
    }
  }
  // Continues the numbering where the items stopped, using two ids for each active extra.
  if (l.talvon4 != 0) {
    for (int32_t k = 0; k < kExtras; ++k) {
      const CoreSkbt& b = *l.t4buttons.at(k);
      if (b.active == 0) continue;
      CoreBtne& t = *extras_.at(k);
      load(nullzr(b.button), &t.on, n++);
      load(nullzr(b.buttonoff), &t.off, n++);
    }
  }
}

void CoreEdit::meterbitmaps() {
  const CoreSkly& l = *layout_;
  const CoreStrg none("NULL");
  // LED names of "NULL" name no file: they are requested as "0", so the
  // skin's folder is not searched for a file of that name (the built-in
  // meters alone would search it 480 times).
  if (l.meterson == 0) {
    for (int32_t j = 0; j < kMeters; ++j) {
      CoreMtre& m = *meters_.at(j);
      for (int32_t k = 0; k < m.count; ++k) {
        CoreMled* d = m.led(k);
        d->present = 1;
        load(nullzr(none), &d->bitmap, 0);
      }
    }
    return;
  }
  for (int32_t j = 0; j < kMeters; ++j) {
    if (mton_[j] == 0) continue;
    const CoreSkmt& r = *l.meters.at(j);
    CoreMtre& m = *meters_.at(j);
    // One image serves the whole meter, so its LEDs are only marked present and get no bitmaps of
    // their own.
    if (r.led != none) {
      m.bar = 1;
      load(r.led, &m.barbitmap, 0);
      for (int32_t k = 0; k < m.count; ++k) m.led(k)->present = 1;
      continue;
    }
    const int32_t n = r.leds.count();
    for (int32_t k = 0; k < n; ++k) {
      const CoreSkld* s = r.leds.at(k);
      if (s == nullptr) continue;
      CoreMled* d = m.led(k);
      // An LED named "NULL" is marked absent but still requested, under the name "0".
      d->present = s->bitmap != none ? 1 : 0;
      load(nullzr(s->bitmap), &d->bitmap, 0);
    }
  }
}

void CoreEdit::scopebitmaps() {
  CoreSksc& s = *scopeslay_;
  // An empty name requests nothing and leaves the pointer as it was.
  auto one = [&](const CoreStrg& name, CoreBitm** out) {
    if (name.size() > 0) load(name, out, 0);
  };
  // One entry per present scope of a kind, in record order: background,
  // foreground, then the kind's line bitmaps.
  auto kind = [&](auto& records, uint32_t count, int32_t k, auto lines) {
    for (uint32_t r = 0; r < count; ++r) {
      auto& rec = records.at(r);
      if (rec.on == 0) continue;
      ScopeBitmaps b;
      one(rec.background, &b.background);
      one(rec.foreground, &b.foreground);
      lines(rec, b);
      // Entries are packed: with records 0 and 2 on, record 2 becomes entry 1. Anything reading
      // scopebm_ must count present scopes, not use the record number.
      scopebm_[k].push_back(b);
    }
  };
  auto none = [](auto&, ScopeBitmaps&) {};
  kind(s.evf, CoreSksc::kEvf, 0, [&](CoreSkev& e, ScopeBitmaps& b) {
    // The line number is kept as the index, so a line that is off leaves a gap instead of moving
    // the later ones down.
    for (uint32_t n = 0; n < CoreSkev::kLines; ++n)
      if (e.lines.at(n).on != 0) one(e.lines.at(n).middle, &b.lines[n]);
  });
  kind(s.xy, CoreSksc::kXy, 1, [&](CoreSkxy& x, ScopeBitmaps& b) {
    for (uint32_t n = 0; n < CoreSkxy::kInputs; ++n)
      if (x.inputs.at(n).on != 0) one(x.inputs.at(n).middle, &b.lines[n]);
  });
  kind(s.eq, CoreSksc::kEq, 2, none);
  kind(s.meter, CoreSksc::kMeter, 3, none);
}

// Passes the mode straight to StripKnob's static function; this editor keeps no copy of it.
bool CoreEdit::setKnobMode(int32_t mode) { return tvgui::StripKnob::setKnobMode(mode); }

// Hands out a pointer to the editor's own rectangle, valid only while the editor lives and not for
// the caller to free. The constructor has already sized it from the background.
bool CoreEdit::getRect(ERect** rect) {
  if (rect == nullptr) return false;
  *rect = &rect_;
  return true;
}
