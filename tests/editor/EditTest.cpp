// The skinned editor: its construction against a typed-call engine (the
// settings in order and what they become, built-in geometry, the bitmap
// requests seen by a spy on the loader) and its open on the headless
// platform (tags, controls, lamps, meters, stacking, the link and the
// announcements, repeated and refused opens, close) over skins written
// here from the fixture generator's bitmaps; and the scope feeds the
// controller registers meeting the editor's look-ups.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/CoreMakb.h"
#include "engine/editor/EditLater.h"
#include "engine/editor/gui/PushButton.h"
#include "engine/editor/gui/StripView.h"
#include "engine/editor/gui/Slider.h"
#include "engine/modulation/CoreXy_b.h"
#include "engine/modulation/feedtab.h"
#include "engine/panel/CoreCtrl.h"
#include "engine/plugin/CorePctx.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/EditCtx.h"
#include "tests/editor/GuiRig.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"

namespace edtest {

using namespace tvgui;

// Skin document pieces.
std::string EdK(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
// Zero is written as "0.0" and any other number in plain decimal, so a height of 16 becomes
// <SLIDERHEIGHT>16</SLIDERHEIGHT> while a left edge of 0 becomes <SLIDERMINX>0.0</SLIDERMINX>. An
// int argument picks this overload; a string literal goes to the one above.
std::string EdK(const std::string& k, int v) { return EdK(k, v == 0 ? std::string("0.0") : std::to_string(v)); }
std::string EdSkin(const std::string& body) { return EdK("SKIN", body); }

// edpng: a strip of `frames` frames of w x h, flat grey.
void edpng(const std::string& path, int frames, int w, int h) {
  // The frames are stacked downwards, so the image is w wide and h * frames high: 101 frames of 4
  // x 1 give a 4 x 101 file. Tests choose a control's rectangle against this height to get the
  // frame count they want.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h * frames);
  cairo_t* c = cairo_create(s);
  cairo_set_source_rgb(c, 0.5, 0.5, 0.5);
  cairo_paint(c);
  // The drawing context is released before the file is written. The surface has its own reference
  // count and lives on until it is destroyed below.
  cairo_destroy(c);
  cairo_surface_write_to_png(s, path.c_str());
  cairo_surface_destroy(s);
}

// edwait: polls the condition every millisecond for at most 20 s.
template <class P>
bool edwait(P p) {
  for (int i = 0; i < 20000 && !p(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return p();
}

// EdFx: the effect as the editor reaches it: its message interface records
// every message set on it.
struct EdFx : CtrlFace, CorePpwr {
  struct Msg {
    int32_t id;
    std::vector<uint8_t> bytes;
  };
  void rfprm() override {}
  double hostsr() override { return 48000.0; }
  int32_t hostbs() override { return 64; }
  // The effect is its own message interface, so what the editor sends through msgs() lands in
  // setmv below, and a test can look at the same object for both the messages and the links.
  CorePpwr* msgs() override { return this; }
  int32_t setmv(int32_t id, int32_t, int32_t, const void* data, int32_t size) override {
    std::lock_guard<std::mutex> g(m);
    const auto* b = static_cast<const uint8_t*>(data);
    // The bytes are copied out during the call, so a record stays readable whatever the sender
    // does with its buffer afterwards. The size must not be negative, because it is used as the
    // end of the range.
    sent.push_back({id, std::vector<uint8_t>(b, b + size)});
    return kDone;
  }
  // Hands over what was recorded since the previous take and leaves the list empty. Tests rely on
  // this twice over: to look at one step's messages by themselves, and to show that a step sent
  // nothing.
  std::vector<Msg> take() {
    std::lock_guard<std::mutex> g(m);
    std::vector<Msg> v;
    v.swap(sent);
    return v;
  }
  std::mutex m;
  std::vector<Msg> sent;
};

// EdReq: one bitmap request the spy saw.
struct EdReq {
  std::string name;
  int32_t id;
  // Name and number must both match, which lets a whole request list be compared with one
  // EXPECT_EQ; the stream operator below makes a mismatch print as name#number.
  bool operator==(const EdReq& o) const { return name == o.name && id == o.id; }
};
std::ostream& operator<<(std::ostream& o, const EdReq& r) { return o << r.name << "#" << r.id; }

// EdRig: a plug-in context over a typed-call engine and a skin folder holding
// the fixture generator's bitmaps (and a document of the test's own when
// given), and an editor made over it on the headless platform.
struct EdRig {
  explicit EdRig(const std::string& rom = std::string()) {
    // The order matters: the fixture files are written first, then the test's own document
    // replaces full/ROM.XML, and the context is made over the folder last. With an empty string
    // the fixture's document stays, which gives the full fixture skin.
    skinfix::write(dir.path());
    folder = dir / "full";
    if (!rom.empty()) dir.put("full/ROM.XML", rom);
    ctx = editctx(f.engine, folder);
  }
  // The editor holds the context, the effect and hooks that point back into this rig, so it has to
  // go before any of them.
  ~EdRig() { ed.reset(); }

  CoreEdit::Opts opts() {
    CoreEdit::Opts o;
    o.load = [this](CoreBitm* pool, CoreList<CoreBmce>& list, CoreHndl<CoreFsys> fsys, CoreStrg name, CoreBitm** out,
                    int32_t id, CoreHndl<CoreFsys> second, bool force) {
      // The request is noted and then passed on to the real loader, so the editor still gets its
      // bitmaps and a test may go on to open it.
      reqs.push_back(EdReq{name.text(), id});
      bmload(pool, list, fsys, name, out, id, second, force);
    };
    o.platform = [this](Frame&, void*) {
      auto p = std::make_unique<HeadlessPlatform>();
      // Only a borrowed pointer is kept here; the platform itself is handed to the editor's side
      // and goes with its owner.
      plat = p.get();
      return std::unique_ptr<PlatformFrame>(std::move(p));
    };
    return o;
  }
  // make: a new editor (of the effect unless `noFx`), the engine's log
  // cleared first.
  CoreEdit& make(bool noFx = false) {
    // The old editor is destroyed before the logs are cleared, so calls made while it shuts down
    // do not show up in the new one's log. Answers given to the engine before make still apply to
    // the new editor. The effect's messages are not cleared here; use fx.take() for that.
    ed.reset();
    f.clear();
    reqs.clear();
    ed = std::make_unique<CoreEdit>(ctx, noFx ? nullptr : &fx, opts());
    return *ed;
  }
  CoreSkin& skin() { return *ctx->skin(); }
  // on: whether the view is a child of the editor's frame, and where.
  int32_t at(View* v) {
    // Gives the view's index among the frame's direct children, or -1 when it is not one of them
    // or the editor has no frame. A higher index lies further up the stack, which the priority
    // test builds on.
    Frame* fr = ed->frame();
    for (int32_t i = 0; fr != nullptr && i < fr->getNbViews(); ++i)
      if (fr->getView(i) == v) return i;
    return -1;
  }

  // Members are destroyed from the last to the first, so the editor goes first, the context goes
  // before the engine it was made over, and the folder on disk goes last. Keep this order when
  // adding a member.
  TempDir dir;
  std::string folder;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
  EdFx fx;
  std::vector<EdReq> reqs;
  HeadlessPlatform* plat = nullptr;
  std::unique_ptr<CoreEdit> ed;
};

// edcall: "getbh268" for a logged call; sets with their value.
std::string edcall(const FakeCall& c) {
  // The table is indexed by the numeric value of FakeOp, so its order has to follow the enum; an
  // operation added there needs its name at the same position here.
  static const char* ops[] = {"getbd", "setbd", "getbb", "setbb", "getbl", "setbl", "getbh",
                              "setbh", "getbi", "setbi", "getbs", "setbs", "setbv", "mtrst"};
  std::string s = ops[static_cast<int>(c.op)] + std::to_string(c.code);
  // Only setbh carries its value, cut to a whole number: setting 563 to 1 reads "setbh563=1".
  // Calls of the other setters show just the operation and the code.
  if (c.op == FakeOp::setbh) s += "=" + std::to_string(static_cast<int>(c.value));
  return s;
}

// A GLOBAL section with both lamps (lamp B with a button when asked).
std::string edlamps(bool aoff, bool bon, bool bbutton, bool boff = false) {
  // The coordinates are fixed and the tests repeat them: lamp A at 3,4 with its off image at
  // 30,40, lamp B at 7,8 with its button at 11,12. Change them here and the expected positions in
  // several tests change too.
  std::string a = EdK("LED", "led_on.png") + EdK("LEDX", 3) + EdK("LEDY", 4);
  if (aoff) a += EdK("LEDOFF", "led_off.png") + EdK("LEDOFFX", 30) + EdK("LEDOFFY", 40);
  std::string b = EdK("LED", "led_on.png") + EdK("LEDX", 7) + EdK("LEDY", 8);
  if (bbutton) b += EdK("BUTTON", "button.png") + EdK("BUTTONX", 11) + EdK("BUTTONY", 12);
  if (boff) b += EdK("LEDOFF", "led_off.png");
  std::string g = EdK("BACKGROUND", "bg.png") + EdK("LEDOVERFLOW", a);
  // Without lamp B its whole section is left out, so bbutton and boff have no effect when bon is
  // false.
  if (bon) g += EdK("LEDBYPASS", b);
  return EdK("GLOBAL", g);
}

}  // namespace edtest

namespace {

using namespace edtest;

// ---------------------------------------------------------------- construction

TEST(EditConstruct, SettingsAreReadInTheirOrder) {
  // The cases differ only after the read of bool 557. When it is false, the factor (double 557)
  // and the suffix (text 556) are not read at all; text 597 is read last, and only when scaling is
  // on and the suffix is not empty.
  struct Case {
    const char* label;
    bool scaled;
    const char* suffix;
    std::vector<std::string> tail;  // after the 557 read
  } cases[] = {
      {"plain", false, "",
       {"setbh563=0", "setbh563=1", "getbi331", "getbi332", "getbi586", "getbl328", "getbl329", "getbl65"}},
      {"scaled without a suffix", true, "",
       {"getbd557", "getbs556", "setbh563=0", "setbh563=1", "getbi331", "getbi332", "getbi586", "getbl328",
        "getbl329", "getbl65"}},
      {"scaled with a suffix", true, "_2x",
       {"getbd557", "getbs556", "setbh563=0", "setbh563=1", "getbi331", "getbi332", "getbi586", "getbl328",
        "getbl329", "getbl65", "getbs597"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EdRig rig;  // the full fixture skin: meters 0 and 1 present
    // Engine answers are given as doubles whatever the setting's type, so a bool is 1.0 or 0.0
    // here.
    rig.f.answer(FakeOp::getbb, 557, {c.scaled ? 1.0 : 0.0});
    rig.f.answer(FakeOp::getbd, 557, {1.5});
    rig.f.text(556, c.suffix);
    rig.make();
    std::vector<std::string> got;
    for (const FakeCall& k : rig.f.log()) got.push_back(edcall(k));
    // These twelve reads are common to all the cases, and the case's tail is added behind them.
    // The comparison is of the whole log, so one setting read too many, too few or out of turn
    // fails the test, and so does a changed value written to 563.
    std::vector<std::string> want{"getbh268", "getbh32",  "getbd275", "getbb370", "getbi596", "getbs291",
                                  "getbb304", "getbb338", "getbb518", "getbb520", "getbb521", "getbb557"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(got, want);
    // The engine's mute-on-failed-load flag never switches the wheel off.
    EXPECT_EQ(rig.f.count(FakeOp::getbb, 298), 0);
  }
}

TEST(EditConstruct, SettingsGiveFallTimesPeriodsAndZoom) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* label;
    double led;    // double 275 (ms)
    bool nospeed;  // bool 370
    int32_t rate;  // 32-bit 65 (microseconds)
    double zoom;   // double 557 with bool 557 set (NaN-free 1.0 when not scaled)
    // The fall time is setting 275 turned from milliseconds into seconds, and the step is 0.4 of
    // it: 250 gives 0.25 and 0.1. Zero, a negative number or not-a-number falls back to one
    // second, hence 1.0 and 0.4. With bool 370 set both are 0, whatever 275 says.
    double fall, step;
    // Microseconds are divided down to whole milliseconds: 20000 gives 20, and 999 gives 0.
    int32_t ms;
    // Only a finite zoom above zero is taken; 0, -2, infinity and not-a-number all become 1.0. A
    // huge but finite 1e300 is kept as it is, and the limit is applied to the coordinates instead.
    double zoomed;
    // Each edge is multiplied by the zoom and its fraction dropped: at 1.5 the right edge 31 gives
    // 46.5 and so 46, and the bottom 41 gives 61.5 and so 61. A product beyond the 32-bit range
    // stops at the largest value, which is why 1e300 makes all four edges kMax.
    int32_t l, t, r, b;  // slider 0's rectangle
  } cases[] = {
      {"275 zero", 0.0, false, 0, 1.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"275 negative", -5.0, false, 0, 1.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"275 not a number", nan, false, 0, 1.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"275 250 ms", 250.0, false, 0, 1.0, 0.25, 0.1, 0, 1.0, 10, 20, 31, 41},
      {"370 set", 250.0, true, 0, 1.0, 0.0, 0.0, 0, 1.0, 10, 20, 31, 41},
      {"65 = 20000", 0.0, false, 20000, 1.0, 1.0, 0.4, 20, 1.0, 10, 20, 31, 41},
      {"65 below 1000", 0.0, false, 999, 1.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"zoom 1.5", 0.0, false, 0, 1.5, 1.0, 0.4, 0, 1.5, 15, 30, 46, 61},
      {"zoom not a number", 0.0, false, 0, nan, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"zoom 0", 0.0, false, 0, 0.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"zoom negative", 0.0, false, 0, -2.0, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"zoom infinite", 0.0, false, 0, inf, 1.0, 0.4, 0, 1.0, 10, 20, 31, 41},
      {"zoom huge: clamped", 0.0, false, 0, 1e300, 1.0, 0.4, 0, 1e300, kMax, kMax, kMax, kMax},
  };
  const std::string rom = EdSkin(edlamps(false, true, false) +
                               EdK("SLIDERS", EdK("MIX1", EdK("SLIDER", "strip.png") + EdK("SLIDERMINX", 10) +
                                                          EdK("SLIDERMINY", 20) + EdK("SLIDERMAXX", 31) +
                                                          EdK("SLIDERMAXY", 41) + EdK("SLIDERHEIGHT", 10))));
  // One rig, and so one parsed skin, serves every case. The cases after zoom 1.5 expect 10, 20,
  // 31, 41 again, so a construction that scaled the skin's own record instead of the editor's copy
  // would be caught. Each pass sets all five answers anew, so nothing carries over from the case
  // before.
  EdRig rig(rom);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    rig.f.answer(FakeOp::getbd, 275, {c.led});
    rig.f.answer(FakeOp::getbb, 370, {c.nospeed ? 1.0 : 0.0});
    rig.f.answer(FakeOp::getbl, 65, {static_cast<double>(c.rate)});
    rig.f.answer(FakeOp::getbb, 557, {1.0});
    rig.f.answer(FakeOp::getbd, 557, {c.zoom});
    CoreEdit& e = rig.make();
    EXPECT_DOUBLE_EQ(e.fall(), c.fall);
    EXPECT_DOUBLE_EQ(e.lampstep(), c.step);
    EXPECT_EQ(e.scopems(), c.ms);
    EXPECT_DOUBLE_EQ(e.zoom(), c.zoomed);
    const CorePcst& s = e.pcst(0);
    EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom}), (std::vector<int32_t>{c.l, c.t, c.r, c.b}));
    // Lamp positions stay unscaled whatever the zoom.
    EXPECT_EQ(e.lampa().x, 3);
    EXPECT_EQ(e.lampa().y, 4);
    EXPECT_EQ(e.lampb().x, 7);
    EXPECT_EQ(e.lampb().y, 8);
  }
}

TEST(EditConstruct, BuiltInGeometryWithoutSlidersOrMetersLeavesTheSkinAlone) {
  // The document has neither a SLIDERS nor a METERS section, which is what makes the editor fall
  // back on its built-in layout.
  EdRig rig(EdSkin(EdK("EDIT", 1)));
  // Flattens the slider and meter flags of the skin's layout into one string. It is taken before
  // construction, after it and after close, to show that the built-in layout lives in the editor's
  // records and is not written back into the shared skin.
  auto dump = [&] {
    std::string s;
    const CoreSkly& l = *rig.skin().layout();
    for (int32_t i = 0; i < CoreSkly::kSliders; ++i) {
      const CoreSksl& r = *l.sliders.at(i);
      s += std::to_string(r.on) + std::to_string(r.knob) + std::to_string(r.horizontal) + std::to_string(r.untag) +
           std::to_string(r.nobackground);
    }
    for (int32_t j = 0; j < CoreSkly::kMeters; ++j)
      s += std::to_string(l.meters.at(j)->on) + std::to_string(l.meters.at(j)->hasdb);
    return s;
  };
  const std::string before = dump();
  CoreEdit& e = rig.make();
  EXPECT_EQ(dump(), before);
  for (int32_t i = 0; i < CoreEdit::kSliders; ++i) {
    SCOPED_TRACE(i);
    const CorePcst& s = e.pcst(i);
    // Left, top, right, bottom and travel. The first eight sliders stand 38 apart, so slider 7
    // begins at 600 + 266 = 866; sliders 8 and 9 are wide ones. All later sliders have an empty
    // rectangle but still count as on.
    std::vector<int32_t> want{0, 0, 0, 0, 0};
    if (i < 8) want = {600 + 38 * i, 80, 617 + 38 * i, 276, 160};
    if (i == 8) want = {55, 142, 109, 276, 98};
    if (i == 9) want = {113, 142, 167, 276, 98};
    EXPECT_EQ((std::vector<int32_t>{s.left, s.top, s.right, s.bottom, s.travel}), want);
    EXPECT_TRUE(e.slideron(i));
  }
  const int32_t xs[] = {47, 70, 106, 129, 152};
  for (int32_t j = 0; j < CoreEdit::kMeters; ++j) {
    SCOPED_TRACE(j);
    CoreMtre& m = e.meter(j);
    EXPECT_TRUE(e.meteron(j));
    ASSERT_EQ(m.count, 12);
    EXPECT_DOUBLE_EQ(m.fall, e.fall());
    for (int32_t l = 0; l < 12; ++l) {
      // The first five columns come from the table. From meter 5 on they continue in steps of 23
      // from the table's last one: meter 4 is at 152, meter 5 at 129 + 23 * 2 = 175. The j < 5
      // test also keeps the index inside the table.
      EXPECT_EQ(m.led(l)->x, j < 5 ? xs[j] : 129 + 23 * (j - 3));
      EXPECT_EQ(m.led(l)->y, 13 + 10 * l);
      EXPECT_EQ(m.led(l)->present, 1);
    }
  }
  for (int32_t j = 0; j < CoreEdit::kLampPairs; ++j) {
    // Each pair stands above the slider of its column, 2 to the right of that slider's left edge
    // (602 against 600), with its two lamps at heights 8 and 18.
    const CoreLmpp& p = e.lamppair(j);
    EXPECT_EQ((std::vector<int32_t>{p.present, p.x[0], p.y[0], p.x[1], p.y[1]}),
              (std::vector<int32_t>{1, 602 + 38 * j, 8, 602 + 38 * j, 18}));
  }
  EXPECT_EQ((std::vector<int32_t>{e.lampa().present, e.lampa().x, e.lampa().y, e.lampa().frames}),
            (std::vector<int32_t>{1, 189, 254, 3}));
  EXPECT_EQ((std::vector<int32_t>{e.lampb().present, e.lampb().button, e.lampb().x, e.lampb().y, e.lampb().frames}),
            (std::vector<int32_t>{1, 0, 230, 254, 3}));
  // Opened, the built-in layout gives 128 vertical sliders.
  ASSERT_TRUE(e.open(nullptr));
  for (int32_t i = 0; i < CoreEdit::kSliders; ++i) {
    auto* s = dynamic_cast<Slider*>(e.pcst(i).control);
    ASSERT_NE(s, nullptr) << i;
    EXPECT_EQ(s->getTag(), i);
  }
  e.close();
  EXPECT_EQ(dump(), before);
}

TEST(EditConstruct, BitmapRequestsInTableOrder) {
  // The sliders cover the different request patterns: MIX1 has two images and a numeric strip,
  // MIX3 is a knob with no image at all, MIX4 has one image, and PADXY2 is a pad. MIX2 is left out
  // and must cause no request.
  const std::string sliders =
      EdK("MIX1", EdK("SLIDER", "strip.png") + EdK("SLIDER2", "button.png") + EdK("KNOBMODE", 1) + EdK("SLIDERHEIGHT", 16) +
                    EdK("NUMERICSTRIP", "0123456789") + EdK("LED", "numeric.png") + EdK("NUMERICLENGTH", 2)) +
      EdK("MIX3", EdK("KNOBMODE", 1) + EdK("SLIDERHEIGHT", 98)) + EdK("MIX4", EdK("SLIDER", "strip.png") + EdK("SLIDERHEIGHT", 30)) +
      EdK("PADXY2", EdK("SLIDER", "pad.png") + EdK("SLIDERMAXX", 40) + EdK("SLIDERMAXY", 40) + EdK("CONTROLX", "MIX1") +
                      EdK("CONTROLY", "MIX3"));
  // Item 1 has an off image and two lamps, item 2 just a button, program 3 a button and a lamp.
  // The expected numbers go from item 2's 303 to program 3's 305, so a number can be used up
  // without a request being made under it.
  const std::string setup =
      EdK("ITEM1", EdK("SEQUENCE", 1) + EdK("BUTTON", "button.png") + EdK("BUTTONOFF", "button_2x.png") +
                     EdK("LED", "led_on.png") + EdK("LED3", EdK("LED", "led_alt.png"))) +
      EdK("ITEM2", EdK("SEQUENCE", 2) + EdK("BUTTON", "button.png")) +
      EdK("PROGRAM3", EdK("SEQUENCE", 3) + EdK("BUTTON", "button_2x.png") + EdK("LED", "led_off.png"));
  const std::string talvon = EdK("BUTTON2", EdK("BUTTON", "button.png") + EdK("BUTTONOFF", "led_off.png"));
  // METER1 has an image of its own, so it counts as a bar and its LED1 causes no request. METER3
  // has no such image and therefore asks for each of its LEDs.
  const std::string meters =
      EdK("METER1", EdK("LED", "led_on.png") + EdK("LED1", EdK("LED", "NULL") + EdK("LEDDB", -10))) +
      EdK("METER3", EdK("LED1", EdK("LED", "led_off.png") + EdK("LEDDB", -20)) + EdK("LED2", EdK("LED", "NULL") + EdK("LEDDB", -5)));
  const std::string scopes =
      EdK("EVFSCOPES", EdK("EVFSCOPE2", EdK("BACKGROUND", "bg_ru.png") + EdK("EVF1", EdK("ROUTING", 1) + EdK("EVF", 1) +
                                                                                EdK("MIDDLEGROUND", "led_alt.png"))));
  EdRig rig(EdSkin(edlamps(true, true, true, true) + EdK("SLIDERS", sliders) + EdK("SETUP", setup) + EdK("TALVON4", talvon) +
               EdK("METERS", meters) + EdK("SCREWS", EdK("SCREW2", EdK("LED", "screw.png"))) + scopes));
  rig.f.answer(FakeOp::getbb, 304, {1});
  CoreEdit& e = rig.make();
  // The list is compared as a whole, so the order is part of the contract: background and lamps,
  // sliders, pad, set-up buttons, extra button, screw, meters and then the scopes. The name "0"
  // stands where there is no file to load.
  std::vector<EdReq> want{{"bg.png", 100},     {"0", 98},           {"led_on.png", 0},  {"led_off.png", 0},
                        {"led_on.png", 0},   {"button.png", 0},   {"led_off.png", 401}};
  // Each slider that is present asks twenty times under number 104: its first image, its second,
  // then eighteen times "0". A slider with no image still makes all twenty requests, as MIX3
  // shows.
  auto slots = [&](const char* first, const char* second) {
    for (int k = 0; k < 20; ++k) want.push_back({k == 0 ? first : (k == 1 ? second : "0"), 104});
  };
  slots("strip.png", "button.png");  // MIX1
  want.push_back({"numeric.png", 104});
  slots("0", "0");          // MIX3
  slots("strip.png", "0");  // MIX4
  want.push_back({"pad.png", 200});
  // Item 1: on, off, its two lamps on one number; item 2: on; program 3:
  // on and its lamp; then the extra button's two states.
  for (EdReq r : std::vector<EdReq>{{"button.png", 300}, {"button_2x.png", 301}, {"led_on.png", 302}, {"led_alt.png", 302},
                                {"button.png", 303}, {"button_2x.png", 305}, {"led_off.png", 306},
                                {"button.png", 307}, {"led_off.png", 308}})
    want.push_back(r);
  want.push_back({"screw.png", 0});
  // Meter 0 is a bar; meter 2 requests its LED names, one without a
  // bitmap as "0".
  want.push_back({"led_on.png", 0});
  want.push_back({"led_off.png", 0});
  want.push_back({"0", 0});  // a LED without a bitmap names no file
  want.push_back({"bg_ru.png", 0});
  want.push_back({"led_alt.png", 0});
  EXPECT_EQ(rig.reqs, want);
  // Reported travel: a knob's strip height minus its travel, or minus the
  // travel without a strip; a slider's travel.
  EXPECT_EQ(e.pcst(0).reported, 128 - 16);
  // MIX3 has no strip, so the height counted is 0 and the result is 0 - 98 = -98. A negative
  // travel is therefore a legal value, and the link test checks how it is sent.
  EXPECT_EQ(e.pcst(2).reported, -98);
  EXPECT_EQ(e.pcst(3).reported, 30);
  EXPECT_EQ(e.pcst(0).numbers[1], 2);
  // The hot area is lamp B's image; the rectangle the background's.
  ERect* r = nullptr;
  ASSERT_TRUE(e.getRect(&r));
  // The order here is top, left, bottom, right, so the rectangle is 64 wide and 48 high.
  EXPECT_EQ((std::vector<int>{r->top, r->left, r->bottom, r->right}), (std::vector<int>{0, 0, 48, 64}));
  // Lamps that come from the skin report -1 frames, where the built-in ones report 3.
  EXPECT_EQ(e.lampa().frames, -1);
  EXPECT_EQ(e.lampb().frames, -1);
  EXPECT_TRUE(e.hasoff(0));
  EXPECT_FALSE(e.hasoff(1));
}

// ---------------------------------------------------------------- open

TEST(EditOpen, TagsComeFromTheRangeOfTheirKind) {
  struct Case {
    const char* label;
    std::string global;
    // One flag steers all the branches below: the extra button, lamp A's off row and lamp B's
    // button. A new case must therefore have all three or none of them.
    bool extras;
    int32_t lampb;
  } cases[] = {
      {"both lamps, lamp B with a button", edlamps(true, true, true), true, CoreEdit::kLampButtonTag},
      {"no lamp B: an empty group, no button", edlamps(false, false, false), false, -1},
  };
  const std::string setup =
      EdK("ITEM1", EdK("SEQUENCE", 1) + EdK("BUTTON", "button.png") + EdK("BUTTONOFF", "button_2x.png") +
                     EdK("LED", "led_on.png")) +
      EdK("ITEM2", EdK("SEQUENCE", 2) + EdK("BUTTON", "button.png") + EdK("LED", "led_on.png") +
                     EdK("LED2", EdK("LED", "led_alt.png") + EdK("LEDX", 5) + EdK("LEDY", 6))) +
      EdK("PROGRAM3", EdK("SEQUENCE", 3) + EdK("BUTTON", "button.png") + EdK("LED", "led_off.png"));
  constexpr int32_t kSlots = CoreBtne::kSlots;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string talvon =
        c.extras ? EdK("TALVON4", EdK("BUTTON1", EdK("BUTTON", "button.png") + EdK("BUTTONOFF", "led_off.png"))) : "";
    EdRig rig(EdSkin(c.global + EdK("SLIDERS", EdK("MIX1", EdK("SLIDER", "strip.png") + EdK("SLIDERHEIGHT", 16))) +
                 EdK("SETUP", setup) + talvon));
    CoreEdit& e = rig.make();
    ASSERT_TRUE(e.open(nullptr));
    EXPECT_EQ(e.lampbtag(), c.lampb);
    // Lamp slots by item and slot: item 1's slot 0, item 2's slots 0 and 1;
    // a program entry's slot keeps no tag.
    EXPECT_EQ(e.button(0).slots[0].tag, CoreEdit::kSetupLampTags);
    // A lamp's tag is the base plus kSlots for each item before it plus its own slot, so item 2's
    // second lamp gets base + kSlots + 1. Slots left unused still take up their numbers, which
    // keeps an item's tags in place when another item gains or loses a lamp.
    EXPECT_EQ(e.button(1).slots[0].tag, CoreEdit::kSetupLampTags + kSlots);
    EXPECT_EQ(e.button(1).slots[1].tag, CoreEdit::kSetupLampTags + kSlots + 1);
    EXPECT_EQ((std::vector<int32_t>{e.button(1).slots[1].x, e.button(1).slots[1].y}), (std::vector<int32_t>{5, 6}));
    EXPECT_EQ(e.button(2).slots[0].tag, 0);
    // Button states share their record's tag; an off image makes two.
    ASSERT_TRUE(e.button(0).pair.valid());
    EXPECT_EQ(e.button(0).pair->count(), 2);
    EXPECT_EQ(e.button(0).pair->button(0)->getTag(), CoreEdit::kSetupTags);
    EXPECT_EQ(e.button(1).pair->count(), 1);
    EXPECT_EQ(e.button(1).pair->button(0)->getTag(), CoreEdit::kSetupTags + 1);
    EXPECT_EQ(e.button(2).pair->button(0)->getTag(), CoreEdit::kSetupTags + 2);
    if (c.extras) {
      EXPECT_EQ(e.extra(0).pair->button(0)->getTag(), CoreEdit::kExtraTags);
      // Only BUTTON1 is in the document, so the second extra record stays without a pair and must
      // be tested with valid() before use.
      EXPECT_FALSE(e.extra(1).pair.valid());
    }
    // Lamp A with an off image: on and off rows on consecutive tags.
    CoreVgrp* a = e.lampagroup();
    ASSERT_NE(a, nullptr);
    if (c.extras) {
      ASSERT_EQ(a->count(), 2);
      EXPECT_EQ(a->row(0).view->getTag(), CoreEdit::kLampTags);
      EXPECT_EQ(a->row(1).view->getTag(), CoreEdit::kLampTags + 1);
      EXPECT_EQ(a->row(1).left, 30);
      EXPECT_EQ(a->row(1).top, 40);
      ASSERT_NE(e.lampb().buttonview, nullptr);
      EXPECT_EQ(e.lampb().buttonview->getTag(), CoreEdit::kLampButtonTag);
      EXPECT_GE(rig.at(e.lampb().buttonview), 0);
    } else {
      // With no off image lamp A has just its on row. Lamp B's group exists even when the skin has
      // no lamp B; it is empty rather than absent, so it can be asked for its count.
      EXPECT_EQ(a->count(), 1);
      EXPECT_EQ(e.lampb().group->count(), 0);
    }
    // The built-in meters' LEDs number on from their base; the busy image
    // has its own tag.
    ASSERT_NE(e.meter(0).leds[0].view, nullptr);
    // This skin has no METERS section, so the LEDs seen here are those of the built-in layout.
    EXPECT_EQ(e.meter(0).leds[0].view->getTag(), CoreEdit::kMeterTags);
    EXPECT_EQ(e.busygroup()->row(0).view->getTag(), CoreEdit::kBusyTag);
  }
}

