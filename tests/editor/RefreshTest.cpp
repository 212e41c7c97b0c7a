// The editor's refresh from the engine: refresh blocks built field by
// field and served by a recording effect interface, brought into an open
// editor (headless platform, stepped clock) over skins written here: the
// hold-off of engine values after a gesture, meters in their modes, lamp
// pairs, bitmap indicators, the page change's re-announcement, tags mapped
// outside the block, and the lamp bitmap reload.
#include <gtest/gtest.h>

#include <cairo.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Control.h"
#include "engine/plugin/CorePmsg.h"
#include "tests/editor/RfBlock.h"
#include "tests/editor/RfRig.h"
#include "tests/support/Until.h"

namespace {

using tvgui::Control;

// ------------------------------------------------------------------ controls

TEST(EditRefresh, EngineValuesWaitForTheHoldTimeAfterAGesture) {
  struct Case {
    const char* label;
    int32_t tag;
    uint64_t after;  // ms between the gesture and the refresh
    bool written;
  } cases[] = {
      {"continuous within its 200 ms", 1, 50, false},
      {"continuous after its 200 ms", 1, 250, true},
      {"stepped within its 600 ms", 2, 250, false},
      {"stepped after its 600 ms", 2, 650, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RfRig rig;
    ASSERT_TRUE(rig.ok);
    Control* k = rig.control(c.tag);
    ASSERT_NE(k, nullptr);
    // Well after construction the user moves the control: its value goes
    // out and the gesture is stamped.
    rig.ms += 5000;
    k->setValue(0.5);
    rig.ed->valueChanged(k);
    rig.ms += c.after;
    rig.refresh(RfBlock().norm(c.tag, 0.75f).page(-1));
    EXPECT_EQ(k->getValue(), c.written ? 0.75 : 0.5);
  }
}

TEST(EditRefresh, RangeChangesOfASyncedSliderAreAnnounced) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  auto events = [&] {
    std::vector<std::vector<uint8_t>> v;
    for (const FakeFx::Msg& m : rig.fx.sends())
      if (m.id == CorePmsg::kEvent) v.push_back(m.bytes);
    return v;
  };
  auto i32 = [](const std::vector<uint8_t>& b, std::size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  rig.fx.clear();
  // Range 1 (3 steps) at 1.0: value index 2 + sequence 4.
  rig.refresh(RfBlock().range(3, 1).norm(3, 1.0f).page(-1));
  EXPECT_EQ(rig.ed->currange(3), 1);
  std::vector<std::vector<uint8_t>> ev = events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0][0], 4);
  EXPECT_EQ(i32(ev[0], 8), 6);
  EXPECT_EQ(i32(ev[0], 12), -1);
  // The same range again: nothing new; back to range 0: announced.
  rig.refresh(RfBlock().range(3, 1).norm(3, 0.5f).page(-1));
  EXPECT_EQ(events().size(), 1u);
  rig.refresh(RfBlock().range(3, 0).norm(3, 0.5f).page(-1));
  EXPECT_EQ(rig.ed->currange(3), 0);
  EXPECT_EQ(events().size(), 2u);
}

TEST(EditRefresh, TagsMappedOutsideTheBlockAreLeftAlone) {
  // Tag 1 maps to no parameter, tag 3 to 130: whatever the block holds
  // where such entries would read, their controls keep their values.
  RfRig rig([](CoreSkin& s) {
    auto& g = const_cast<CoreSkgl&>(s.global());
    g.inmap[1] = -1;
    g.inmap[3] = 130;
  });
  ASSERT_TRUE(rig.ok);
  rig.control(1)->setValue(0.25);
  rig.control(3)->setValue(0.25);
  rig.ms += 1000;
  RfBlock b;
  for (int32_t at = 8; at < RfBlock::kSize; ++at) b.bytes[static_cast<std::size_t>(at)] = 0x3F;  // 0.75f-ish floats
  b.norm(0, 0.75f).page(-1);
  rig.refresh(b);
  EXPECT_EQ(rig.control(1)->getValue(), 0.25);
  EXPECT_EQ(rig.control(3)->getValue(), 0.25);
  EXPECT_NEAR(rig.control(0)->getValue(), 0.75, 1e-6);
}

