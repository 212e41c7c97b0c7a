// The skinned editor's message thread against a recording effect whose
// gets can stall: gestures queued while the thread is busy coalesce per
// control, and destroying the editor while the thread is inside a get
// waits for it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/LogSink.h"
#include "tests/editor/MsgRig.h"

namespace {

using msgrig::K;
using msgrig::MsgRig;
using msgrig::rec;

std::string threeskin() {
  const std::string strip = K("SLIDER", "strip.png") + K("SLIDERHEIGHT", 20);
  return K("SKIN", K("GLOBAL", K("BACKGROUND", "bg.png")) +
                       K("SLIDERS", K("MIX1", strip) + K("MIX2", strip) + K("MIX3", strip) + K("MIX6", strip)));
}

// norm: the normalised value of a parameter record sent back.
double norm(const FakeFx::Msg& m) {
  double v = -1.0;
  if (m.bytes.size() == 32) std::memcpy(&v, m.bytes.data() + 24, 8);
  return v;
}

TEST(EditMessageThread, MovesQueuedWhileBusyApplyOncePerControlInFirstMoveOrder) {
  MsgRig rig(threeskin());
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  // Host-managed parameters: each apply sends the record back with the value.
  for (int32_t p : {0, 1, 2, 5}) rig.fx.serve(CorePmsg::kParam + p, rec(true, 0.0).data(), 32);
  rig.fx.stall(CorePmsg::kParam + 5, 20000);
  e.parmv(5, 0.5f, 0);
  ASSERT_TRUE(rig.fx.waitget());  // the thread is held inside parameter 5's get
  rig.fx.clear();
  e.parmv(0, 0.1f, 0);
  e.parmv(1, 0.9f, 0);
  for (int i = 2; i <= 5; ++i) e.parmv(0, 0.1f * i, 0);
  e.parmv(2, 0.8f, 0);
  for (int i = 6; i <= 10; ++i) e.parmv(0, 0.1f * i, 0);
  EXPECT_EQ(e.outq().count(), 12u);
  rig.fx.release();
  ASSERT_TRUE(rig.settle(4));  // parameter 5, then one message per control
  EXPECT_EQ(e.handled(), 4u);
  std::vector<int32_t> ids;
  std::vector<double> values;
  for (const FakeFx::Msg& m : rig.fx.sends()) {
    ids.push_back(m.id);
    values.push_back(norm(m));
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{100005, 100000, 100001, 100002}));
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[1], double(0.1f * 10));
  EXPECT_EQ(values[2], double(0.9f));
  EXPECT_EQ(values[3], double(0.8f));
  EXPECT_EQ(e.outq().count(), 0u);
}

TEST(EditMessageThread, DestroyingTheEditorDuringAStalledGetWaitsForIt) {
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "open" : "closed");
    MsgRig rig(threeskin());
    LogSink log("CoreEdit destructor");
    CoreEdit& e = rig.make();
    if (open) {
      ASSERT_TRUE(e.open(nullptr));
    }
    rig.fx.serve(CorePmsg::kParam, rec(false, 0.0).data(), 32);
    rig.fx.stall(CorePmsg::kParam, 20000);
    e.parmv(0, 0.5f, 0);
    e.parmv(1, 0.5f, 0);  // still queued at the teardown
    ASSERT_TRUE(rig.fx.waitget());
    std::thread teardown([&] { rig.ed.reset(); });
    // The destructor starts, then waits for the get: nothing past its
    // close is released while the message thread is inside the editor.
    std::vector<std::string> seen;
    ASSERT_TRUE(until([&] {
      for (std::string& l : log.take()) seen.push_back(l);
      return !seen.empty();
    }));
    for (int i = 0; i < 50; ++i) {
      for (std::string& l : log.take()) seen.push_back(l);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(seen, std::vector<std::string>{"CoreEdit destructor starts"});
    rig.fx.release();
    teardown.join();
    for (std::string& l : log.take()) seen.push_back(l);
    EXPECT_EQ(seen, (std::vector<std::string>{"CoreEdit destructor starts", "CoreEdit destructor display",
                                              "CoreEdit destructor bitmap pool scan", "CoreEdit destructor ends"}));
    // The get ended and its apply ran to its end before the editor went;
    // nothing reached the effect after it.
    const std::size_t n = rig.fx.trace().size();
    rig.fx.notfy(CorePmsg::kNote);
    EXPECT_EQ(rig.fx.trace().size(), n);
    EXPECT_TRUE(rig.fx.links(true).empty());
  }
}

}  // namespace