TEST(EditOpen, SliderControlsFromTheirRecords) {
  // Each entry is one case of how a record becomes a control: MIX1 to MIX3 are knobs that differ
  // in their step count, MIX4 is untagged, MIX5 has no height and MIX6 is a plain vertical slider.
  const std::string knob = EdK("KNOBMODE", 1) + EdK("DEFAULTVALUE", "0.75");
  const std::string sliders =
      EdK("MIX1", knob + EdK("SLIDER", "strip.png") + EdK("QUANTIZED", 5) + EdK("SLIDERMINX", 10) + EdK("SLIDERMINY", 10) +
                    EdK("SLIDERMAXX", 26) + EdK("SLIDERMAXY", 26)) +
      EdK("MIX2", knob + EdK("SLIDER", "k101.png") + EdK("SLIDERMINX", 10) + EdK("SLIDERMINY", 10) + EdK("SLIDERMAXX", 14) +
                    EdK("SLIDERMAXY", 11)) +
      EdK("MIX3", knob + EdK("SLIDER", "k1.png") + EdK("SLIDERMINX", 10) + EdK("SLIDERMINY", 10) + EdK("SLIDERMAXX", 14) +
                    EdK("SLIDERMAXY", 20)) +
      EdK("MIX4", knob + EdK("UNTAG", 1) + EdK("SLIDER", "strip.png") + EdK("SLIDERMINX", 0) + EdK("SLIDERMINY", 0) +
                    EdK("SLIDERMAXX", 16) + EdK("SLIDERMAXY", 16)) +
      EdK("MIX5", knob + EdK("SLIDER", "strip.png") + EdK("SLIDERMINX", 40) + EdK("SLIDERMINY", 50) + EdK("SLIDERMAXX", 56) +
                    EdK("SLIDERMAXY", 50)) +
      EdK("MIX6", EdK("SLIDER", "button.png") + EdK("SLIDERMINX", 10) + EdK("SLIDERMINY", 20) + EdK("SLIDERMAXX", 30) +
                    EdK("SLIDERMAXY", 220) + EdK("SLIDERHEIGHT", 150) + EdK("DEFAULTVALUE", "0.25"));
  // The fixture generator's bitmaps plus strips of 101 and 1 frames.
  EdRig rig(EdSkin(edlamps(false, false, false) + EdK("SLIDERS", sliders)));
  // The extra strips have to be in the folder before make, because construction is when the
  // bitmaps are requested. Their frame count follows from the knob's height: 101 high over a
  // rectangle 1 high is 101 frames, 10 over 10 is one.
  edpng(rig.folder + "/k101.png", 101, 4, 1);
  edpng(rig.folder + "/k1.png", 1, 4, 10);
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  struct Case {
    int32_t slot;
    double wheel;
  } knobs[] = {{0, 0.25}, {1, 0.01}, {2, 1.0}};
  // The wheel moves one step of the knob, 1 / (steps - 1): QUANTIZED 5 gives 1/4 = 0.25 and 101
  // frames give 1/100 = 0.01. A single frame would divide by zero, so there the increment is the
  // whole range, 1.0.
  for (const Case& c : knobs) {
    SCOPED_TRACE(c.slot);
    auto* k = dynamic_cast<CoreMakb*>(e.pcst(c.slot).control);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->getTag(), c.slot);
    EXPECT_DOUBLE_EQ(k->getWheelInc(), c.wheel);
    EXPECT_DOUBLE_EQ(k->getDefaultValue(), 0.75);
    EXPECT_EQ(e.pcst(c.slot).knob, 1);
  }
  // Untagged: a plain movie bitmap with the slot's tag, nothing more set.
  Control* u = e.pcst(3).control;
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(dynamic_cast<CoreMakb*>(u), nullptr);
  EXPECT_NE(dynamic_cast<StripView*>(u), nullptr);
  EXPECT_EQ(u->getTag(), 3);
  // The document asks for a default of 0.75, but an untagged control does not receive it and stays
  // at 0.5.
  EXPECT_DOUBLE_EQ(u->getDefaultValue(), 0.5);
  // A knob of zero height gets height 1.
  const Rect z = e.pcst(4).control->getViewSize();
  EXPECT_EQ(z.bottom - z.top, 1);
  // A vertical slider: its travel from the top, bottom style, the
  // background's offset at its corner.
  auto* s = dynamic_cast<Slider*>(e.pcst(5).control);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->getStyle(), 34);
  EXPECT_EQ(e.pcst(5).rotary, 0);
  EXPECT_DOUBLE_EQ(s->getDefaultValue(), 0.25);
  // The handle runs from the top edge at value 1 to top plus SLIDERHEIGHT at value 0, so from 20
  // to 20 + 150 = 170. The travel comes from the record, not from the rectangle, which is 200
  // high.
  s->setValue(1.0);
  EXPECT_EQ(s->handleRect().top, 20);
  s->setValue(0.0);
  EXPECT_EQ(s->handleRect().top, 170);
  EXPECT_TRUE(e.reannounce(5));
  // Slot 6 has no slider in this skin, so there is nothing to announce and the call says so by
  // returning false.
  EXPECT_FALSE(e.reannounce(6));
}

