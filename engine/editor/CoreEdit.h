#pragma once
// CoreEdit: the skinned editor of one effect. The library entry's editor
// (EditLater) makes it at the host's first call that needs it (rectangle or
// open), not with the effect: construction reads the editor settings from the engine, fills the tables of
// sliders, lamps, meters, indicators, screws, pads and buttons from the skin
// (built-in geometry where the skin has no section), scales skin coordinates
// by the zoom factor and loads every bitmap. Open builds the frame and its
// views from those tables on the host's window, links the editor to the
// effect and announces the open; close releases what open made, in reverse.
//
// The skin model is shared and read only: the flags construction derives
// from it (sliders and meters marked present when the skin has none, button
// off-image flags, program entries' lamp flags) are kept here.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/editor/CoreBitm.h"
#include "engine/editor/CoreDisp.h"
#include "engine/editor/CoreEdmo.h"
#include "engine/editor/CoreFrme.h"
#include "engine/editor/CoreKbhk.h"
#include "engine/editor/CoreLswr.h"
#include "engine/editor/CoreMenu.h"
#include "engine/editor/CoreMids.h"
#include "engine/editor/CoreSvup.h"
#include "engine/editor/edtables.h"
#include "engine/editor/gui/PlatformFrame.h"
#include "engine/editor/mktimer.h"
#include "engine/panel/EditFace.h"
#include "engine/plugin/CoreLevt.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CorePmsg.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/plugin/VstEditor.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreMbox.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/skin/CoreSkin.h"

class CoreSscv;
class CoreXscv;
class CoreQscv;
class CoreMscv;

class CoreEdit : public EditFace, public VstEditor, public tvgui::ControlListener {
 public:
  static constexpr int32_t kSliders = 128;
  static constexpr int32_t kLampPairs = 8;
  static constexpr int32_t kMeters = 40;
  static constexpr int32_t kLeds = 12;  // LEDs of a built-in meter
  static constexpr int32_t kIndicators = 32;
  static constexpr int32_t kScrews = 4;
  static constexpr int32_t kPads = 2;
  static constexpr int32_t kButtons = 320;
  static constexpr int32_t kExtras = 2;
  static constexpr int32_t kMenuIds = 2000;  // id base of popup menu n: kMenuIds + n
  // View tags: a range per kind of view, so that a kind a skin leaves out
  // moves no other view's tag. The kinds of a fixed count take the tag of
  // their index whether or not they are present: slider i, set-up button k,
  // extra button k, lamp A's on and off rows and lamp B's (lamp A's strip
  // takes the on row's), lamp B's button, slider lamp k of pair m
  // (2 m + k), screw j, the busy image, and set-up lamp slot s of item k
  // (k x CoreBtne::kSlots + s). The editor tells sliders, set-up buttons,
  // extra buttons and lamp B's button apart by tag when they change, so
  // these ranges lie below the menus' ids (CoreMenu::kIdBase). The kinds
  // whose count the skin sets (the numeric displays' digits and text
  // entries, meter LEDs, indicator images, the display's margin cells)
  // number on from their base in open's order, far above the menus' ids; a
  // skin with more of them than the gap to the next base runs on into it,
  // which only repeats tags nothing tells apart.
  static constexpr int32_t kSliderTags = 0;
  static constexpr int32_t kViewTags = kSliderTags + kSliders;  // the first tag after the sliders'
  static constexpr int32_t kSetupTags = kViewTags;
  static constexpr int32_t kExtraTags = kSetupTags + kButtons;
  static constexpr int32_t kLampTags = kExtraTags + kExtras;
  static constexpr int32_t kLampButtonTag = kLampTags + 4;
  static constexpr int32_t kSliderLampTags = kLampButtonTag + 1;
  static constexpr int32_t kScrewTags = kSliderLampTags + 2 * kLampPairs;
  static constexpr int32_t kBusyTag = kScrewTags + kScrews;
  static constexpr int32_t kSetupLampTags = kBusyTag + 1;
  static constexpr int32_t kDigitTags = 8192;
  static constexpr int32_t kMeterTags = 12288;
  static constexpr int32_t kIndicatorTags = 20480;
  static constexpr int32_t kDisplayTags = 28672;
  static_assert(kSetupLampTags + kButtons * CoreBtne::kSlots <= CoreMenu::kIdBase,
                "the fixed tag ranges end before the menus' ids");

