// The keyboard hook of one editor: the key translation as a table, the
// frame's platform filtered only while the hook is on (a taken key sends
// one 48-byte key event to the hook's own effect), the log lines of the
// switches, and the filter released with the hook. The same hook on a real
// X window is in XlibTest.cpp.
#include <gtest/gtest.h>
#include <X11/keysym.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/editor/CoreKbhk.h"
#include "engine/editor/gui/Frame.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/FrmeRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

using tvgui::PlatformKey;

PlatformKey keyOf(uint32_t symbol, const char* text, bool press = true) {
  PlatformKey k;
  k.symbol = symbol;
  k.length = static_cast<int32_t>(std::strlen(text));
  std::memcpy(k.text, text, static_cast<std::size_t>(k.length));
  k.press = press;
  return k;
}

TEST(KeyHook, TranslationTable) {
  const struct {
    const char* name;
    PlatformKey key;
    int code;  // -1: nothing
  } rows[] = {
      {"Shift+A", keyOf(XK_A, "A"), 65},
      {"Shift+A released", keyOf(XK_A, "A", false), -1},
      {"a", keyOf(XK_a, "a"), 97},
      {"Return", keyOf(XK_Return, "\r"), 13},
      {"Escape", keyOf(XK_Escape, "\x1b"), 27},
      {"Left", keyOf(XK_Left, ""), 37},
      {"Right", keyOf(XK_Right, ""), 39},
      {"Home", keyOf(XK_Home, ""), 36},
      {"End", keyOf(XK_End, ""), 35},
      {"Insert", keyOf(XK_Insert, ""), 45},
      {"Delete, typing 127", keyOf(XK_Delete, "\x7f"), 46},
      {"keypad Delete", keyOf(XK_KP_Delete, ""), 46},
      {"Left released", keyOf(XK_Left, "", false), -1},
      {"Up", keyOf(XK_Up, ""), -1},
      {"Down", keyOf(XK_Down, ""), -1},
      {"F1", keyOf(XK_F1, ""), -1},
      {"Shift alone", keyOf(XK_Shift_L, ""), -1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<uint8_t> got = kbhook(row.key);
    if (row.code < 0)
      EXPECT_FALSE(got.has_value());
    else
      EXPECT_EQ(got.value_or(0), row.code);
  }
}

// HookRig: an editor frame on the headless platform with its hook context,
// and a hook sending to a recording effect.
struct HookRig {
  HookRig() { hook = std::make_unique<CoreKbhk>(&fx, 4242, rig.frame.getPlatformFrame()); }
  FrmeRig rig;
  FakeFx fx;
  std::unique_ptr<CoreKbhk> hook;
};

TEST(KeyHook, TakesEveryKeyOfItsWindowOnlyWhileOnAndSendsTheCode) {
  HookRig h;
  tvgui::PlatformFrame& window = h.rig.platform;
  EXPECT_EQ(window.keyFilter(), h.hook.get());
  EXPECT_FALSE(h.hook->installed());
  EXPECT_FALSE(window.filterKey(keyOf(XK_a, "a"))) << "off: the frame gets the key";
  EXPECT_TRUE(h.fx.sent.empty());

  h.hook->kbhkon();
  EXPECT_TRUE(h.hook->installed());
  EXPECT_TRUE(window.filterKey(keyOf(XK_A, "A")));
  EXPECT_TRUE(window.filterKey(keyOf(XK_A, "A", false))) << "a release is taken and sends nothing";
  EXPECT_TRUE(window.filterKey(keyOf(XK_Up, ""))) << "a key without a code is taken too";
  ASSERT_EQ(h.fx.sent.size(), 1u);
  EXPECT_EQ(h.fx.sent[0].id, CorePmsg::kEvent);
  std::vector<uint8_t> want(CorePmsg::kEventSize, 0);
  want[0] = 1;                                // kind 1
  want[4] = want[5] = want[6] = want[7] = 0xFF;  // sub-key -1
  want[8] = 65;
  EXPECT_EQ(h.fx.sent[0].bytes, want);

  h.hook->kbhkoff();
  EXPECT_FALSE(window.filterKey(keyOf(XK_b, "b")));
  EXPECT_EQ(h.fx.sent.size(), 1u);
  h.hook.reset();
  EXPECT_EQ(window.keyFilter(), nullptr) << "the filter goes with the hook";
}

TEST(KeyHook, SwitchesLogOnceEachWithTheOpeningThread) {
  LogCapture log(7);
  HookRig h;
  h.hook->kbhkon();
  h.hook->kbhkon();
  h.hook->kbhkoff();
  h.hook->kbhkoff();
  h.hook->kbhkon();
  h.hook.reset();  // a hook still on is removed with its holder
  const std::vector<std::string> want = {">dohok 4242<", ">unhok<", ">dohok 4242<", ">unhok<"};
  EXPECT_EQ(log.lines(), want);
}

TEST(KeyHook, TwoEditorsKeepTheirOwnTargets) {
  HookRig a, b;
  a.hook->kbhkon();
  b.hook->kbhkon();
  EXPECT_TRUE(a.rig.platform.filterKey(keyOf(XK_x, "x")));
  b.hook->kbhkoff();
  EXPECT_TRUE(a.rig.platform.filterKey(keyOf(XK_y, "y"))) << "removing one hook leaves the other on";
  EXPECT_FALSE(b.rig.platform.filterKey(keyOf(XK_z, "z")));
  ASSERT_EQ(a.fx.sent.size(), 2u);
  EXPECT_EQ(a.fx.sent[0].bytes[8], 'x');
  EXPECT_EQ(a.fx.sent[1].bytes[8], 'y');
  EXPECT_TRUE(b.fx.sent.empty());
}

}  // namespace