TEST(EditOpen, KnobModeAndModifiersReachTheControls) {
  // Setting 268 (relative circular), 331 (alt) and 332 (apple) at
  // construction and open; then the host's knob mode. The knob: 40 x 40.
  guirig::Globals keep;
  // The mode is shared by the whole process. It starts as linear here, different from what setting
  // 268 asks for, so that the check after make proves the construction changed it.
  StripKnob::setKnobMode(StripKnob::kLinearMode);
  const std::string sliders =
      EdK("MIX1", EdK("KNOBMODE", 1) + EdK("DEFAULTVALUE", "0.75") + EdK("SLIDER", "strip.png") +
                      EdK("SLIDERMINX", 10) + EdK("SLIDERMINY", 10) + EdK("SLIDERMAXX", 50) + EdK("SLIDERMAXY", 50));
  EdRig rig(EdSkin(edlamps(false, false, false) + EdK("SLIDERS", sliders)));
  rig.f.answer(FakeOp::getbh, 268, {StripKnob::kRelativCircularMode});
  rig.f.answer(FakeOp::getbi, 331, {kAlt});
  rig.f.answer(FakeOp::getbi, 332, {kApple});
  CoreEdit& e = rig.make();
  EXPECT_EQ(StripKnob::getKnobMode(), StripKnob::kRelativCircularMode);
  ASSERT_TRUE(e.open(nullptr));
  auto* k = dynamic_cast<CoreMakb*>(e.pcst(0).control);
  ASSERT_NE(k, nullptr);
  Frame* f = e.frame();
  const Rect r = k->getViewSize();
  // The knob spans 10 to 50 both ways, so its centre is 30,30; dragging from the middle of the
  // left edge to the middle of the top edge is a clockwise quarter turn.
  const double cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
  const Point left(r.left, cy), up(cx, r.top), centre(cx, cy);
  // The knob's full range covers 270 degrees, so a quarter turn moves the value by a third: from
  // 0.2 to about 0.533, or to about 0.233 with the fine modifier, which divides the move by ten.
  const double third = 90.0 / 270.0;
  struct Step {
    const char* label;
    // The steps run in order and the mode persists between them, so the first five all use the
    // relative circular mode set at construction. Moving a step past the two host modes would
    // change its result.
    int32_t hostMode;  // -1: leave the mode
    int32_t mods;
    Point press, to;
    // In linear mode 100 pixels upwards add 0.5, giving 0.7. In circular mode the value follows
    // the pointer's angle and not the distance turned: straight up is the middle of the range, so
    // the result is 0.5 and the starting value does not matter.
    double value;  // from 0.2
  };
  const Step steps[] = {
      {"relative circular quarter turn", -1, 0, left, up, 0.2 + third},
      {"fine modifier (apple)", -1, kApple, left, up, 0.2 + third / 10},
      {"shift is no longer fine", -1, kShift, left, up, 0.2 + third},
      {"default-value modifier (alt) resets", -1, kAlt, left, left, 0.75},
      {"control no longer resets", -1, kControl, left, left, 0.2},
      {"the host's linear mode", StripKnob::kLinearMode, 0, centre, Point(cx, cy - 100), 0.7},
      {"the host's circular mode", StripKnob::kCircularMode, 0, left, up, 0.5},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.label);
    if (s.hostMode >= 0) {
      EXPECT_TRUE(e.setKnobMode(s.hostMode));
    }
    // Every step starts again from 0.2, so a failing step does not upset the next one.
    k->setValue(0.2);
    Point p = s.press;
    f->onMouseDown(p, kLButton | s.mods);
    p = s.to;
    f->onMouseMoved(p, kLButton | s.mods);
    f->onMouseUp(p, s.mods);
    EXPECT_NEAR(k->getValue(), s.value, 1e-9);
  }
  // An unknown mode is refused and must leave the mode of the last good call, circular, in force.
  EXPECT_FALSE(e.setKnobMode(3)) << "no such mode";
  EXPECT_EQ(StripKnob::getKnobMode(), StripKnob::kCircularMode);
  e.close();
  // Setting 268 at 0 leaves the process-wide mode as the host set it.
  rig.f.answer(FakeOp::getbh, 268, {0});
  rig.make();
  EXPECT_EQ(StripKnob::getKnobMode(), StripKnob::kCircularMode);
}