  // Loader: one bitmap request (the pool loader `bmload` unless a test
  // spies on the requests).
  using Loader = std::function<void(CoreBitm* pool, CoreList<CoreBmce>& list, CoreHndl<CoreFsys> fsys, CoreStrg name,
                                    CoreBitm** out, int32_t id, CoreHndl<CoreFsys> second, bool force)>;
  // PlatMake: the platform frame of the window open is given (the X11 child
  // window unless a test gives the headless one); null when it cannot be
  // made.
  using PlatMake = std::function<std::unique_ptr<tvgui::PlatformFrame>(tvgui::Frame& frame, void* parent)>;
  // Clock: milliseconds of a monotonic 64-bit clock (the platform's unless a
  // test steps its own).
  using Clock = std::function<uint64_t()>;

  struct Opts {
    Loader load;
    PlatMake platform;
    Clock clock;
  };

  // One bitmap list of a scope: background, foreground and line bitmaps.
  struct ScopeBitmaps {
    CoreBitm* background = nullptr;
    CoreBitm* foreground = nullptr;
    CoreBitm* lines[8] = {};
  };

  // CoreEdit: the editor of `effect` (may be null: nothing is sent) over
  // the plug-in context.
  CoreEdit(CoreHndl<CorePctx> ctx, CtrlFace* effect, Opts opts = {});
  ~CoreEdit() override;

  // make: the editor maker the library entry installs in the controller.
  static CoreHndl<EditFace> make(const CoreHndl<CorePctx>& ctx, CtrlFace* effect);

  // VstEditor.
  bool getRect(ERect** rect) override;
  bool open(void* window) override;
  void close() override;
  void idle() override;
  bool setKnobMode(int32_t mode) override;
  bool isOpen() const override { return system_ != nullptr; }

  // ControlListener: a control's change, routed by `parmv` while the
  // editor is open (UI thread).
  void valueChanged(tvgui::Control* control) override;
  // controlBeginEdit / controlEndEdit: a user's edit of a slider begins or
  // ends: queued behind the values before it, so the host hears begin,
  // values and end in order (UI thread).
  void controlBeginEdit(tvgui::Control* control) override;
  void controlEndEdit(tvgui::Control* control) override;

  // reqcl: the effect asks the editor to close (at the next idle); later
  // opens refuse.
  void reqcl() { closereq_ = 1; }

  // --- Message traffic (CoreEditMsg.cpp, CoreEditClose.cpp) ----------------
  // now: the editor clock's time as a fraction of a day (64-bit
  // milliseconds / 86,400,000: no wrap). Gesture stamps (`CorePcst::
  // lastgesture`, stamped into the state of the control's tag) use it.
  double now() const;
  // parmv: parameter value: routes a control change of tag t (see
  // CoreEditMsg.cpp): a panel event, a set-up button, a control message
  // queued for the message thread or a menu choice.
  void parmv(int16_t t, float v, uint8_t force);
  // pnbtn: panel button: a set-up button's change.
  void pnbtn(int16_t t);
  // qntiz: quantize: x on the steps of slider `s` in range `range` (its
  // quantize value n > 1: n - 1 equal steps; n = 1: 0; else x as it is),
  // then mirrored for a reversed slider.
  static double qntiz(const CoreSksl& s, int32_t range, double x);
  // Current range of slider i (its bitmap set and quantize value), editor
  // state any thread may read.
  uint8_t currange(int32_t i) const { return i >= 0 && i < kSliders ? range_[i].load() : 0; }
  void setrange(int32_t i, uint8_t r) {
    if (i >= 0 && i < kSliders) range_[i].store(r);
  }
  // closing: the effect asked the editor to close.
  bool closing() const { return closereq_.load() != 0; }
  // Message queues: outgoing (gestures, drained by the message thread) and
  // incoming (engine values for the refresh).
  uint64_t handled() const noexcept { return msgs_.handled(); }
  CoreMsgq& inq() noexcept { return msgs_.inq(); }
  CoreMsgq& outq() noexcept { return msgs_.outq(); }
  // ---------------------------------------------------------------------------


  // The knob mode and the default-value and fine modifiers are the GUI
  // layer's process-wide values (StripKnob::getKnobMode,
  // Control::getDefaultValueModifier, Control::getZoomModifier): the last
  // editor or host to set them wins for every editor of the process.

