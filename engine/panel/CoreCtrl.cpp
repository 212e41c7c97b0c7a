#include "engine/panel/CoreCtrl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/core/PrcsCodes.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int16_t kAll = -1;
// Host parameter event kind of the display's input queue (a program
// request with the value at offset 8).
constexpr int16_t kRequestEvent = 4;
// Set-up item groups a control's base id may name.
constexpr int32_t kGroups = 320;

void ctrlNote(const char* text) { logmsg(CoreStrg(text), 0, 7); }

// allsel: an array request of n entries, all selected, entry i at index i.
template <class T>
void allsel(CoreFtab<T>& t, uint32_t n) {
  t = CoreFtab<T>(n);
  for (uint32_t i = 0; i < n; ++i) {
    t.req[i] = 1;
    t.vec1[i] = static_cast<int32_t>(i);
  }
}

}  // namespace

CoreCtrl::CoreCtrl(CtrlFace* effect, CoreHndl<CorePctx> ctx, uint8_t nothread, Opts opts)
    : CtrlBase(std::move(ctx)), effect_(effect), sleeper_(std::move(opts.sleep)), nothread_(nothread) {
  ctrlNote("CoreCtrl constructor starts");
  setmd(kTickAll);
  allsel(ctlnorms_, kHostSlots);
  allsel(ctldisplays_, kHostSlots);
  allsel(paramcells_, kHostSlots);
  allsel(leds_, 8);
  if (ctx_.valid()) {
    queue_ = ctx_->queue();
    ctxflag_ = ctx_->ctxflag() ? 1 : 0;
    if (dsif_.valid()) link_ = dsif_->link();
    CoreHndl<CoreSkin> skin = ctx_->skin();
    if (skin.valid()) {
      pmap_ = skin->pmap();
      layout_ = skin->layout();
      buttons_ = skin->sqtb();
      scopes_ = skin->scopes();
    }
  }
  // The editor, or the stand-in that holds the table and the cell.
  if (opts.editor) edit_ = opts.editor(ctx_, effect_);
  hased_ = edit_.valid() ? 1 : 0;
  if (!edit_.valid()) edit_ = CoreHndl<EditFace>(new EditFace());
  if (CoreEngn* e = engine()) {
    echo_ = e->getbb(prcscode::bln::kParamEvents, nullptr, kAll) ? 1 : 0;
    round_ = e->getbb(prcscode::bln::kEventRound, nullptr, kAll) ? 1 : 0;
    const int32_t period = e->getbl(prcscode::i32::kGuiRate, nullptr, kAll);  // microseconds
    // A period below 1 ms still sleeps 1 ms: the thread never spins.
    sleep_ = std::max(kMinSleep, static_cast<int32_t>(period * 0.001));
    if (ctx_->remoteup()) setmd(ctx_->remotemode() ? kTickAllRemote : kTickAllLinked);
    reopenload_ = e->getbb(prcscode::bln::kReopenLoad, nullptr, kAll) ? 1 : 0;
    followi_ = e->getbh(prcscode::i16::kTrueBypass, nullptr, kAll);
    requestgate_ = e->getbb(prcscode::bln::kRequestGate, nullptr, kAll) ? 1 : 0;
  }
  const uint32_t n =
      buttons_.valid() ? static_cast<uint32_t>(std::clamp<int32_t>(buttons_->last, 0, kLamps)) : 0u;
  allsel(guirefresh_, n);
  allsel(instslots_, n);
  allsel(presetmembers_, n);
  allsel(keyindexbuilt_, n);
  for (uint32_t i = 0; i < n; ++i) presetmembers_.req[i] = keyindexbuilt_.req[i] = 0;
  if (ctx_.valid() && engine() != nullptr) {
    feeds_ = CoreHndl<feedtab>(new feedtab());
    edit_->setfeeds(feeds_);
    feedreg();
    if (nothread_ == 0) thread_.start();
  }
  ctrlNote("CoreCtrl constructor ends");
}

CoreCtrl::~CoreCtrl() {
  ctrlNote("CoreCtrl destructor starts");
  close();
  ctrlNote("CoreCtrl destructor ends");
  rings_.clear();
  xys_.clear();
  bound_.clear();
  groups_.clear();
}

CoreHndl<CtrlBase> CoreCtrl::make(const CtrlArgs& a) {
  return CoreHndl<CtrlBase>(new CoreCtrl(a.effect, a.ctx, a.nothread));
}

