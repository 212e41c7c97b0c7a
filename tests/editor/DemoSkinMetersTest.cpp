// The demo library's skin in the editor (headless platform), brought up to
// date by refresh blocks as the engine sends them: its meters light from the
// bottom up to the top with the level (2 dB a segment, 0 dB lighting the top
// one) and are dark in silence, as the editor draws them at rest; its lamp B
// is the green ACTIVE lamp, lit while the engine processes (dB-mode byte
// clear) and dark while it is bypassed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/editor/gui/Frame.h"
#include "tests/editor/EditCtx.h"
#include "tests/editor/RfBlock.h"
#include "tests/editor/RfRig.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoSkin.h"

namespace {

// DemoEd: an open editor over the demo skin and a recording effect
// interface whose refresh blocks the test serves.
struct DemoEd {
  DemoEd() {
    std::string error;
    written = demoskin::write(dir / "demo", error);
    EXPECT_TRUE(written) << error;
    ctx = editctx(f.engine, dir / "demo");
    CoreEdit::Opts o;
    o.platform = [](tvgui::Frame&, void*) { return std::make_unique<tvgui::HeadlessPlatform>(); };
    ed = std::make_unique<CoreEdit>(ctx, &fx, o);
    ok = written && ed->open(nullptr);
    if (ok) ed->idle();
  }
  ~DemoEd() {
    if (ok) ed->close();
    ed.reset();
  }
  // refresh: one block served as the engine's and brought in, then drawn.
  void refresh(const RfBlock& b) {
    fx.serve(CorePmsg::kState, b.data(), RfBlock::kSize);
    ed->rfctl();
    ed->idle();
  }
  // area: the pixels of `a` as the editor draws them now (0xRRGGBB).
  std::vector<uint32_t> area(demoskin::Area a) {
    std::vector<uint32_t> px;
    for (int32_t y = a.y; y < a.y + a.h; ++y)
      for (int32_t x = a.x; x < a.x + a.w; ++x) px.push_back(ed->frame()->pixel(x, y) & 0xFFFFFFu);
    return px;
  }
  // levels: both meters at `db`, the engine processing unless `bypassed`.
  void levels(double db, bool bypassed = false) {
    refresh(RfBlock().active(true).dbmode(bypassed).level(0, db).level(1, db).page(-1));
  }

  TempDir dir;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
  RfFx fx;
  std::unique_ptr<CoreEdit> ed;
  bool written = false, ok = false;
};

// The middle pixel of an area's picture, as red, green and blue.
struct DemoEdRgb {
  int r, g, b;
};
DemoEdRgb middleOf(const std::vector<uint32_t>& px, demoskin::Area a) {
  const uint32_t p = px.at(static_cast<std::size_t>(a.h / 2 * a.w + a.w / 2));
  return {static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF), static_cast<int>(p & 0xFF)};
}

}  // namespace