  // Read by tests.
  bool built() const { return built_ != 0; }
  double zoom() const { return zoom_; }
  double fall() const { return fall_; }
  double lampstep() const { return lampstep_; }
  int32_t scopems() const { return scopems_; }
  int16_t font() const { return font_; }
  int32_t blink() const { return blink_; }
  const CoreStrg& suffix() const { return suffix_; }
  CorePcst& pcst(int32_t i) { return *pcst_.at(i); }
  CoreLmpp& lamppair(int32_t j) { return *lamps_.at(j); }
  CoreMtre& meter(int32_t j) { return *meters_.at(j); }
  CoreBixe& indicator(int32_t j) { return *bixes_.at(j); }
  CoreScwe& screw(int32_t j) { return *screws_.at(j); }
  CorePade& pad(int32_t j) { return *pads_.at(j); }
  CoreBtne& button(int32_t k) { return *buttons_.at(k); }
  CoreBtne& extra(int32_t k) { return *extras_.at(k); }
  const CoreLmpa& lampa() const { return lampa_; }
  const CoreLmpb& lampb() const { return lampb_; }
  CoreVgrp* lampagroup() const { return lampagroup_.get(); }
  CoreVgrp* busygroup() const { return busygroup_.get(); }
  int32_t firstsetup() const { return kSetupTags; }
  int32_t lampbtag() const { return lampbtag_; }
  int32_t firstextra() const { return kExtraTags; }
  bool reannounce(int32_t i) const { return i >= 0 && i < kSliders && reann_[i] != 0; }
  CoreFrme* frame() const { return frame_.get(); }
  tvgui::PlatformFrame* platform() const { return plat_.get(); }
  CoreMenu* menu(int32_t n) { return n >= 0 && n < static_cast<int32_t>(menus_.size()) ? menus_[n].get() : nullptr; }
  int32_t menus() const { return static_cast<int32_t>(menus_.size()); }
  CoreDisp* display() const { return disp_.get(); }
  CoreBitm* background() const { return background_; }
  CoreBitm* busy() const { return busyimg_; }
  CoreBitm* lampaon() const { return lampaon_; }
  CoreBitm* lampaoff() const { return lampaoff_; }
  CoreBitm* sliderlamp() const { return sliderlamp_; }
  CoreSvup* hub() const { return hub_; }
  bool timer() const { return timer_ != nullptr; }
  // Scope views of a kind (0 EVF, 1 XY, 2 EQ, 3 meter).
  const std::vector<tvgui::View*>& scopes(int32_t kind) const { return views_[kind & 3]; }
  const std::vector<ScopeBitmaps>& scopebitmaps(int32_t kind) const { return scopebm_[kind & 3]; }
  // Flags derived from the skin.
  bool slideron(int32_t i) const { return i >= 0 && i < kSliders && slon_[i] != 0; }
  bool meteron(int32_t j) const { return j >= 0 && j < kMeters && mton_[j] != 0; }
  bool hasoff(int32_t k) const { return k >= 0 && k < kButtons && btoff_[k] != 0; }
  // Scope lines made by the opens so far, and those without a feed.
  int32_t lines() const { return lines_; }
  int32_t unfed() const { return unfed_; }
  // The link worker while the editor is open (null without an effect; kept
  // after a close the effect asked for, until destruction), and the
  // keyboard hook of the window.
  CoreLswr* worker() const { return worker_.get(); }
  CoreKbhk* kbhk() const { return kbhk_.get(); }
  // The editor-wide lock shared by every editor of the process. Construction,
  // open, close and teardown run under it, one editor at a time: they load
  // bitmaps and fonts through the skin model's file system, which every
  // editor of the process shares and whose item reads belong to one thread at
  // a time (construction may also add the scaled skin's container to it).
  // The refresh and the message traffic do not take it; the knob mode and
  // modifiers are atomics of the GUI layer and need no lock.
  static CoreSema& widelock();

 private:
  struct Prio {
    CoreStrg key;
    tvgui::View* view = nullptr;
    CoreKkgr* pair = nullptr;
    CoreVgrp* group = nullptr;
  };

  // Construction steps.
  void settings();
  void geometry();
  void skinsliders();
  void lamps();
  void meters();
  void indicators();
  void menusmk();
  void bitmaps();
  void buttonbitmaps();
  void meterbitmaps();
  void scopebitmaps();
  void load(const CoreStrg& name, CoreBitm** out, int32_t id);