TEST(EditOpen, LampsMetersAndIndicators) {
  const std::string sliders =
      EdK("MIX1", EdK("SLIDER", "strip.png") + EdK("LEDTOP", "lamp18.png") + EdK("LEDTOPX", 5) + EdK("LEDTOPY", 6) +
                    EdK("LEDBOTTOM", "lamp18.png") + EdK("LEDBOTTOMX", 5) + EdK("LEDBOTTOMY", 30));
  // LED l stands at 7 * l, 2 with a level of -60 + l. The first has no bitmap, which tests the
  // empty place in the ladder.
  std::string ladder, numeric;
  for (int l = 1; l <= 12; ++l)
    ladder += EdK("LED" + std::to_string(l),
                EdK("LED", l == 1 ? "NULL" : "led_on.png") + EdK("LEDX", l * 7) + EdK("LEDY", 2) + EdK("LEDDB", -60 + l));
  for (int l = 1; l <= 2; ++l)
    numeric += EdK("LED" + std::to_string(l), EdK("LED", "digits.png") + EdK("LEDX", l * 9) + EdK("LEDDB", -l));
  // METER2 carries both an image of its own and the same ladder as METER1; the image wins and
  // makes it a bar. METER3 and METER4 are numeric because they have a glyph set.
  const std::string meters =
      EdK("GROUPMODE", 1) + EdK("METER1", ladder) + EdK("METER2", EdK("LED", "led_on.png") + EdK("LEDX", 50) + EdK("LEDY", 60) + ladder) +
      EdK("METER3", EdK("NUMERICSTRIP", "0123456789-") + numeric) + EdK("METER4", EdK("NUMERICSTRIP", "") + numeric);
  EdRig rig(EdSkin(edlamps(true, true, false) + EdK("SLIDERS", sliders) + EdK("METERS", meters)));
  edpng(rig.folder + "/lamp18.png", 1, 5, 18);
  edpng(rig.folder + "/digits.png", 11, 6, 9);
  rig.f.answer(FakeOp::getbb, 557, {1.0});
  rig.f.answer(FakeOp::getbd, 557, {2.0});
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  // Slider lamps: images a third of the strip, 16 views whatever is present.
  const int32_t first = e.lamppair(0).views[0]->getTag();
  // Every pair gets its two views with consecutive tags, first + 2 * m + k, so pair 3 has first +
  // 6 and first + 7. Only pair 0 is in the skin, so its views alone are put in the frame. The
  // image is 18 high, and a third of that is the frame height of 6.
  for (int32_t m = 0; m < CoreEdit::kLampPairs; ++m) {
    for (int k = 0; k < 2; ++k) {
      auto* v = dynamic_cast<StripView*>(e.lamppair(m).views[k]);
      ASSERT_NE(v, nullptr);
      EXPECT_EQ(v->getTag(), first + 2 * m + k);
      EXPECT_DOUBLE_EQ(v->getFrameHeight(), 6.0);
      EXPECT_EQ(rig.at(v) >= 0, m == 0) << m;
    }
  }
  // A ladder in group mode: LED 0 (absent) in the last row, with no bitmap
  // at (0, 0); LED 1 in row 10.
  CoreMtre& lad = e.meter(0);
  ASSERT_TRUE(lad.group.valid());
  ASSERT_EQ(lad.group->count(), 12);
  EXPECT_EQ((std::vector<int32_t>{lad.group->row(11).left, lad.group->row(11).top}), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(lad.group->row(11).right, 0);
  // Rows run against the LED order: LED i is in row 11 - i. LED 1 was written at 14, 2, and with
  // the zoom of 2 it lands at 28, 4. The bar below keeps 50, 60, so a change to the scaling must
  // keep the two kinds apart.
  EXPECT_EQ((std::vector<int32_t>{lad.group->row(10).left, lad.group->row(10).top}), (std::vector<int32_t>{28, 4}));
  // Bar mode: one strip of 12 frames at the unscaled meter position.
  CoreMtre& bar = e.meter(1);
  EXPECT_EQ(bar.bar, 1);
  ASSERT_EQ(bar.group->count(), 1);
  EXPECT_EQ((std::vector<int32_t>{bar.group->row(0).left, bar.group->row(0).top}), (std::vector<int32_t>{50, 60}));
  // Numeric meters: one sub-image per glyph, 1 for an empty glyph set.
  for (int32_t j : {2, 3}) {
    SCOPED_TRACE(j);
    CoreMtre& n = e.meter(j);
    ASSERT_EQ(n.numeric, 1);
    auto* v = dynamic_cast<StripView*>(n.led(0)->view);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->getNumFrames(), j == 2 ? 11 : 1);
  }
  e.close();
  // Close has to clear the records' view pointers, since they are borrowed from the frame and the
  // records outlive it.
  EXPECT_EQ(e.meter(2).led(0)->view, nullptr);
}