// At rest (the editor just opened, every segment at its open value) the
// meters are dark. Full scale lights every segment, the top one red; a level
// of -5 dB leaves the top two dark as at rest, half-lights the third and
// lights the rest as full scale does; silence takes the meters back to the
// picture at rest, loud then silent again and again.
TEST(DemoSkinEditor, MetersLightUpToTheLevelFromTheBottomAndGoDarkInSilence) {
  DemoEd d;
  ASSERT_TRUE(d.ok);
  const std::vector<uint32_t> rest = d.area(demoskin::kMeterArea);
  std::vector<std::vector<uint32_t>> restSegments, litSegments;
  for (int m = 0; m < 2; ++m)
    for (int l = 0; l < demoskin::kMeterLeds; ++l) restSegments.push_back(d.area(demoskin::kMeterSegment(m, l)));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    d.levels(0.0);
    litSegments.clear();
    for (int m = 0; m < 2; ++m)
      for (int l = 0; l < demoskin::kMeterLeds; ++l) {
        litSegments.push_back(d.area(demoskin::kMeterSegment(m, l)));
        EXPECT_NE(litSegments.back(), restSegments[litSegments.size() - 1]) << "meter " << m << " segment " << l;
      }
    for (int m = 0; m < 2; ++m) {
      const DemoEdRgb top = middleOf(d.area(demoskin::kMeterSegment(m, 0)), demoskin::kMeterSegment(m, 0));
      EXPECT_GT(top.r, 2 * top.g) << "the top segment of meter " << m << " is not red";
      const DemoEdRgb low = middleOf(d.area(demoskin::kMeterSegment(m, demoskin::kMeterLeds - 1)),
                                     demoskin::kMeterSegment(m, demoskin::kMeterLeds - 1));
      EXPECT_GT(low.g, 2 * low.r) << "the lowest segment of meter " << m << " is not green";
    }

    // -5 dB: position 2.5 (0.5 segments a dB below 0 dB).
    d.levels(-5.0);
    for (int m = 0; m < 2; ++m)
      for (int l = 0; l < demoskin::kMeterLeds; ++l) {
        const std::size_t at = static_cast<std::size_t>(m * demoskin::kMeterLeds + l);
        const std::vector<uint32_t> seg = d.area(demoskin::kMeterSegment(m, l));
        SCOPED_TRACE("meter " + std::to_string(m) + " segment " + std::to_string(l));
        if (l < 2) {
          EXPECT_EQ(seg, restSegments[at]) << "lit above the level";
        } else if (l == 2) {
          EXPECT_NE(seg, restSegments[at]) << "dark at the level";
          EXPECT_NE(seg, litSegments[at]) << "fully lit at the level";
        } else {
          EXPECT_EQ(seg, litSegments[at]) << "not lit below the level";
        }
      }

    // Silence, as the engine publishes it, and far below the scale: the
    // picture at rest, every segment far darker than lit.
    for (double quiet : {-200.0, -30.0}) {
      d.levels(quiet);
      EXPECT_EQ(d.area(demoskin::kMeterArea), rest) << quiet << " dB lights a segment";
    }
    for (int m = 0; m < 2; ++m)
      for (int l = 0; l < demoskin::kMeterLeds; ++l) {
        const demoskin::Area a = demoskin::kMeterSegment(m, l);
        const DemoEdRgb dark = middleOf(d.area(a), a);
        const DemoEdRgb lit = middleOf(litSegments[static_cast<std::size_t>(m * demoskin::kMeterLeds + l)], a);
        EXPECT_LT(std::max({dark.r, dark.g, dark.b}) + 80, std::max({lit.r, lit.g, lit.b}))
            << "meter " << m << " segment " << l << " is lit in silence";
      }
  }
}

// Lamp B, labelled ACTIVE: lit green while the engine processes, dark while
// it is bypassed, and back on when it processes again.
TEST(DemoSkinEditor, TheActiveLampIsLitWhileTheEngineProcesses) {
  DemoEd d;
  ASSERT_TRUE(d.ok);
  d.levels(-200.0, true);
  const std::vector<uint32_t> bypassed = d.area(demoskin::kActiveLamp);
  const DemoEdRgb dark = middleOf(bypassed, demoskin::kActiveLamp);
  d.levels(-200.0, false);
  const std::vector<uint32_t> processing = d.area(demoskin::kActiveLamp);
  const DemoEdRgb lit = middleOf(processing, demoskin::kActiveLamp);
  EXPECT_NE(processing, bypassed);
  EXPECT_GT(lit.g, lit.r + 60) << "the lit lamp is not green";
  EXPECT_GT(lit.g, lit.b + 60) << "the lit lamp is not green";
  EXPECT_GT(lit.g, dark.g + 60) << "the lamp does not light";
  d.levels(-200.0, true);
  EXPECT_EQ(d.area(demoskin::kActiveLamp), bypassed);
  d.levels(-200.0, false);
  EXPECT_EQ(d.area(demoskin::kActiveLamp), processing);
}
