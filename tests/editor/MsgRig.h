#pragma once
// MsgRig: a skinned editor of a recording effect (PpwrFx) on the headless
// platform, over the fixture generator's bitmaps and a skin document the
// test writes, with an editor clock the test steps. Helpers build the
// effect's parameter records and read back the panel events sent.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/PlatformFrame.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/EditCtx.h"
#include "tests/editor/PpwrFake.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"

namespace msgrig {

// Skin document pieces.
inline std::string K(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
inline std::string K(const std::string& k, int v) { return K(k, v == 0 ? std::string("0.0") : std::to_string(v)); }

// rec: a parameter record of the effect.
inline std::vector<uint8_t> rec(bool automated, double value) {
  std::vector<uint8_t> b(32, 0);
  b[0] = automated ? 1 : 0;
  std::memcpy(b.data() + 8, &value, 8);
  return b;
}

// Bytes: a record written field by field at its offsets.
struct Bytes {
  explicit Bytes(std::size_t n) : b(n, 0) {}
  Bytes& i16(std::size_t at, int16_t v) { return put(at, &v, 2); }
  Bytes& i32(std::size_t at, int32_t v) { return put(at, &v, 4); }
  Bytes& f64(std::size_t at, double v) { return put(at, &v, 8); }
  Bytes& u8(std::size_t at, uint8_t v) { return put(at, &v, 1); }
  Bytes& put(std::size_t at, const void* v, std::size_t n) {
    std::memcpy(b.data() + at, v, n);
    return *this;
  }
  std::vector<uint8_t> b;
};

// ev: a panel event of `kind` with sub-key -1 and nothing else set.
inline Bytes ev(int16_t kind) { return std::move(Bytes(48).i16(0, kind).i32(4, -1)); }

// The traffic skin: both lamps and lamp B's button, sliders of 5 steps
// (plain and reversed), continuous, of one step, one whose input is none,
// one mapped to the next parameter and one taken by a fixed message's
// number; set-up items with a slope mix, with a mix slave, plain, with a
// one-step mix slave; one item of the LED pass; the two extra buttons.
inline std::string trafficskin() {
  const std::string lamps =
      K("GLOBAL", K("BACKGROUND", "bg.png") + K("LEDOVERFLOW", K("LED", "led_on.png") + K("LEDX", 3) + K("LEDY", 4)) +
                      K("LEDBYPASS", K("LED", "led_on.png") + K("LEDX", 7) + K("LEDY", 8) + K("BUTTON", "button.png") +
                                         K("BUTTONX", 11) + K("BUTTONY", 12)));
  const std::string strip = K("SLIDER", "strip.png") + K("SLIDERHEIGHT", 20);
  std::string sliders = K("MEMORY", 1) + K("DISABLEGAINMEMORY", 1);
  sliders += K("MIX1", strip + K("QUANTIZED", 5) + K("SEQUENCE", 3));
  sliders += K("MIX2", strip + K("QUANTIZED", 5) + K("REVERSED", 1) + K("SEQUENCE", 20));
  sliders += K("MIX3", strip);
  sliders += K("MIX4", strip + K("QUANTIZED", 1));
  sliders += K("MIX5", strip + K("ROUTINGINPUTDISPLACEMENT", -10));
  sliders += K("MIX6", strip + K("ROUTINGINPUTDISPLACEMENT", 1));
  sliders += K("MIX7", strip);
  sliders += K("MIX104", strip);
  const std::string button = K("BUTTON", "button.png");
  std::string setup;
  setup += K("ITEM1", K("SEQUENCE", 3) + button + K("SLOPEMIX", 3) + K("SLOPEVALUE", "0.25"));
  setup += K("ITEM2", K("SEQUENCE", 5) + button + K("MIXSLAVEALT", 1));
  setup += K("ITEM3", K("SEQUENCE", 7) + button + K("USERPRESETSAVE", 2) + K("USERPRESETACTION", 1) +
                          K("ENABLEMIX", 5) + K("ENABLEROUTING", 4) + K("CONDDISPLACEMENT", 5) +
                          K("CONDFORCEGUIREFRESH", -1));
  setup += K("ITEM4", K("SEQUENCE", 13) + button + K("MIXSLAVEALT", 4));
  const std::string led = K("ITEM5", K("SEQUENCE", 9) + K("LED", "led_on.png"));
  const std::string extra = K("BUTTON", "button.png") + K("BUTTONOFF", "led_off.png");
  const std::string talvon = K("BUTTON1", extra) + K("BUTTON2", extra);
  return K("SKIN", lamps + K("SLIDERS", sliders) + K("SETUP", setup) + K("SETUPLED", led) + K("TALVON4", talvon));
}

struct MsgRig {
  explicit MsgRig(const std::string& skin = std::string()) {
    skinfix::write(dir.path());
    folder = dir / "full";
    if (!skin.empty()) dir.put("full/ROM.XML", skin);
    ctx = editctx(f.engine, folder);
  }
  ~MsgRig() { ed.reset(); }

  CoreEdit::Opts opts() {
    CoreEdit::Opts o;
    o.platform = [](tvgui::Frame&, void*) {
      return std::unique_ptr<tvgui::PlatformFrame>(std::make_unique<tvgui::HeadlessPlatform>());
    };
    o.clock = [this] { return ms.load(); };
    return o;
  }
  CoreEdit& make() {
    ed.reset();
    ed = std::make_unique<CoreEdit>(ctx, &fx, opts());
    return *ed;
  }
  // settle: waits until the message thread has handled `n` messages in all.
  bool settle(uint64_t n) { return until([&] { return ed->handled() >= n; }); }
  // events: the bytes of the panel events sent so far.
  std::vector<std::vector<uint8_t>> events() {
    std::vector<std::vector<uint8_t>> v;
    for (const FakeFx::Msg& m : fx.sends())
      if (m.id == CorePmsg::kEvent) v.push_back(m.bytes);
    return v;
  }

  TempDir dir;
  std::string folder;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
  PpwrFx fx;
  std::atomic<uint64_t> ms{86400000ull * 60};
  std::unique_ptr<CoreEdit> ed;
};

}  // namespace msgrig
