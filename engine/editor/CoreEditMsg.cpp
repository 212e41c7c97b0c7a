// CoreEdit's message traffic: control changes routed to the effect (panel
// events, set-up buttons, control messages for the message thread, menu
// choices), the message thread's apply, the link worker's callback and the
// host's idle.
#include <algorithm>
#include <cmath>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Control.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/runtime/CoreLock.h"

namespace {

// Parameters whose record numbers (100000 + p) the fixed messages take.
constexpr int32_t kFixedFirst = CorePmsg::kEvent - CorePmsg::kParam;
constexpr int32_t kFixedLast = CorePmsg::kLoaded - CorePmsg::kParam;

// steps: slider s's quantize value for range r (the table's default entry
// outside it).
int32_t steps(const CoreSksl& s, int32_t r) { return *s.quantize.at(r); }

}  // namespace

double CoreEdit::now() const { return static_cast<double>(opts_.clock()) / 86400000.0; }

double CoreEdit::qntiz(const CoreSksl& s, int32_t range, double x) {
  const int32_t n = steps(s, range);
  if (n == 1) return 0.0;  // one step: 0 is the only value
  if (n > 1) x = std::floor((n - 1) * x + 0.5) / (n - 1);
  return s.reversed != 0 ? 1.0 - x : x;
}

void CoreEdit::sendev(const EvtqRec& r) { CorePmsg::send(ppwr_, CorePmsg::kEvent, &r, CorePmsg::kEventSize); }

int32_t CoreEdit::pageix(const CoreSkbt& item) {
  int32_t page;
  {
    CoreLock g(page_->valueLock());
    page = page_->value();
  }
  return item.condrefresh == page ? item.conddisp + item.sequence : -1;
}

int32_t CoreEdit::slotof(int32_t p) const { return pmap_.valid() ? pmap_->slot(p) : p; }

void CoreEdit::autopost(int32_t p, float x) {
  CoreLock g(linklock_);
  if (worker_ && ppwr_ != nullptr) ppwr_->lnkpost(reinterpret_cast<uint64_t>(this), slotof(p), x);
}

void CoreEdit::valueChanged(tvgui::Control* control) {
  if (control == nullptr) return;
  CoreLock g(lock_);
  if (built_ != 0) parmv(static_cast<int16_t>(control->getTag()), control->getValue(), 0);
}

void CoreEdit::controlBeginEdit(tvgui::Control* control) { edit(control, CoreCmsg::kBegin); }

void CoreEdit::controlEndEdit(tvgui::Control* control) { edit(control, CoreCmsg::kEnd); }

void CoreEdit::edit(tvgui::Control* control, int32_t number) {
  // Only slider tags: lamps and digits (later tags) begin edits while open
  // builds them under the editor lock.
  const int32_t t = control != nullptr ? control->getTag() : -1;
  if (t < kSliderTags || t >= kViewTags) return;
  CoreLock g(lock_);
  if (built_ == 0 || (slon_[t] == 0 && pcst_.at(t)->padaxis == 0)) return;
  const auto tag = static_cast<int16_t>(t);
  msgs_.post(CoreHndl<CoreCmsg>(new CoreCmsg{number + t, tag, 0.0f, 0, 0}));
}

void CoreEdit::parmv(int16_t t, float v, uint8_t force) {
  const CoreSkly& l = *layout_;
  const int32_t buttons = l.setupon != 0 ? std::clamp<int32_t>(l.lastitem, 0, kButtons) : 0;
  const bool setup = t >= kSetupTags && t < kSetupTags + buttons;
  const CoreSkbt& item = *l.items.at(t - kSetupTags);
  if (l.talvon4 != 0 && (t == kExtraTags || t == kExtraTags + 1)) {
    sendev(CoreEvrc::extra(t - kExtraTags));
  } else if (setup && t != lampbtag_ && item.ledpass != 0) {
    sendev(CoreEvrc::lampitem(item.sequence, l.slidermemory, l.gainmemoff));
  } else if (lampb_.button != 0 && t == lampbtag_) {
    sendev(CoreEvrc::hot(CoreEvrc::kFromLampB));
  } else if (setup && item.active != 0) {
    pnbtn(t);
  } else if (t >= kSliderTags && t < kViewTags) {
    if (slon_[t] == 0 && pcst_.at(t)->padaxis == 0) return;
    // The hold-off of the refresh reads the stamp by tag.
    const int16_t p = inmap_[t];
    if (p >= 0 && p < kSliders) pcst_.at(t)->lastgesture = now();
    CoreHndl<CoreCmsg> m(new CoreCmsg{CoreCmsg::kBase + t, t, v, force, 0});
    msgs_.post(m);
  } else if (t >= CoreMenu::kIdBase && ids_.valid()) {
    const int32_t set = ids_->setof(t);
    if (CoreMenu* m = menu(set)) m->selct();
  }
}

void CoreEdit::pnbtn(int16_t t) {
  const int32_t i = t - kSetupTags;
  const CoreSkly& l = *layout_;
  const CoreSkbt& item = *l.items.at(i);
  if (item.slopemix >= 0) {
    sendev(CoreEvrc::slope(i, static_cast<int16_t>(item.slopemix), item.slope));
    return;
  }
  const EvtqRec ev = CoreEvrc::setupitem(item.sequence, pageix(item), item.preset, item.presetaction,
                                         item.enablerouting, item.enablemix, l.slidermemory, l.gainmemoff);
  if (item.mixslave < 0) {
    sendev(ev);
    return;
  }
  // A mix slave: the item's place on the slave slider's steps goes to the
  // host and the value links instead of a panel event. A slider of one step
  // or none takes 0; the place stays inside the slider's range.
  const int16_t s = item.mixslave;
  const CoreSksl& slave = *l.sliders.at(s);
  const int32_t n = steps(slave, currange(s));
  float x = 0.0f;
  if (n > 1) x = static_cast<float>(std::clamp((item.sequence - slave.sequence) / static_cast<double>(n - 1), 0.0, 1.0));
  autopost(s, x);
  if (item.condmixslave >= 0 && item.condrefresh == page_->value()) autopost(item.condmixslave, x);
}