std::function<CoreHndl<CtrlBase>(const CtrlArgs&)> CoreCtrl::maker(EditMake editor) {
  return [editor = std::move(editor)](const CtrlArgs& a) {
    Opts o;
    o.editor = editor;
    return CoreHndl<CtrlBase>(new CoreCtrl(a.effect, a.ctx, a.nothread, std::move(o)));
  };
}

CoreEngn* CoreCtrl::engine() const {
  return ctx_.valid() && ctx_->engine().valid() ? ctx_->engine().get() : nullptr;
}

void CoreCtrl::close() {
  if (open_.exchange(0) == 0) return;
  ctrlNote("CoreCtrl close starts");
  {
    // A pass in progress ends first; the thread skips passes meanwhile.
    CoreLock g(tick_);
    quit();
    thread_.stop();
  }
  ctrlNote("CoreCtrl destructor thread removed");
  // The rings and XY cells are emptied; the event queue, the map and the
  // editor's table stay until destruction: a host thread's late parameter
  // event may still read them (it finds the controller closed).
  {
    CoreLock g(tick_);
    effect_ = nullptr;
    link_.reset();
    for (Ring& r : rings_) r.feed.reset();
    for (Xy& x : xys_) x.feed.reset();
  }
  ctrlNote("CoreCtrl close ends");
}

void CoreCtrl::start() {
  if (nothread_ == 0 || open_.load() == 0) return;
  nothread_ = 0;
  thread_.start();
}

void CoreCtrl::quit() noexcept {
  thread_.quit();
  quitev_.set();
}

void CoreCtrl::setmd(int32_t mode) {
  putmode(mode);
  if (mode == kTickStop) quit();
  struct Row {
    uint8_t autom, guiref, edupd;
    int32_t mult;
    bool flag;
  };
  Row r;
  switch (mode) {
    case kTickAll:
    case kTickAllLinked: r = {1, 1, 1, 1, false}; break;
    case kTickDisplay: r = {0, 0, 0, 1, false}; break;
    case kTickEditor: r = {0, 0, 1, 1, true}; break;
    case kTickAllRemote:
    case kTickAllDouble: r = {1, 1, 1, 2, true}; break;
    case kTickStop: r = {0, 0, 0, 1, false}; break;
    default: return;
  }
  autom_.store(r.autom);
  guiref_.store(r.guiref);
  edupd_.store(r.edupd);
  mult_.store(r.mult);
  if (r.flag && hased_ != 0 && edit_.valid()) edit_->setflag(1);
  if (mode == kTickStop) quit();
}

void CoreCtrl::run() {
  while (!thread_.quitting()) {
    pass();
    if (thread_.quitting()) break;
    // One wait for the whole period: the thread wakes for its next pass
    // only, and a close or mode 6 sets the event that ends the wait early.
    const int32_t ms = std::max(sleep_, kMinSleep);
    if (sleeper_) {
      sleeper_(ms);
    } else {
      (void)quitev_.wait(ms);
    }
  }
  ctrlNote("CoreCtrl thread died");
}

void CoreCtrl::pass() {
  if (open_.load() == 0 || !tick_.tryac()) return;
  try {
    const int32_t editors = busy();
    meters(editors > 0);
    // The display's oldest queued request goes out before its tick.
    if (dsif_.valid()) (void)dsif_->drainq();
    bool displayed = false;
    bool refreshed = false;
    // A program read or reload the display queued is posted before its tick.
    if (dsif_.valid()) (void)dsif_->drainq();
    if (--dcount_ <= 0) {
      dcount_ = static_cast<int16_t>(kDisplay * mult_.load());
      if (dsif_.valid()) dsif_->update(editors > 0, ctxflag_ != 0);
      displayed = true;
      displays_.fetch_add(1);
    }
    if (autom_.load() != 0 && effect_ != nullptr) effect_->rfprm();
    if (guiref_.load() != 0 && --rcount_ == 0) {
      rcount_ = kRefresh;
      refresh();
      refreshed = true;
    }
    if (edupd_.load() != 0 && editors > 0 && displayed) {
      if (effect_ != nullptr) edwork();
    } else if (refreshed) {
      follow();
    }
    if (editors <= 0) reopen_ = false;
  } catch (...) {
    // A failing engine or effect call costs this pass only.
    if (!failed_) logerr(CoreStrg("CoreCtrl pass failed"), 1);
    failed_ = true;
  }
  passes_.fetch_add(1);
  tick_.relse();
}