TEST(EditOpen, PrioritiesPutTheLowestOnTop) {
  std::string sliders;
  // Priority 0 means no priority: such sliders stay below all the others. Among the rest the
  // smaller number lies higher, so from the top the order is MIX2 (1), MIX3 (2), MIX1 (3).
  const int prios[] = {3, 1, 2, 0, 0};
  for (int i = 0; i < 5; ++i)
    sliders += EdK("MIX" + std::to_string(i + 1), EdK("SLIDER", "strip.png") + EdK("SLIDERMINX", i * 20) +
                                                    EdK("SLIDERMAXX", i * 20 + 16) + EdK("SLIDERMAXY", 16) +
                                                    EdK("PRIORITY", prios[i]));
  for (bool ordering : {false, true}) {
    SCOPED_TRACE(ordering ? "ordering mode" : "group walks");
    EdRig rig(EdSkin(edlamps(false, true, false) + EdK("SLIDERS", sliders)));
    // Bool 518 picks between two ways of stacking the views. Both have to give the same order, so
    // the expectations below do not depend on it.
    rig.f.answer(FakeOp::getbb, 518, {ordering ? 1.0 : 0.0});
    CoreEdit& e = rig.make();
    ASSERT_TRUE(e.open(nullptr));
    // The last child of the frame is the topmost one, so index n - 1 is the top of the stack.
    const int32_t n = e.frame()->getNbViews();
    EXPECT_EQ(rig.at(e.pcst(1).control), n - 1);  // priority 1 on top
    EXPECT_EQ(rig.at(e.pcst(2).control), n - 2);
    EXPECT_EQ(rig.at(e.pcst(0).control), n - 3);
    EXPECT_LT(rig.at(e.pcst(3).control), n - 3);
    EXPECT_LT(rig.at(e.pcst(4).control), rig.at(e.pcst(0).control));
  }
}