  // Open steps.
  bool build(void* window);
  void sliders(std::vector<Prio>& prio);
  void numerics(std::vector<Prio>& prio);
  void setup(std::vector<Prio>& prio);
  void pads(std::vector<tvgui::View*>& padlist);
  // indicate: the indicator views, kind by kind, each kind on the tags of
  // its own range.
  void indicate(std::vector<Prio>& prio);
  void mklamps();
  void mkslamps();
  void mkscrews();
  void mkmeters();
  void mkindic(std::vector<Prio>& prio);
  void mkbusy();
  void link();
  // updte: update: the link worker's callback (on its thread).
  static void updte(void* context, const CoreLevt& ev);
  // apply: a control message on the message thread.
  void apply(int16_t tag, float value, uint8_t force);
  void edge(int16_t tag, bool begin);
  void edit(tvgui::Control* control, int32_t number);
  // Parts of apply, updte and parmv.
  int32_t pageix(const CoreSkbt& item);
  int32_t slotof(int32_t p) const;
  void autopost(int32_t p, float x);
  void sendev(const EvtqRec& r);
  void flag();
  void menuhead(int32_t n);
  void announce();
  void stack(std::vector<Prio>& prio, std::vector<tvgui::View*>& padlist);
  void scopesmk();
  void unscope();
  // adopt: takes the reference a view was made with: the view is listed
  // among the views close releases and, when `placed`, shown in the frame,
  // which shares that one reference (close removes it from the frame, or
  // forgets it when it never had a place). The one way open keeps a view
  // that no group or pair owns.
  template <class V>
  V* adopt(V* view, bool placed = true) {
    if (view == nullptr) return view;
    plain_.push_back(view);
    if (placed) frame_->addView(view);
    return view;
  }

  int32_t sc(int64_t v) const;
  int32_t sc(int32_t v) const { return sc(static_cast<int64_t>(v)); }

  CoreHndl<CorePctx> ctx_;
  CtrlFace* effect_;
  CorePpwr* ppwr_ = nullptr;
  Opts opts_;
  CoreHndl<CoreSkin> skin_;
  std::shared_ptr<const CoreSkly> layout_;
  CoreHndl<CoreSkrg> registry_;
  CoreHndl<CoreSksc> scopeslay_;

  // Message-thread side.
  CoreHndl<CoreMbox> page_;
  uint8_t noecho_ = 0;
  int16_t inmap_[kSliders] = {};
  CoreHndl<CorePmap> pmap_;
  CoreDvec<CorePcst> pcst_;

  int16_t font_ = 0;
  int32_t zoneleft_ = 0, zonetop_ = 0, zoneright_ = 0, zonebottom_ = 0;
  int32_t lampbtag_ = -1;  // kLampButtonTag with lamp B's button, else -1
  int32_t defmodv_ = -1, finemodv_ = -1, slidermode_ = 0;
  int32_t blink_ = 0, blinkcount_ = 0;
  int32_t scopems_ = 0;
  uint8_t built_ = 0;
  std::atomic<uint8_t> closereq_{0};
  std::atomic<uint8_t> bmpretry_{0};  // a lamp picture reload found the editor busy
  uint8_t meter1absent_ = 0, meter3absent_ = 0, extmeters_ = 0;
  uint8_t displayon_ = 0, lampson_ = 0, screwson_ = 0;
  uint8_t wheeloff_ = 0, dirty_ = 0, ordering_ = 0, keepgroups_ = 0, keeppairs_ = 0;
  uint8_t screwset_ = 0;  // setting 304
  double fall_ = 1.0, lampstep_ = 0.4;
  uint8_t nospeed_ = 0, scaled_ = 0;
  // The meters have taken a level from a refresh block since they were
  // built: until then there is no reading to fall back from.
  uint8_t metread_ = 0;
  double zoom_ = 1.0;
  CoreStrg suffix_;
  CoreBitm* background_ = nullptr;
  CoreBitm* busyimg_ = nullptr;
  CoreBitm* lampaon_ = nullptr;
  CoreBitm* lampaoff_ = nullptr;
  CoreBitm* sliderlamp_ = nullptr;
  CoreHndl<CoreVgrp> lampagroup_, busygroup_;
  CoreDvec<CoreLmpp> lamps_;
  CoreDvec<CoreMtre> meters_;
  CoreDvec<CoreBixe> bixes_;
  CoreDvec<CoreScwe> screws_;
  CoreLmpa lampa_;
  CoreLmpb lampb_;
  CoreDvec<CorePade> pads_;
  CoreDvec<CoreBtne> buttons_;
  CoreDvec<CoreBtne> extras_;
  CoreHndl<CoreKbcx> kbcx_;
  CoreHndl<CoreBitm> pool_;
  std::vector<CoreBitm*> direct_;
  CoreList<CoreBmce> bitmaps_;
  CoreHndl<CoreDisp> disp_;
  uint8_t kbon_ = 0;
  uint8_t reann_[kSliders] = {};
  CoreHndl<CoreFrme> frame_;
  std::unique_ptr<tvgui::PlatformFrame> plat_;
  void* system_ = nullptr;
  CoreSema lock_;
  double holdcont_ = 0.0, holdstep_ = 0.0;
  std::vector<std::unique_ptr<CoreMenu>> menus_;
  std::vector<ScopeBitmaps> scopebm_[4];
  CoreHndl<CoreMids> ids_;
  CoreStrg box_;  // container file of the skin's bitmaps (setting 291)
  CoreHndl<CoreFsys> second_;
  CoreHndl<CoreFsys> skinfs_;
  std::vector<tvgui::View*> views_[4];
  CoreSvup* hub_ = nullptr;
  TimerHolder timer_{nullptr, nullptr};
  ERect rect_{0, 0, 0, 0};

