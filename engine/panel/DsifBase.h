#pragma once
// DsifBase: the part of the display interface the panel's building blocks
// use: the engine link, the screen, the program bank, number, list start
// and selected program and the effect's message interface, with the
// pages' shared controls (buttons, toggles, action attributes, the
// program number, pointer drags, PRM evaluation) and the glyph grid's
// sizing and export for the editor. The display interface derives from it.
#include <cstdint>

#include "engine/panel/CoreScrn.h"
#include "engine/plugin/CoreDgrd.h"
#include "engine/plugin/CoreEnln.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class DsifBase {
 public:
  static constexpr int32_t kActName = 223;   // text: an action attribute's name
  static constexpr int32_t kActValue = 224;  // text: its value
  static constexpr int32_t kEvalPrm = 403;   // command: evaluate the program's PRM elements

  DsifBase(CoreHndl<CoreEnln> link, CoreHndl<CoreScrn> screen, CorePpwr* effect)
      : link_(std::move(link)), screen_(std::move(screen)), effect_(effect) {}
  virtual ~DsifBase() = default;
  DsifBase(const DsifBase&) = delete;
  DsifBase& operator=(const DsifBase&) = delete;

  // mklink: the display's engine link: selectable when the skin's EDIT flag
  // `edit` is set or the engine's bool 443 says so (then on instance 0),
  // else addressing all instances.
  static CoreHndl<CoreEnln> mklink(CoreHndl<CoreEngn> engine, bool edit);

  const CoreHndl<CoreEnln>& link() const noexcept { return link_; }
  const CoreHndl<CoreScrn>& screen() const noexcept { return screen_; }
  CorePpwr* effect() const noexcept { return effect_; }
  int32_t bank() const noexcept { return bank_; }
  int32_t number() const noexcept { return number_; }
  int32_t liststart() const noexcept { return list_; }
  int32_t selprog() const noexcept { return selected_; }

  // buttn: draws a label (area 0 on the tick of its click, else 1); true
  // when the click lies on it. A click (0, 0) is no click.
  bool buttn(int16_t col, int16_t row, const CoreStrg& label, int16_t cx, int16_t cy);
  // toggl: a mark ("." when on) and the label of the state; true when the
  // click lies on mark, label or the blank after it.
  bool toggl(int16_t col, int16_t row, const CoreStrg& off, const CoreStrg& on, bool ison, int16_t cx, int16_t cy);
  // actat: posts one attribute of the pending action (texts 223 then 224).
  void actat(const CoreStrg& name, const CoreStrg& value, CoreCidx* ix);
  // setpg: bank and number of a program number; list start and selected
  // program on request.
  void setpg(int32_t n, bool list, bool selected);
  // dragv: v moved by the pointer since (lastx, lasty), clamped to [0, 1];
  // unchanged without an effect.
  double dragv(double v, int32_t& lastx, int32_t& lasty);
  // evprm: the engine evaluates the program's PRM elements.
  void evprm();

  // mkgrd: sizes a cleared grid from the screen: four areas, their glyph
  // rows and columns, the first slot of each row, zeroed values.
  void mkgrd(CoreDgrd& grid) const;
  // mtrdt: each slot := the centre of its glyph's frame in its area's
  // filmstrip (blinking cells blank while the blink clock is off), -1 where
  // the area has no cell. Allocates nothing.
  void mtrdt(CoreDgrd& grid) const;

 protected:
  CoreHndl<CoreEnln> link_;
  CoreHndl<CoreScrn> screen_;
  CorePpwr* effect_;
  int32_t bank_ = 0;
  int32_t number_ = 0;
  int32_t list_ = 0;
  int32_t selected_ = 0;
};
