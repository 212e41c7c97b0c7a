#pragma once
// CoreDsif: the display interface of one plug-in context in its least form:
// the engine link, the boot state driven by the controller's display step,
// the host callback of the exported family, a popup-menu list and a screen
// of glyph cells sized from the skin (none for the least skin). Its popup
// menus are filled by `popfl` and its screen cells written by `putcl` in
// place of the pages that would draw them. Program steps (`nxtst`) and
// dynamic reloads (`dynrl`) are recorded, not run.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/plugin/CoreCapi.h"
#include "engine/plugin/CoreDgrd.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CoreEvtq.h"
#include "engine/plugin/CoreSkin.h"
#include "engine/plugin/CoreTstp.h"
#include "engine/plugin/CtrlFace.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

struct CorePopi;

// DsifPopup: one entry of the popup-menu list: where the display writes the
// item count and the items of its menu (the effect points it at one of its
// popup records).
struct DsifPopup {
  int32_t* count = nullptr;
  CorePopi** items = nullptr;
};

// DsifStep: one recorded program step.
struct DsifStep {
  int32_t value = 0;
  int32_t kind = 0;
};

class CoreDsif {
 public:
  // Display states: the boot state, the two pages a finished boot leads
  // to and the error state.
  static constexpr int32_t kBoot = 21;
  static constexpr int32_t kProgram = 0;
  static constexpr int32_t kSecond = 18;
  static constexpr int32_t kError = 22;
  // Callback event of a finished boot.
  static constexpr int32_t kBooted = 2;

  // CoreDsif: engine, event queue, time record, skin, effect, the address
  // of the host callback field and its context (0: no callback), the
  // follow-last-instance option.
  CoreDsif(CoreHndl<CoreEngn> engine, CoreHndl<CoreEvtq> queue, CoreHndl<CoreTstp> stamp, CoreHndl<CoreSkin> skin,
           CtrlFace* effect, CapiCall* callback, int64_t context, bool follow);
  CoreDsif(const CoreDsif&) = delete;
  CoreDsif& operator=(const CoreDsif&) = delete;

  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  CoreSema& lock() noexcept { return lock_; }
  bool follow() const noexcept { return follow_ != 0; }

  // callb: calls the host callback with (context, event) when a context is
  // set and the display is active or attached; false otherwise.
  bool callb(int32_t event);
  void setattached(bool on) noexcept { attached_ = on ? 1 : 0; }
  void setactive(bool on) noexcept { active_ = on ? 1 : 0; }

  // update: one display tick (the controller's display step). In the boot
  // state it runs boot stages (command 144) until one fails, the boot is
  // done, or one stage ran and bool 22 does not allow more.
  void update(bool editorOpen);
  int32_t state() const noexcept { return state_.load(); }
  bool ready() const noexcept { return ready_.load(); }

  // Popup-menu list: entry count, and the fill target of entry i.
  int32_t popn();
  void poptg(int32_t i, int32_t* count, CorePopi** items);

  // popfl: fills popup menu i through its fill target: the item count and
  // a new item array (the old one freed); false without such a menu or
  // target.
  bool popfl(int32_t i, const std::vector<CorePopi>& items);

  // mkgrd: sizes the glyph grid to one area of one row holding the screen's
  // cells, all empty (-1).
  void mkgrd(CoreDgrd& grid);
  // mtrdt: refreshes the grid's cell values from the screen (as many as
  // both hold); allocates nothing.
  void mtrdt(CoreDgrd& grid);
  // putcl: cell i of the screen := v (the glyph position, -1 empty).
  void putcl(int32_t i, double v);

  // nxtst / dynrl: recorded program steps and dynamic reloads.
  void nxtst(int32_t value, int32_t kind);
  void dynrl(const CoreStrg& what);
  std::vector<DsifStep> steps();
  std::vector<CoreStrg> reloads();

  // scrst: the screen reset after a state load (clears the screen areas
  // and recomputes the page state); counted.
  void scrst();
  int32_t resets() const noexcept { return resets_.load(); }

 private:
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreEvtq> queue_;
  CoreHndl<CoreTstp> stamp_;
  CoreHndl<CoreSkin> skin_;
  CtrlFace* effect_;
  CapiCall* callback_;
  int64_t context_;
  uint8_t follow_;
  std::atomic<uint8_t> attached_{0};
  std::atomic<uint8_t> active_{0};
  std::atomic<bool> ready_{false};
  std::atomic<int32_t> state_{kBoot};
  std::atomic<int32_t> resets_{0};
  std::vector<DsifPopup> popups_;
  CoreSema poplock_;
  std::vector<double> screen_;
  CoreSema scrlock_;
  std::vector<DsifStep> steps_;
  std::vector<CoreStrg> reloads_;
  CoreSema reclock_;
  CoreSema lock_;
};