// ---------------------------------------------------------------- link

TEST(EditLink, SubscribesThenAnnouncesOpenAndSliders) {
  // One slider and one knob without an image, in slots 0 and 5, give one positive and one negative
  // travel to announce.
  const std::string sliders =
      EdK("MIX1", EdK("SLIDER", "strip.png") + EdK("SLIDERHEIGHT", 20)) + EdK("MIX6", EdK("KNOBMODE", 1) + EdK("SLIDERHEIGHT", 98));
  std::string addons;
  addons += EdK("ADDON2", EdK("ADDONROOTNAME", "Second") + EdK("PRESETSMENUMINX", 1));
  addons += EdK("ADDON1", EdK("ADDONROOTNAME", "First") + EdK("PRESETSMENUMINX", 1));
  EdRig rig(EdSkin(edlamps(false, true, false) + EdK("ADDONS", addons) + EdK("SLIDERS", sliders)));
  CoreEdit& e = rig.make();
  ASSERT_TRUE(rig.fx.take().empty());
  ASSERT_TRUE(e.open(nullptr));
  std::vector<int32_t> keys;
  for (const CoreLreg& r : rig.fx.links(true)) {
    EXPECT_EQ(r.kind, 3);
    ASSERT_NE(e.worker(), nullptr);
    // The effect's messages go to the worker's queue and not straight to the editor, so the worker
    // has to exist by the time the links are made.
    EXPECT_EQ(r.listener, &e.worker()->pending());
    keys.push_back(r.key);
  }
  EXPECT_EQ(keys, (std::vector<int32_t>{100102, 100105, 100200, 100201, 100202, 100106, 100108}));
  std::vector<EdFx::Msg> sent = rig.fx.take();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].id, CorePmsg::kBusy);
  EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{1});
  EXPECT_EQ(sent[1].id, CorePmsg::kPair);
  // A pair message is two 32-bit numbers, low byte first: the slot and its reported travel, here
  // slot 0 and 20.
  EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0, 0, 0, 0, 20, 0, 0, 0}));
  // Slot 5 is the knob without a strip: its travel of 98 is reported as -98, which in two's
  // complement is 0xFFFFFF9E, sent from the low byte up.
  EXPECT_EQ(sent[2].bytes, (std::vector<uint8_t>{5, 0, 0, 0, 0x9E, 0xFF, 0xFF, 0xFF}));
  // Close: the subscriptions go and the effect hears the editor is closed.
  e.close();
  EXPECT_FALSE(e.built());
  EXPECT_EQ(e.frame(), nullptr);
  EXPECT_TRUE(rig.fx.links(true).empty());
  sent = rig.fx.take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, CorePmsg::kBusy);
  EXPECT_EQ(sent[0].bytes, std::vector<uint8_t>{0});
  e.close();  // a closed editor ignores it
  EXPECT_TRUE(rig.fx.take().empty());
}