  // Skin-derived flags, editor-local.
  uint8_t slon_[kSliders] = {};
  uint8_t slknob_[kSliders] = {}, slhoriz_[kSliders] = {}, sluntag_[kSliders] = {}, slnobg_[kSliders] = {};
  uint8_t mton_[kMeters] = {};
  uint8_t btoff_[kButtons] = {};
  uint8_t btled_[kButtons][CoreBtne::kSlots] = {};

  // Views open made that are not owned by a group, pair or display.
  std::vector<tvgui::View*> plain_;
  std::unique_ptr<CoreLswr> worker_;
  std::unique_ptr<CoreKbhk> kbhk_;
  CoreSema linklock_;
  int32_t lines_ = 0, unfed_ = 0;
  std::atomic<uint8_t> range_[kSliders] = {};

  // ---- Refresh from the engine (CoreEditRefresh.cpp) ----
 public:
  static constexpr int32_t kAddonMenus = 10;  // add-on menus whose zones the block switches

  // rfctl: refresh control: brings every control, lamp, meter, indicator,
  // set-up button, add-on zone and the busy indicator up to the engine's
  // refresh block; on the link worker's thread. Skipped when the editor
  // lock is held elsewhere; views change only under the frame's draw lock.
  void rfctl();
  // rfbmp: refresh bitmaps: set-up lamps take the images a newly loaded
  // program brought into the skin's bitmap registry; on the link worker's
  // thread. When the editor lock is busy it gives up and leaves the retry
  // to the next rfctl (while the registry keeps entries marked changed).
  void rfbmp();
  // rfone: refresh one: parameter i's control from its range index, value
  // and numeric value (engine values go through the incoming queue).
  void rfone(int32_t i, uint8_t range, float x, double numeric);
  // lmpst: lamp step: the lamp falls (or rises) by `step` within 0..1;
  // true when its level changed.
  static bool lmpst(CoreVgrp* lamp, bool falls, double step);
  // lmppr: lamp pair: bit 0 of `code` lets the pair's first lamp fall (else
  // rise) by `step`, bit 1 the second.
  void lmppr(int32_t j, uint16_t code, double step);
  // mtrst: meter set: meter j shows `level` (dB) with `factor` segments per
  // dB in plain dB mode; `dbmode` is the block's dB-mode byte.
  void mtrst(int32_t j, double level, double factor, uint8_t dbmode);
  // bixst: bitmap indicator set: indicator j shows the breakpoint nearest
  // to x (ties to the lower); with `hasvis`, `visible` shows or hides it.
  void bixst(int32_t j, double x, uint8_t hasvis, uint8_t visible);

  // Read by tests.
  int16_t dispstate() const { return dstate_; }
  bool dispdirty() const { return dirty_ != 0; }
  int32_t blinkcount() const { return blinkcount_; }
  // edlock: the editor lock (the UI thread's hold on the views).
  CoreSema& edlock() { return lock_; }

 private:
  // rfall: the refresh's work on a filled block, editor and draw locks held.
  void rfall(const uint8_t* block);
  // rfin: the engine values of the incoming queue into the controls the
  // user left alone for the hold time.
  void rfin();
  void rfmeters(const uint8_t* block);
  void rfbuttons(const uint8_t* block);

  int16_t dstate_ = 0;              // display state of the last block
  uint8_t slann_[kSliders] = {};    // slider's last announced range (255: none yet)
  uint8_t bixvis_[kIndicators] = {};  // indicator's last visibility
  uint8_t menuchk_[kAddonMenus] = {};  // add-on menu's last check state
  alignas(8) uint8_t rfblk_[CorePmsg::kStateSize] = {};

  // ---- Last: the message thread, joined before the members above go ----
  CoreEdmo msgs_{[this](int16_t tag, float value, uint8_t force) { apply(tag, value, force); },
                 [this](int16_t tag, bool begin) { edge(tag, begin); }};
};