void CoreEdit::apply(int16_t t, float v, uint8_t force) {
  if (static_cast<uint16_t>(t) > 127) return;
  const int32_t p = inmap_[t];
  if (p < 0 || p >= kSliders || ppwr_ == nullptr) return;
  const CoreSkly& l = *layout_;
  const CoreSksl& s = *l.sliders.at(p);
  float d = v;
  if (p < kFixedFirst || p > kFixedLast) {
    CorePprc rec;
    int32_t size = 0;
    const int32_t r = CorePmsg::get(ppwr_, CorePmsg::kParam + p, &rec, CorePmsg::kParamSize, &size);
    if (r != CorePpwr::kDone || size != CorePmsg::kParamSize) return;
    if (rec.automated != 0) {
      // A forced message re-announces the engine's own value: writing its
      // placeholder value back would overwrite the engine's value.
      if (force != 0) return;
      rec.touch = 0;
      rec.setvalue = 0;
      rec.setnorm = 1;
      rec.norm = v;
      CorePmsg::send(ppwr_, CorePmsg::kParam + p, &rec, CorePmsg::kParamSize);
      return;
    }
    d = force != 0 ? static_cast<float>(rec.value) : v;
    if (force == 0 && static_cast<double>(d) == rec.value) return;
  }
  const int32_t range = currange(p);
  const double shown = qntiz(s, range, d);
  CorePcst& c = *pcst_.at(p);
  if (s.sequence >= 0 && noecho_ == 0 && (shown != c.lastshown || force != 0)) {
    const bool never = c.lastshown < 0.0;
    c.lastshown = shown;
    if (!never) {
      const int32_t n = steps(s, range);
      const int32_t index = static_cast<int32_t>((n - 1) * shown) + s.sequence;
      const int32_t item = s.sequence - 1;
      const int32_t page = item >= 0 && item < kButtons ? pageix(*l.items.at(item)) : -1;
      sendev(CoreEvrc::slidervalue(index, page, l.slidermemory, l.gainmemoff));
    }
  }
  autopost(p, static_cast<float>(shown));
}

void CoreEdit::edge(int16_t t, bool begin) {
  const int32_t p = static_cast<uint16_t>(t) <= 127 ? inmap_[t] : -1;
  if (p < 0 || p >= kSliders || ppwr_ == nullptr) return;
  ppwr_->gestr(slotof(p), begin);
}

void CoreEdit::flag() {
  CoreLock g(lock_);
  if (built_ == 0 || !kbhk_) return;
  uint8_t on = 0;
  int32_t size = 0;
  if (CorePmsg::get(ppwr_, CorePmsg::kFlag, &on, 1, &size) != CorePpwr::kDone || size != 1) return;
  if (on != 0 && kbon_ == 0) {
    kbhk_->kbhkon();
    kbon_ = 1;
  } else if (on == 0 && kbon_ != 0) {
    kbhk_->kbhkoff();
    kbon_ = 0;
  }
}

void CoreEdit::menuhead(int32_t n) {
  // The menus live as long as the editor; the editor lock is not held
  // while a menu rebuilds (it waits for the frame's menu lock, which an
  // open popup holds while its choice may call into the editor).
  CoreMenu* m = menu(n);
  {
    CoreLock g(lock_);
    if (built_ == 0 || m == nullptr) return;
  }
  uint8_t head[CorePmsg::kHeadSize] = {};
  int32_t size = 0;
  const int32_t r = CorePmsg::get(ppwr_, CorePmsg::kMenuHead + n, head, CorePmsg::kHeadSize, &size);
  if (r != CorePpwr::kDone || size != CorePmsg::kHeadSize) return;
  m->updte(CoreMhed::read(head));
}

void CoreEdit::updte(void* context, const CoreLevt& ev) {
  auto* e = static_cast<CoreEdit*>(context);
  if (e == nullptr || ev.kind != CoreLswr::kKindNote) return;
  const int32_t key = ev.key;
  if (key == CorePmsg::kState) {
    e->rfctl();
  } else if (key == CorePmsg::kLoaded) {
    e->rfbmp();
  } else if (key == CorePmsg::kFlag) {
    e->flag();
  } else if (key == CorePmsg::kNote) {
    // The window belongs to the UI thread: the next idle closes it.
    e->reqcl();
  } else if (key >= CorePmsg::kMenuHead && key < CorePmsg::kMenuHead + CorePmsg::kMenus) {
    e->menuhead(key - CorePmsg::kMenuHead);
  }
}

void CoreEdit::idle() {
  if (closereq_.load() != 0) {
    bool open;
    {
      CoreLock g(lock_);
      open = built_ != 0 || frame_.valid();
    }
    if (open) close();
    return;
  }
  CoreHndl<CoreFrme> f;
  {
    CoreLock g(lock_);
    pool_->lockp();
    if (built_ != 0 && dirty_ != 0 && frame_.valid()) {
      frame_->invalidRect(frame_->getViewSize());
      frame_->setDirty(false);
    }
    dirty_ = 0;
    f = frame_;
    pool_->unlkp();
  }
  // The frame idles (events, listener calls, popups, drawing) outside the
  // editor lock, which the listener calls take.
  if (f.valid()) f->idle();
}