TEST(EditLink, WithoutAnEffectTheViewsExistAndNothingIsSent) {
  EdRig rig;
  // The editor is made with a null effect, so every path from open on has to do without one; the
  // views must come out all the same.
  CoreEdit& e = rig.make(true);
  ASSERT_TRUE(e.open(nullptr));
  EXPECT_TRUE(e.built());
  EXPECT_NE(e.pcst(0).control, nullptr);
  EXPECT_GT(e.frame()->getNbViews(), 128);
  EXPECT_TRUE(rig.fx.take().empty());
  EXPECT_TRUE(rig.fx.links(true).empty());
}

TEST(EditLink, ReopenRefreshesOnlyTheScopesAndACloseRequestRefuses) {
  EdRig rig;  // the full fixture skin: every scope kind
  CoreHndl<feedtab> table(new feedtab());
  CoreEdit& e = rig.make();
  e.setfeeds(table);
  ASSERT_TRUE(e.open(nullptr));
  // Drops the messages of the first open, so that the empty take after the second one speaks for
  // the second open alone.
  rig.fx.take();
  CoreFrme* frame = e.frame();
  Control* control = e.pcst(0).control;
  CoreSvup* hub = e.hub();
  ASSERT_NE(hub, nullptr);
  EXPECT_TRUE(e.timer());
  ASSERT_EQ(e.scopes(0).size(), 2u);
  const int32_t views = frame->getNbViews();
  const std::size_t links = rig.fx.links(true).size();

  // Opening an open editor must keep the frame, the controls, the timer and the links, and must
  // not announce anything again. The counts are compared as well as the pointers, because a second
  // set of views or subscriptions would leave the old pointers unchanged.
  ASSERT_TRUE(e.open(nullptr));
  EXPECT_EQ(e.frame(), frame);
  EXPECT_EQ(e.pcst(0).control, control);
  EXPECT_EQ(frame->getNbViews(), views);
  ASSERT_EQ(e.scopes(0).size(), 2u);
  EXPECT_GE(rig.at(e.scopes(0)[0]), 0);
  EXPECT_TRUE(e.timer());
  EXPECT_TRUE(rig.fx.take().empty());
  EXPECT_EQ(rig.fx.links(true).size(), links);

  // A close request: open refuses and touches nothing.
  const View* now = e.scopes(0)[0];
  // The request stays in force: open is refused at once, before any scope is replaced, and again
  // after the close below. An editor that was asked to close is not opened again.
  e.reqcl();
  EXPECT_FALSE(e.open(nullptr));
  EXPECT_EQ(e.scopes(0)[0], now);
  EXPECT_TRUE(rig.fx.take().empty());
  e.close();
  EXPECT_FALSE(e.open(nullptr));
  EXPECT_EQ(e.frame(), nullptr);
  EXPECT_FALSE(e.isOpen());
}