TEST(EditRefresh, ARefusedOrShortBlockOnlyReleasesTheLocks) {
  struct Case {
    const char* label;
    int32_t size;  // bytes served; 0: none
  } cases[] = {{"refused", 0}, {"shorter", RfBlock::kSize - 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RfRig rig;
    ASSERT_TRUE(rig.ok);
    rig.ms += 1000;
    RfBlock b;
    b.norm(0, 0.75f).level(0, -3.0).active(true).page(-1);
    if (c.size > 0) rig.fx.serve(CorePmsg::kState, b.data(), static_cast<std::size_t>(c.size));
    const std::vector<double> before = rig.segments(0);
    rig.ed->rfctl();
    EXPECT_NE(rig.control(0)->getValue(), 0.75);
    EXPECT_EQ(rig.segments(0), before);
    // Both locks are free again: a full block now goes through.
    rig.refresh(b);
    EXPECT_NEAR(rig.control(0)->getValue(), 0.75, 1e-6);
  }
}

TEST(EditRefresh, APageChangeAnnouncesExactlyTheMarkedSlotsAgain) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  auto gets = [&] {
    std::vector<int32_t> ids;
    for (const std::string& t : rig.fx.trace())
      if (t[0] == 'G' && t != "G" + std::to_string(CorePmsg::kState)) ids.push_back(std::stoi(t.substr(1)));
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  rig.fx.clear();
  rig.refresh(RfBlock().page(3));
  const std::vector<int32_t> marked{CorePmsg::kParam + 0, CorePmsg::kParam + 1, CorePmsg::kParam + 2,
                                    CorePmsg::kParam + 3};
  // The message thread reads each marked parameter's record once.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (gets() != marked && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(gets(), marked);
  // The same page again announces nothing.
  rig.fx.clear();
  rig.refresh(RfBlock().page(3));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(gets().empty());
}

// ------------------------------------------------------------------ lamps

TEST(EditRefresh, LampPairCodesLetEachLampFallOrRise) {
  struct Case {
    uint16_t code;
    double top, bottom;  // after one refresh from both lamps at 1.0, lamp step 0.2
  } cases[] = {{3, 0.8, 0.8}, {0, 1.0, 1.0}, {1, 0.8, 1.0}, {2, 1.0, 0.8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    RfRig rig;
    ASSERT_TRUE(rig.ok);
    rig.refresh(RfBlock().pair(0, c.code).page(-1));
    EXPECT_NEAR(rig.ed->lamppair(0).views[0]->getValue(), c.top, 1e-9);
    EXPECT_NEAR(rig.ed->lamppair(0).views[1]->getValue(), c.bottom, 1e-9);
  }
  // Code 0 after code 3 brings both back up.
  RfRig rig;
  rig.refresh(RfBlock().pair(0, 3).page(-1));
  rig.refresh(RfBlock().pair(0, 3).page(-1));
  rig.refresh(RfBlock().pair(0, 0).page(-1));
  EXPECT_NEAR(rig.ed->lamppair(0).views[0]->getValue(), 0.8, 1e-9);
}

TEST(EditRefresh, LampStepsStayWithinZeroAndOne) {
  struct Case {
    bool falls;
    double step;
    int times;
    double level;
    bool lastchanged;
  } cases[] = {{true, 0.3, 1, 0.7, true}, {true, 0.3, 5, 0.0, false}, {false, 0.5, 1, 1.0, false}};
  for (const Case& c : cases) {
    CoreVgrp lamp(0, CoreHndl<CoreFrme>());
    lamp.setvl(1.0);
    bool changed = false;
    for (int k = 0; k < c.times; ++k) changed = CoreEdit::lmpst(&lamp, c.falls, c.step);
    EXPECT_NEAR(lamp.value(), c.level, 1e-12);
    EXPECT_EQ(changed, c.lastchanged);
  }
}

// ------------------------------------------------------------------ meters

// RfLow: a block of active meters whose level 1 lies far below the rest.
RfBlock RfLow() { return RfBlock().active(true).level(1, -100.0); }

TEST(EditRefresh, MetersShowTheirLevels) {
  struct Case {
    const char* label;
    std::vector<RfBlock> blocks;
    int32_t meter;
    std::vector<double> segments;
  } cases[] = {
      {"plain dB at -3: position 1.5", {RfLow().level(0, -3.0)}, 0, {1, 0.5, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no meter 1: meter 0 shows the larger of levels 0 and 1",
       {RfLow().level(0, -6.0).level(1, -2.0)},
       0,
       {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"above 0 dB counts as 0", {RfLow().level(0, 4.0)}, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"far below: every segment", {RfLow().level(0, -60.0)}, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"fall-back lowers by the fall step (0.5 dB)",
       {RfLow().level(0, -3.0), RfLow().active(false).level(0, -40.0)},
       0,
       {1, 0.75, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"the first block after open shows its levels in fall-back mode too (no reading to fall from)",
       {RfLow().active(false).level(0, -60.0)},
       0,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"then fall-back lowers from that level",
       {RfLow().active(false).level(0, -3.0), RfLow().active(false).level(0, -60.0)},
       0,
       {1, 0.75, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"no meter 3: meter 2 shows the larger of levels 2 and 3, by threshold",
       {RfBlock().active(true).level(2, -25.0).level(3, -15.0)},
       2,
       {1, 1, 0}},
      {"not a number changes nothing", {RfBlock().active(true).level(0, std::nan("")).level(1, std::nan(""))}, 0,
       {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RfRig rig;
    ASSERT_TRUE(rig.ok);
    for (const RfBlock& b : c.blocks) rig.refresh(RfBlock(b).page(-1));
    EXPECT_EQ(rig.segments(c.meter), c.segments);
  }
}

// ------------------------------------------------------------------ indicators

TEST(EditRefresh, IndicatorsTakeTheNearestBreakpoint) {
  struct Case {
    double value;
    int32_t row;
  } cases[] = {{0.0, 0}, {1.0, 0}, {1.01, 1}, {3.0, 1}, {3.5, 2}, {100.0, 2}, {-5.0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    RfRig rig;
    ASSERT_TRUE(rig.ok);
    rig.refresh(RfBlock().indicator(0, 4.0).page(-1));
    rig.refresh(RfBlock().indicator(0, c.value).page(-1));
    EXPECT_EQ(rig.ed->indicator(0).group->current(), c.row);
    EXPECT_EQ(rig.ed->indicator(0).lastindex, c.row);
  }
  // Without breakpoints nothing is shown and nothing read.
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  rig.refresh(RfBlock().indicator(1, 3.0).page(-1));
  EXPECT_EQ(rig.ed->indicator(1).lastindex, -1);
}

// ------------------------------------------------------------------ lamp bitmaps

// rfpng: a 9 x 27 strip of three flat frames, as file bytes.
std::vector<uint8_t> rfpng() {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 9, 27);
  std::vector<uint8_t> out;
  cairo_surface_write_to_png_stream(
      s,
      [](void* closure, const unsigned char* data, unsigned int n) {
        auto* v = static_cast<std::vector<uint8_t>*>(closure);
        v->insert(v->end(), data, data + n);
        return CAIRO_STATUS_SUCCESS;
      },
      &out);
  cairo_surface_destroy(s);
  return out;
}

TEST(EditRefresh, ChangedLampBitmapsReachTheSetupLamps) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  CoreVgrp* lamp = rig.ed->button(0).slots[0].group.get();
  ASSERT_NE(lamp, nullptr);
  CoreMvbt* view = lamp->row(0).view.get();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->getBackground()->getWidth(), 6.0);
  // A program brings new bytes for the lamp's image.
  const std::vector<uint8_t> png = rfpng();
  CoreSkrg& l = *rig.ctx->skin()->registry();
  l.addbm(CoreStrg("led_off.png"), 1, true, static_cast<int32_t>(png.size()), png.data(), CoreStrg("program"));
  rig.ed->rfbmp();
  EXPECT_EQ(lamp->row(0).view.get(), view);  // the same view, re-skinned
  ASSERT_NE(view->getBackground(), nullptr);
  EXPECT_EQ(view->getBackground()->getWidth(), 9.0);
  EXPECT_FALSE(l.bmchg());
  // Nothing changed since: nothing reloaded.
  rig.ed->rfbmp();
  EXPECT_EQ(view->getBackground()->getWidth(), 9.0);
}

// A reload that finds the editor held by the UI thread gives up; the lamp
// takes its new picture from the next refresh that finds the editor free,
// and the refreshes after that reload nothing more.
TEST(EditRefresh, LampBitmapsHeldBackByABusyEditorComeWithTheNextRefresh) {
  RfRig rig;
  ASSERT_TRUE(rig.ok);
  CoreVgrp* lamp = rig.ed->button(0).slots[0].group.get();
  ASSERT_NE(lamp, nullptr);
  CoreMvbt* view = lamp->row(0).view.get();
  ASSERT_NE(view, nullptr);
  const std::vector<uint8_t> png = rfpng();
  CoreSkrg& l = *rig.ctx->skin()->registry();
  l.addbm(CoreStrg("led_off.png"), 1, true, static_cast<int32_t>(png.size()), png.data(), CoreStrg("program"));
  rig.ed->edlock().acqre();
  rig.ed->rfbmp();
  rig.refresh(RfBlock().page(-1));  // still held: dropped, nothing taken
  EXPECT_TRUE(l.bmchg());
  rig.ed->edlock().relse();
  EXPECT_EQ(view->getBackground()->getWidth(), 6.0);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    rig.refresh(RfBlock().page(-1));
    ASSERT_NE(view->getBackground(), nullptr);
    EXPECT_EQ(view->getBackground()->getWidth(), 9.0);
    EXPECT_FALSE(l.bmchg());
  }
}

}  // namespace
