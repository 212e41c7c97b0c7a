// The skinned editor's message traffic: the coalescing queue, the quantizer,
// and close and destruction with their log lines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/editor/CoreMsgq.h"
#include "tests/editor/LogSink.h"
#include "tests/editor/MsgRig.h"

namespace {

using msgrig::MsgRig;

// ---------------------------------------------------------------- queue

TEST(EditQueue, CoalescingPopTakesEachNumberOnceWithItsNewestValueInItsOldestPlace) {
  struct Case {
    const char* name;
    std::vector<std::pair<int16_t, float>> pushed;  // tag, value
    std::vector<std::pair<int16_t, float>> popped;
  };
  const Case cases[] = {
      {"empty", {}, {}},
      {"distinct keep their order", {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}}, {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}}},
      {"repeats fold into the first place",
       {{0, 0.1f}, {1, 0.5f}, {0, 0.2f}, {0, 0.3f}, {2, 0.6f}, {0, 0.4f}},
       {{0, 0.4f}, {1, 0.5f}, {2, 0.6f}}},
      {"every number folds", {{5, 1.0f}, {6, 2.0f}, {5, 3.0f}, {6, 4.0f}}, {{5, 3.0f}, {6, 4.0f}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoreMsgq q;
    for (auto [t, v] : c.pushed) q.push(CoreHndl<CoreCmsg>(new CoreCmsg{CoreCmsg::kBase + t, t, v, 0, 0}));
    std::vector<std::pair<int16_t, float>> got;
    CoreHndl<CoreCmsg> m;
    while (q.popco(m)) got.emplace_back(m->tag, m->value);
    EXPECT_EQ(got, c.popped);
    EXPECT_EQ(q.count(), 0u);
    EXPECT_FALSE(q.popco(m));
  }
}

// ---------------------------------------------------------------- quantizer

TEST(EditQuantize, StepsOfTheCurrentRangeAndReversal) {
  struct Case {
    int32_t steps;
    bool reversed;
    double x, want;
  };
  const Case cases[] = {
      {5, false, 0.6, 0.5}, {5, true, 0.6, 0.5},   {5, false, 0.7, 0.75}, {5, true, 0.7, 0.25},
      {2, false, 0.49, 0.0}, {2, false, 0.5, 1.0}, {1, false, 0.3, 0.0},   {1, true, 0.3, 0.0},
      {-1, false, 0.37, 0.37}, {-1, true, 0.37, 0.63}, {0, false, 0.37, 0.37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.steps) + (c.reversed ? " reversed " : " ") + std::to_string(c.x));
    CoreSksl s;
    *s.quantize.at(2) = c.steps;
    s.reversed = c.reversed ? 1 : 0;
    EXPECT_DOUBLE_EQ(CoreEdit::qntiz(s, 2, c.x), c.want);
    EXPECT_TRUE(std::isfinite(CoreEdit::qntiz(s, 2, c.x)));
  }
}

// ---------------------------------------------------------------- close and destruction

const std::vector<std::string> kClose = {
    "CoreEdit close starts",       "CoreEdit close simple",       "CoreEdit close display",
    "CoreEdit close direct bitmaps", "CoreEdit close meters",     "CoreEdit close screws",
    "CoreEdit close program leds", "CoreEdit close sliders",      "CoreEdit frame link",
    "CoreEdit close frame",        "CoreEdit close ends"};
const std::vector<std::string> kClosed = {"CoreEdit close starts", "CoreEdit close ends"};

std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(EditClose, CloseAndDestructionWriteTheirStepsAndTellTheEffectOncePerOpen) {
  MsgRig rig;  // the full fixture skin
  LogSink log("CoreEdit");
  std::vector<int> depths;
  CoreEdit& e = rig.make();
  log.take();
  ASSERT_TRUE(e.open(nullptr));
  log.take();
  e.close();
  EXPECT_EQ(log.take(&depths), kClose);
  EXPECT_EQ(depths, std::vector<int>(kClose.size(), 0));
  e.close();
  EXPECT_EQ(log.take(), kClosed);
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy, {0}), 1);
  EXPECT_TRUE(rig.fx.links(true).empty());

  // Reopened, then destroyed while open.
  ASSERT_TRUE(e.open(nullptr));
  ASSERT_TRUE(e.open(nullptr));  // already open: no second announcement
  log.take();
  rig.ed.reset();
  EXPECT_EQ(log.take(), cat(cat({"CoreEdit destructor starts"}, kClose),
                            {"CoreEdit destructor display", "CoreEdit destructor bitmap pool scan",
                             "CoreEdit destructor ends"}));
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy, {1}), 2);
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy, {0}), 2);
  EXPECT_TRUE(rig.fx.links(true).empty());

  // Never opened: nothing is told.
  rig.fx.clear();
  rig.make();
  log.take();
  rig.ed.reset();
  EXPECT_EQ(log.take(), cat(cat({"CoreEdit destructor starts"}, kClosed),
                            {"CoreEdit destructor display", "CoreEdit destructor bitmap pool scan",
                             "CoreEdit destructor ends"}));
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy), 0);
}

}  // namespace