TEST(EditLink, AWindowThatCannotBeMadeLeavesTheEditorClosed) {
  EdRig rig;
  CoreEdit::Opts o = rig.opts();
  // The factory returns no platform, which is how a window that cannot be made looks to the
  // editor. The editor is built directly here because make() would put the rig's own factory in
  // place.
  o.platform = [](Frame&, void*) { return std::unique_ptr<PlatformFrame>(); };
  CoreEdit e(rig.ctx, &rig.fx, o);
  // The parent handle only needs to be something other than null; this factory ignores it.
  EXPECT_FALSE(e.open(reinterpret_cast<void*>(1)));
  EXPECT_FALSE(e.isOpen());
  EXPECT_FALSE(e.built());
  // Nothing was sent and nothing subscribed, so the effect is contacted only once the window is
  // there and a failed open has nothing to take back.
  EXPECT_TRUE(rig.fx.take().empty());
  EXPECT_TRUE(rig.fx.links(true).empty());
}

// ---------------------------------------------------------------- feeds

TEST(EditFeeds, EveryPresentLineFindsTheControllersFeed) {
  for (bool registered : {true, false}) {
    SCOPED_TRACE(registered ? "the controller's table" : "an empty table");
    EdRig rig;  // the full fixture skin: EVF lines, XY inputs with and without an EVF part, EQ, meters
    // The EQ input reads buffer 2 of instance 1's program, which the
    // controller binds under the key the editor looks up.
    for (int i = 0; i < 2; ++i) rig.f.xybufs.emplace_back(new CoreXy_b());
    // A borrowed pointer, filled in by the factory below while the controller is constructed. The
    // handle returned there belongs to the controller, so the pointer must not be used after the
    // controller is gone.
    CoreEdit* made = nullptr;
    CoreCtrl::Opts o;
    o.editor = [&](const CoreHndl<CorePctx>& ctx, CtrlFace* fx) {
      made = new CoreEdit(ctx, fx, rig.opts());
      return CoreHndl<EditFace>(made);
    };
    CoreCtrl ctrl(&rig.fx, rig.ctx, 1, std::move(o));
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(ctrl.editor().get(), made);
    // The table has to be swapped before open, because open is where the lines look up their
    // feeds.
    if (!registered) made->setfeeds(CoreHndl<feedtab>(new feedtab()));
    ASSERT_TRUE(made->open(nullptr));
    // Seven lines over the four kinds of scope. The count is the same with both tables, since a
    // line that finds no feed is still made.
    EXPECT_EQ(made->lines(), 2 + 2 + 1 + 2);
    // With the controller's table every line finds its feed; with the empty one all seven stay
    // without. A key spelt differently by the controller and the editor would show up here as a
    // number in between.
    EXPECT_EQ(made->unfed(), registered ? 0 : made->lines());
    EXPECT_EQ(made->scopes(0).size(), 2u);
    EXPECT_EQ(made->scopes(1).size(), 1u);
    EXPECT_EQ(made->scopes(2).size(), 1u);
    EXPECT_EQ(made->scopes(3).size(), 1u);
    made->close();
    ctrl.close();
  }
}

// ---------------------------------------------------------------- made on first use

// The library entry's editor makes the skinned editor at the host's first
// rectangle (or open), not with the effect: until then no editor setting is
// read and the calls that need no editor answer without one; the knob mode
// is set process-wide, and the host's stays over the configured one the
// construction applies.
TEST(EditLater, TheSkinnedEditorIsMadeAtTheFirstRectangle) {
  guirig::Globals keep;
  EdRig rig;
  // The configured mode is deliberately not the one the host sets below, so that the later check
  // can tell which of the two won.
  rig.f.answer(FakeOp::getbh, 268, {StripKnob::kRelativCircularMode});
  CoreCtrl::Opts o;
  o.editor = &EditLater::make;
  CoreCtrl ctrl(&rig.fx, rig.ctx, 1, std::move(o));
  auto* later = dynamic_cast<EditLater*>(ctrl.editor().get());
  ASSERT_NE(later, nullptr);
  EXPECT_EQ(ctrl.vsted(), static_cast<VstEditor*>(later)) << "the host's editor calls reach it";
  // These calls may come from a host before there is an editor. Each must give a harmless answer
  // without making one, as the two checks at the end of this block confirm.
  later->idle();
  later->close();
  EXPECT_FALSE(later->isOpen());
  EXPECT_FALSE(later->onKeyDown('a', 0, 0));
  EXPECT_TRUE(later->setKnobMode(StripKnob::kLinearMode));
  EXPECT_EQ(StripKnob::getKnobMode(), StripKnob::kLinearMode);
  EXPECT_EQ(later->made(), nullptr) << "none of these makes the editor";
  EXPECT_EQ(rig.f.count(FakeOp::getbh, 268), 0) << "no editor setting read yet";

  ERect* r = nullptr;
  // Asking for the rectangle is what makes the editor, since its size is only known once the
  // skin's background has been taken up.
  ASSERT_TRUE(later->getRect(&r));
  CoreEdit* made = later->made();
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(rig.f.count(FakeOp::getbh, 268), 1);
  // Construction applies setting 268, which would leave the relative circular mode; the linear
  // mode the host chose earlier has to be in force again when getRect returns.
  EXPECT_EQ(StripKnob::getKnobMode(), StripKnob::kLinearMode) << "the host's mode stays";
  EXPECT_EQ(made->feeds().get(), ctrl.feeds().get()) << "the controller's feeds reach the editor";
  ERect* direct = nullptr;
  // A second editor, made directly, gives the rectangle to compare with. This has to come after
  // the checks of the call count and the knob mode: make() clears the engine's log, and the new
  // construction applies setting 268 to the whole process.
  ASSERT_TRUE(rig.make().getRect(&direct));
  EXPECT_EQ((std::vector<int>{r->top, r->left, r->bottom, r->right}),
            (std::vector<int>{direct->top, direct->left, direct->bottom, direct->right}))
      << "the rectangle of an editor made at once";
  ASSERT_TRUE(later->getRect(&r));
  EXPECT_EQ(later->made(), made) << "made once";
  ctrl.close();
}

}  // namespace
