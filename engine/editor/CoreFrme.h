#pragma once
// CoreFrme: editor frame: the editor's top view. Besides the stock frame it
// keeps mouse zones bound to popup menus (triggered by a click inside, even
// where no view lies), reports clicks and drags on the character display,
// clicks on the hot area and wheel turns to the effect as panel events and
// mouse records, and has the draw lock that the control refresh holds while
// it changes controls: drawing and every event's handling of the views take
// it too (polled in 1 ms steps), so they never overlap.
#include <cstdint>

#include "engine/editor/CoreFzon.h"
#include "engine/editor/gui/Frame.h"
#include "engine/plugin/CorePpwr.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"

class CoreFrme : public tvgui::Frame {
 public:
  // CoreFrme: frame of `size` for the host's `parent` window; messages go
  // to `plugin` (may be null: none sent); `wheelOff` sends no wheel events.
  CoreFrme(const tvgui::Rect& size, void* parent, CorePpwr* plugin, bool wheelOff);
  ~CoreFrme() override;

  // drawRect: the stock draw under the draw lock in use.
  void drawRect(tvgui::DrawContext& context, const tvgui::Rect& update) override;
  // onMouseDown: zone, display and hot-area hit test, then the stock handling.
  tvgui::MouseResult onMouseDown(tvgui::Point& where, const int32_t& buttons) override;
  // onWheel: the wheel event, then the stock handling.
  bool onWheel(const tvgui::Point& where, const tvgui::WheelAxis& axis, const float& distance,
               const int32_t& buttons) override;
  // onWheel: the wheel event only; false.
  bool onWheel(const tvgui::Point& where, const float& distance, const int32_t& buttons) override;
  // idle: the pointer report while a display drag is tracked, then the stock idle.
  void idle() override;

  // hitzn: hit test of zones, display and hot area; true when a zone fired.
  bool hitzn(const tvgui::Point& where);
  // whlzn: sends the wheel event (unless wheel events are off); false.
  bool whlzn(const tvgui::Point& where, int32_t axis, double distance);
  // setzn: binds (or with a null control unbinds) the zone of a popup menu
  // row, made when absent; x, y, w, h in display cells (cell mode) or pixels.
  // A bound control is moved to the zone's corner under the draw lock, so
  // the caller must not hold that lock.
  void setzn(int32_t row, tvgui::Control* control, int16_t x, int16_t y, int16_t w, int16_t h, bool cellMode);
  // enzon: switches an existing zone on or off.
  void enzon(int32_t row, bool enabled);
  // mspos: pointer report: the platform's pointer through the transform
  // ((0, 0) when it cannot be read), sent with the left-held flag.
  void mspos();
  // zone: the zone of a row (null when none); for tests.
  CoreFzon* zone(int32_t row);
  // zonename: "MENU" for a negative row, else "MENU" and the row.
  static CoreStrg zonename(int32_t row);

  // Written by the display panel builder.
  int32_t dleft = 0, dtop = 0, dright = 0, dbottom = 0;  // display area
  int32_t cellw = 1, cellh = 1;                          // display cell size
  uint8_t dclicks = 0;                                   // display clicks reported
  // Written by the editor open.
  int32_t hleft = 0, htop = 0, hright = 0, hbottom = 0;  // hot area
  // Pointer and drag state.
  int32_t lastx = 0, lasty = 0;
  uint8_t tracking = 0;
  uint8_t leftheld = 0;
  // The draw lock the control refresh takes (the frame's own).
  CoreSema* drawuse;
  // The menu lock, held by the popup menu builder while it rebuilds a menu.
  CoreSema& menulock() { return menulk_; }

 protected:
  void lockViews() override;
  void unlockViews() override;

 private:
  // adzon: a new zone under the name (zone lock held); clzon: frees all.
  CoreFzon* adzon(const CoreStrg& name);
  void clzon();
  // fire: calls a zone's control as a left click at (0, 0) under the menu
  // lock (zone lock released by the caller).
  void fire(tvgui::Control* control);
  void send(const void* rec, int32_t id, int32_t size);
  static void take(CoreSema& s);

  uint8_t wheeloff_;
  CorePpwr* plugin_;
  CoreSema zonelk_{SemaUse::mutex, 1};
  CoreSema menulk_{SemaUse::mutex, 1};
  CoreSema drawlk_{SemaUse::mutex, 1};
  CoreList<CoreFzon> zones_;
};