void CoreCtrl::meters(bool shown) {
  // While an editor is open its meters need the master followers, which the
  // heuristic optimisation may have switched off. Told on every pass while
  // shown (an instance built meanwhile learns it too), once when hidden.
  if (!shown && !shown_) return;
  CoreEngn* e = engine();
  if (e == nullptr) return;
  e->setbb(prcscode::bln::kMetersShown, shown, nullptr, kAll);
  shown_ = shown;
}

void CoreCtrl::refresh() {
  CoreEngn* e = engine();
  if (e == nullptr || effect_ == nullptr) return;
  const double rate = effect_->hostsr();
  int32_t block = effect_->hostbs();
  if (e->getbb(prcscode::bln::kAutoHostBuffer, nullptr, kAll)) block = e->getbi(prcscode::int_::kAutoHostBlock, nullptr, kAll);
  e->setbi(prcscode::int_::kHostBuffer, block, nullptr, kAll);
  e->setbi(prcscode::int_::kGuiUpdate, static_cast<int32_t>(rate), nullptr, kAll);
  putfourch(e->getbb(prcscode::bln::kFourChannelEngine, nullptr, kAll));
  puttwoinputs(e->getbb(prcscode::bln::kStereoInput, nullptr, kAll));
  if (requestgate_ != 0 && e->getbb(prcscode::bln::kRoutingRequest, nullptr, kAll)) e->setbv(prcscode::cmd::kRoutingNumbers, nullptr, kAll);
  refreshes_.fetch_add(1);
}

void CoreCtrl::follow() {
  CoreEngn* e = engine();
  if (followi_ < 0 || e == nullptr) return;
  CoreCidx at{followi_, -1};
  const int32_t v = e->getbi(prcscode::int_::kMonitorMode, &at, kAll);
  e->setbi(prcscode::int_::kMonitorMode, v, &at, kAll);
}

void CoreCtrl::flgtbgrw(CoreFtab<bool>& t, uint32_t n) {
  if (t.count >= n) return;
  t.req.assign(n, 0);
  t.vec1.assign(n, 0);
  t.vec2.assign(n, 0);
  t.vals.assign(n, false);
  t.count = n;
}

void CoreCtrl::flgtbgr2(CoreFtab<int32_t>& t, uint32_t n) {
  if (t.count >= n) return;
  t.req.assign(n, 0);
  t.vec1.assign(n, 0);
  t.vec2.assign(n, 0);
  t.vals.assign(n, 0);
  t.count = n;
}

void CoreCtrl::prmev(int32_t slot, double x) {
  if (echo_ == 0 || open_.load() == 0 || !queue_.valid() || !layout_ || !edit_.valid()) return;
  const int32_t c = pmap_.valid() ? pmap_->ctrl(slot) : slot;
  const CoreSksl& e = *layout_->sliders.at(c);
  const int32_t n = *e.quantize.at(e.range);
  double v = x;
  // One step keeps the value: there is nothing to quantise to.
  if (n > 1) v = std::floor((n - 1) * x + 0.5) / (n - 1);
  if (e.reversed != 0) v = 1.0 - v;
  if (e.sequence < 0) return;
  double& last = *edit_->pstate().at(c);
  if (last == v) return;
  const bool first = last < 0.0;
  last = v;
  if (first) return;
  double s = (n - 1) * v;
  if (round_ != 0) s = std::floor(s + 0.5);
  const int32_t value = static_cast<int32_t>(std::trunc(s)) + e.sequence;
  int32_t second = -1;
  const int32_t g = e.sequence - 1;
  if (g >= 0 && g < kGroups) {
    const CoreSkbt& grp = *layout_->items.at(g);
    if (grp.condrefresh == edit_->instance()) second = value + grp.conddisp;
  }
  // The 48-byte record: kind, host slot, value, second value, three
  // fields (0, 0, 0), -1, the flags {memory, 0, gain, 1}, the rest 0.
  EvtqRec r;
  r.kind = kRequestEvent;
  r.sub = slot;
  uint8_t img[48] = {};
  std::memcpy(img, &r.kind, 2);
  std::memcpy(img + 4, &slot, 4);
  std::memcpy(img + 8, &value, 4);
  std::memcpy(img + 12, &second, 4);
  const int32_t none = -1;
  std::memcpy(img + 28, &none, 4);
  img[32] = layout_->slidermemory;
  img[33] = 0;
  img[34] = layout_->gainmemoff;
  img[35] = 1;
  std::memcpy(&r, img, sizeof r);
  queue_->push(r);
}
