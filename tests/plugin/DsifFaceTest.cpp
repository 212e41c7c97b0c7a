// The display face as the shell sees it (none without a maker), the
// engine link's selector, the event queue.
#include <gtest/gtest.h>

#include <vector>

#include "engine/plugin/CorePctx.h"
#include "tests/plugin/PctxRig.h"

namespace {

TEST(DsifFace, AContextWithoutADisplayMakerHasNoDisplay) {
  PctxRig rig;
  PctxMake m = rig.make();
  m.display = nullptr;
  CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg("/cfg/"), 44100, CoreStrg("base"), nullptr, nullptr, nullptr, 0,
                                      std::move(m)));
  EXPECT_FALSE(ctx->dsif().valid());
}

TEST(CoreEnln, CommandsThatAddAnInstanceMoveTheSelectorToTheLast) {
  struct Case {
    const char* label;
    int32_t code;
    int16_t sel;
  } cases[] = {{"315", 315, 2}, {"352", 352, 2}, {"other command", 288, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PctxRig rig(3);
    rig.fakes[0]->i16[265] = 3;
    // A plug-in host last whose definition is refused: command 352 keeps the
    // three instances (without a host it would keep the last one only).
    rig.fakes[2]->bln[307] = true;
    CoreHndl<CorePctx> ctx = rig.context();
    CoreEnln& link = *ctx->dsif()->link();
    EXPECT_EQ(link.sel(), -1);
    link.setbv(c.code, nullptr);
    EXPECT_EQ(link.sel(), c.sel);
    // Calls carry the selector: a set reaches only the selected instance.
    link.setbi(400, 1, nullptr);
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(PctxRig::callsOf(*rig.fakes[static_cast<std::size_t>(i)], "setbi", 400).size(),
                c.sel < 0 || c.sel == i ? 1u : 0u)
          << "instance " << i;
  }
}

TEST(CoreEvtq, KeepsRecordsInOrderUntilTaken) {
  CoreEvtq q;
  for (int i = 0; i < 3; ++i) {
    EvtqRec r;
    r.kind = 4;
    r.sub = i;
    r.value = i * 0.5;
    q.push(r);
  }
  EXPECT_EQ(q.count(), 3);
  const auto recs = q.drain();
  ASSERT_EQ(recs.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(recs[static_cast<std::size_t>(i)].sub, i);
  EXPECT_EQ(q.count(), 0);
}

}  // namespace
