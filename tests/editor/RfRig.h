#pragma once
// RfRig: an open editor (headless platform, stepped clock) over a skin
// written here and a recording effect interface, for the refresh tests.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Control.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/EditCtx.h"
#include "tests/editor/PpwrFake.h"
#include "tests/editor/RfBlock.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"

inline std::string RfK(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
inline std::string RfK(const std::string& k, int v) { return RfK(k, v == 0 ? std::string("0.0") : std::to_string(v)); }

// The effect: the recording interface as the editor reaches it.
struct RfFx : CtrlFace, FakeFx {
  void rfprm() override {}
  double hostsr() override { return 48000.0; }
  int32_t hostbs() override { return 64; }
  CorePpwr* msgs() override { return this; }
};

// The test skin: lamps A and B, four sliders (1 continuous, 2 stepped by 5,
// a lamp pair on slider 0, 3 a knob with a second range of 3 steps whose
// range changes are announced), meter 0 of ten LEDs without dB values (plain
// dB), meter 2 of three LEDs at -20, -10 and 0 dB, an indicator of three
// breakpoints (0, 2, 4) and one without any, and one set-up item with a
// lamp.
inline std::string rfskin() {
  std::string g = RfK("BACKGROUND", "bg.png") +
                  RfK("LEDOVERFLOW", RfK("LED", "led_on.png") + RfK("LEDX", 3) + RfK("LEDY", 4)) +
                  RfK("LEDBYPASS", RfK("LED", "led_on.png") + RfK("LEDX", 7) + RfK("LEDY", 8));
  std::string sliders;
  for (int j = 0; j < 4; ++j) {
    std::string m = RfK("SLIDER", "strip.png") + RfK("SLIDERMINX", j * 20) + RfK("SLIDERMINY", 10) +
                    RfK("SLIDERHEIGHT", 16) + RfK("QUANTIZED", j == 2 ? 5 : 0) + RfK("SEQUENCE", j + 1);
    if (j == 3) m += RfK("KNOBMODE", 1) + RfK("SLIDER2", "button.png") + RfK("QUANTIZED2", 3) + RfK("SYNCSEQUENCE", 1);
    if (j == 0)
      m += RfK("LEDTOP", "led_on.png") + RfK("LEDTOPX", 1) + RfK("LEDTOPY", 2) + RfK("LEDBOTTOM", "led_on.png") +
           RfK("LEDBOTTOMX", 3) + RfK("LEDBOTTOMY", 4);
    sliders += RfK("MIX" + std::to_string(j + 1), m);
  }
  std::string plain, steps;
  for (int l = 1; l <= 10; ++l)
    plain += RfK("LED" + std::to_string(l), RfK("LED", "led_on.png") + RfK("LEDX", l * 7) + RfK("LEDY", 60));
  for (int l = 1; l <= 3; ++l)
    steps += RfK("LED" + std::to_string(l), RfK("LED", "led_on.png") + RfK("LEDX", l * 7) + RfK("LEDY", 70) +
                                                RfK("LEDDB", l == 3 ? std::string("0.0") : std::to_string(-30 + l * 10)));
  std::string bix;
  for (int l = 1; l <= 3; ++l)
    bix += RfK("LED" + std::to_string(l),
               RfK("LED", "led" + std::to_string(l) + ".png") + RfK("LEDX", l * 8) + RfK("LEDY", 80) +
                   RfK("SLOPEVALUE", l == 1 ? std::string("0.0") : std::to_string(2 * (l - 1))));
  const std::string item = RfK("ITEM1", RfK("SEQUENCE", 1) + RfK("BUTTON", "button.png") + RfK("BUTTONX", 5) +
                                            RfK("BUTTONY", 40) + RfK("LED", "led_off.png") + RfK("LEDX", 30) +
                                            RfK("LEDY", 41));
  return RfK("SKIN", RfK("GLOBAL", g) + RfK("SLIDERS", sliders) +
                         RfK("METERS", RfK("METER1", plain) + RfK("METER3", steps)) +
                         RfK("BITMAPS", RfK("BITMAP1", RfK("TYPE", 0) + bix) + RfK("BITMAP2", RfK("TYPE", 0))) +
                         RfK("SETUP", item));
}

// RfRig: an open editor of the test skin over a typed-call engine (hold
// times 200 ms continuous, 600 ms stepped; LED speed 500 ms: fall step 0.5,
// lamp step 0.2), its clock stepped by the test.
struct RfRig {
  explicit RfRig(const std::function<void(CoreSkin&)>& tweak = {}) {
    skinfix::write(dir.path());
    dir.put("full/ROM.XML", rfskin());
    ctx = editctx(f.engine, dir / "full");
    f.answer(FakeOp::getbl, prcscode::i32::kGuiFeedbackRate, {200000.0});
    f.answer(FakeOp::getbl, prcscode::i32::kGuiFeedbackQuantized, {600000.0});
    f.answer(FakeOp::getbd, prcscode::dbl::kLedSpeed, {500.0});
    if (tweak) tweak(*ctx->skin());
    CoreEdit::Opts o;
    o.platform = [](tvgui::Frame&, void*) { return std::make_unique<tvgui::HeadlessPlatform>(); };
    o.clock = [this] { return ms.load(); };
    ed = std::make_unique<CoreEdit>(ctx, &fx, o);
    ok = ed->open(nullptr);
  }
  ~RfRig() { ed.reset(); }

  // refresh: the block served as the engine's, then one refresh.
  void refresh(const RfBlock& b) {
    fx.serve(CorePmsg::kState, b.data(), RfBlock::kSize);
    ed->rfctl();
  }
  tvgui::Control* control(int32_t i) { return ed->pcst(i).control; }
  // segments: the values of meter j's LED views.
  std::vector<double> segments(int32_t j) {
    std::vector<double> v;
    for (const CoreMled& d : ed->meter(j).leds)
      if (d.view != nullptr) v.push_back(d.view->getValue());
    return v;
  }

  TempDir dir;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
  RfFx fx;
  std::atomic<uint64_t> ms{1000000};
  std::unique_ptr<CoreEdit> ed;
  bool ok = false;
};

