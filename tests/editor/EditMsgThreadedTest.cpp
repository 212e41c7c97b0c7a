// The skinned editor's message traffic across its threads, against a
// recording effect whose gets can stall: routing of control changes (panel
// events by their byte layouts, set-up buttons, mix slaves, gestures and
// edits queued for the message thread), the message thread's apply, the
// link worker's callback, coalescing while the thread is busy, and
// destruction while the thread is inside a get.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin/CoreLque.h"
#include "tests/editor/LogSink.h"
#include "tests/editor/MsgRig.h"

namespace {

using msgrig::Bytes;
using msgrig::ev;
using msgrig::K;
using msgrig::MsgRig;
using msgrig::rec;
using msgrig::trafficskin;
using Trace = std::vector<std::string>;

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

// ---------------------------------------------------------------- routing

TEST(EditRoute, ControlChangesBecomeTheirEventsOrQueuedGestures) {
  MsgRig rig(trafficskin());
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  CoreLque links;
  rig.fx.regln(CoreLreg{&links, 0, 0, &rig.fx, 0});
  const int16_t setup = static_cast<int16_t>(e.firstsetup());
  const int16_t extra = static_cast<int16_t>(e.firstextra());
  ASSERT_GE(e.lampbtag(), 0);
  const auto flags = [](Bytes b, uint8_t f33, uint8_t f35) { return b.u8(32, 1).u8(33, f33).u8(34, 1).u8(35, f35).b; };
  struct Case {
    const char* name;
    int16_t tag;
    std::vector<std::vector<uint8_t>> events;
    Trace trace;            // what reaches the effect, set-up events aside
    uint64_t queued;        // messages the message thread handles
    float posted = -1.0f;   // the value posted for slot 0 or 3, when any
  };
  const Case cases[] = {
      {"extra button 1", extra, {ev(5).i32(8, 0).i32(12, -1).b}, {"S100100"}, 0},
      {"extra button 2", static_cast<int16_t>(extra + 1), {ev(5).i32(8, 1).i32(12, -1).b}, {"S100100"}, 0},
      {"LED-pass item", static_cast<int16_t>(setup + 4),
       {flags(ev(4).i32(8, -1).i32(12, -1).i32(16, 9).i32(28, -1), 1, 0)}, {"S100100"}, 0},
      {"item with a slope mix", setup, {ev(6).i32(16, 0).i16(22, 2).i32(28, -1).f64(40, 0.25).b}, {"S100100"}, 0},
      {"item without a slope mix", static_cast<int16_t>(setup + 2),
       {flags(ev(4).i32(8, 7).i32(12, 12).i16(20, 2).i16(22, 1).i32(24, 3).i32(28, 4), 1, 0)}, {"S100100"}, 0},
      {"mix slave posts its place on the slave's steps", static_cast<int16_t>(setup + 1), {}, {"A0"}, 0, 0.5f},
      {"mix slave of one step posts 0", static_cast<int16_t>(setup + 3), {}, {"A3"}, 0, 0.0f},
      {"lamp B button", static_cast<int16_t>(e.lampbtag()), {ev(2).u8(8, 1).b}, {"S100100"}, 0},
      {"slider tag is queued", 2, {}, {"G100002"}, 1},
      {"a tag without a slider is not", 50, {}, {}, 0},
      {"1500 is nothing", 1500, {}, {}, 0},
      {"an unknown menu id is nothing", 2099, {}, {}, 0},
  };
  uint64_t handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.fx.clear();
    e.parmv(c.tag, 0.3f, 0);
    handled += c.queued;
    ASSERT_TRUE(rig.settle(handled));
    EXPECT_EQ(e.handled(), handled);
    EXPECT_EQ(rig.events(), c.events);
    EXPECT_EQ(rig.fx.trace(), c.trace);
    if (c.posted >= 0.0f) {
      ASSERT_EQ(rig.fx.autos().size(), 1u);
      EXPECT_EQ(rig.fx.autos()[0].value, c.posted);
    }
  }
  // The mix slave's value went through the value links of slot 0 too.
  CoreLevt got;
  ASSERT_TRUE(links.pop(got));
  EXPECT_EQ(got.value, 0.5);
  EXPECT_FALSE(links.pop(got));
}

TEST(EditRoute, GesturesStampTheStateOfTheirTagWhenTheTagMapsToAParameter) {
  MsgRig rig(trafficskin());
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  const double born = e.pcst(0).lastgesture;
  EXPECT_DOUBLE_EQ(born, 60.0);  // 60 days of the rig's clock at construction
  struct Case {
    const char* name;
    int16_t tag;
    int32_t stamped;  // the state stamped, -1 for none
    Trace trace;      // the parameter record read
  };
  const Case cases[] = {
      {"identity map", 0, 0, {"G100000"}},
      {"mapped to the next parameter: stamped by tag, applied to the parameter", 5, 5, {"G100006"}},
      {"map entry none: neither", 4, -1, {}},
  };
  uint64_t handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rig.fx.clear();
    rig.ms += 1000;
    const double now = e.now();
    e.parmv(c.tag, 0.5f, 0);
    ASSERT_TRUE(rig.settle(++handled));
    EXPECT_EQ(rig.fx.trace(), c.trace);
    for (int32_t i = 0; i < 8; ++i) {
      SCOPED_TRACE(i);
      if (i == c.stamped)
        EXPECT_DOUBLE_EQ(e.pcst(i).lastgesture, now);
      else
        EXPECT_LT(e.pcst(i).lastgesture, now);
    }
  }
  // 64-bit milliseconds: a clock past 2^32 ms (49.7 days) keeps counting.
  rig.ms = (uint64_t{1} << 32) + 86400000ull;
  EXPECT_DOUBLE_EQ(e.now(), (4294967296.0 + 86400000.0) / 86400000.0);
}

TEST(EditRoute, AnEditsBeginAndEndReachTheHostInOrderWithItsValues) {
  MsgRig rig(trafficskin());
  CoreEdit& e = rig.make();
  tvgui::Control probe(tvgui::Rect(), nullptr, 0);
  e.controlBeginEdit(&probe);  // closed: nothing
  ASSERT_TRUE(e.open(nullptr));
  rig.fx.serve(CorePmsg::kParam, rec(false, 0.0).data(), 32);
  tvgui::Control* slider = e.pcst(0).control;
  ASSERT_NE(slider, nullptr);
  rig.fx.clear();
  e.controlBeginEdit(slider);
  slider->setValue(0.7);
  e.valueChanged(slider);
  e.controlEndEdit(slider);
  // A lamp's tag is no slider's: its edits are not told.
  tvgui::Control lamp(tvgui::Rect(), nullptr, 200);
  e.controlBeginEdit(&lamp);
  e.controlEndEdit(&lamp);
  ASSERT_TRUE(rig.settle(3));
  EXPECT_EQ(rig.fx.trace(), (Trace{"B0", "G100000", "A0", "E0"}));
  ASSERT_EQ(rig.fx.autos().size(), 1u);
  EXPECT_FLOAT_EQ(rig.fx.autos()[0].value, 0.75f);
}

// ---------------------------------------------------------------- apply

TEST(EditApply, TheEffectsRecordDecidesWhatAGestureSends) {
  MsgRig rig(trafficskin());
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  const auto value = [](int32_t index, int32_t page) {
    return ev(4).i32(8, index).i32(12, page).i32(28, -1).u8(32, 1).u8(34, 1).u8(35, 1).b;
  };
  enum Serve { kNone, kShort, kRecord };
  struct Case {
    const char* name;
    Serve serve;
    bool automated;
    double engine;
    int16_t tag;
    float v;
    uint8_t force;
    Trace trace;
    std::vector<std::vector<uint8_t>> events;
    float posted = -1.0f;
  };
  // In order: parameter 0 (5 steps, sequence 3, whose item 2 is on the
  // current page with displacement 5 and sequence 7).
  const Case cases[] = {
      {"refused get: dropped", kNone, false, 0.0, 0, 0.6f, 0, {"G100000"}, {}},
      {"get of another size: dropped", kShort, false, 0.0, 0, 0.6f, 0, {"G100000"}, {}},
      {"host-managed: the record alone", kRecord, true, 0.3, 0, 0.6f, 0, {"G100000", "S100000"}, {}},
      {"host-managed forced: the engine keeps its value", kRecord, true, 0.3, 0, 0.0f, 1, {"G100000"}, {}},
      {"first shown: posted, no event", kRecord, false, 0.0, 0, 0.6f, 0, {"G100000", "A0"}, {}, 0.5f},
      {"a later different shown value: event", kRecord, false, 0.0, 0, 0.7f, 0, {"G100000", "S100100", "A0"},
       {value(6, 12)}, 0.75f},
      {"the engine's value unforced: nothing", kRecord, false, 0.25, 0, 0.25f, 0, {"G100000"}, {}},
      {"the same shown value: posted, no event", kRecord, false, 0.0, 0, 0.8f, 0, {"G100000", "A0"}, {}, 0.75f},
      {"forced: the engine's value, event though unchanged", kRecord, false, 0.75, 0, 0.1f, 1,
       {"G100000", "S100100", "A0"}, {value(6, 12)}, 0.75f},
      {"reversed slider: shown mirrored, no page", kRecord, false, 0.0, 1, 0.6f, 0, {"G100001", "A1"}, {}, 0.5f},
      {"reversed slider again", kRecord, false, 0.0, 1, 0.7f, 0, {"G100001", "S100100", "A1"},
       {value(int32_t(4 * 0.25) + 20, -1)}, 0.25f},
      {"parameter taken by a fixed number: posted, no record", kNone, false, 0.0, 103, 0.4f, 0, {"A103"}, {}, 0.4f},
      {"map entry none: skipped", kRecord, false, 0.0, 4, 0.4f, 0, {}, {}},
  };
  uint64_t handled = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t id = CorePmsg::kParam + (c.tag == 5 ? 6 : c.tag);
    rig.fx.unserve(id);
    if (c.serve == kShort) rig.fx.serve(id, rec(false, 0.0).data(), 12);
    if (c.serve == kRecord) rig.fx.serve(id, rec(c.automated, c.engine).data(), 32);
    rig.fx.clear();
    e.parmv(c.tag, c.v, c.force);
    ASSERT_TRUE(rig.settle(++handled));
    EXPECT_EQ(rig.fx.trace(), c.trace);
    EXPECT_EQ(rig.events(), c.events);
    if (c.posted >= 0.0f) {
      ASSERT_EQ(rig.fx.autos().size(), 1u);
      EXPECT_FLOAT_EQ(rig.fx.autos()[0].value, c.posted);
    }
    if (c.automated && c.force == 0) {
      const std::vector<FakeFx::Msg> sent = rig.fx.sends();
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(sent[0].bytes, Bytes(32).u8(0, 1).f64(8, 0.3).u8(16, 1).f64(24, double(0.6f)).b);
    }
  }
  // A closed editor still applies (without a link worker nothing is posted).
  e.close();
  rig.fx.serve(CorePmsg::kParam, rec(true, 0.3).data(), 32);
  rig.fx.clear();
  e.parmv(0, 0.6f, 0);
  ASSERT_TRUE(rig.settle(++handled));
  EXPECT_EQ(rig.fx.trace(), (Trace{"G100000", "S100000"}));
}

// ---------------------------------------------------------------- link callback

TEST(EditLinkCallback, NotificationsSwitchTheHookRebuildMenusAndRequestTheClose) {
  MsgRig rig(trafficskin());
  CoreEdit& e = rig.make();
  ASSERT_TRUE(e.open(nullptr));
  ASSERT_NE(e.worker(), nullptr);
  LogSink hooks("");
  // Each step ends with a marker the worker handles after it: the hook
  // flag's get, which the worker makes only for notification 100105.
  const auto marker = [&] {
    const int32_t before = rig.fx.gets();
    rig.fx.notfy(CorePmsg::kFlag);
    return until([&] { return rig.fx.gets() > before; });
  };
  const auto hooklines = [&] {
    std::vector<std::string> v;
    for (const std::string& l : hooks.take())
      if (l.rfind("dohok", 0) == 0 || l == "unhok") v.push_back(l.substr(0, 5));
    return v;
  };
  // A parameter link keyed like the close request is not a notification.
  lnksub(e.worker(), &e, 0, &rig.fx, CorePmsg::kNote);
  rig.fx.lnkpost(0, CorePmsg::kNote, 1.0f);
  ASSERT_TRUE(marker());
  EXPECT_FALSE(e.closing());

  // The hook: on once for two non-zero flags, off once for two zeros; a
  // refused flag changes nothing.
  const uint8_t on = 1, off = 0;
  rig.fx.serve(CorePmsg::kFlag, &on, 1);
  ASSERT_TRUE(marker());
  ASSERT_TRUE(marker());
  EXPECT_TRUE(e.kbhk()->installed());
  rig.fx.unserve(CorePmsg::kFlag);
  ASSERT_TRUE(marker());
  EXPECT_TRUE(e.kbhk()->installed());
  rig.fx.serve(CorePmsg::kFlag, &off, 1);
  ASSERT_TRUE(marker());
  ASSERT_TRUE(marker());
  EXPECT_FALSE(e.kbhk()->installed());
  EXPECT_EQ(hooklines(), (std::vector<std::string>{"dohok", "unhok"}));

  // Menu heads: menu 0 is shown by its head; a number beyond the menus
  // reads nothing.
  ASSERT_NE(e.menu(0), nullptr);
  EXPECT_FALSE(e.menu(0)->shown());
  const std::vector<uint8_t> head = Bytes(20).u8(0, 1).i32(4, 0).b;
  rig.fx.serve(CorePmsg::kMenuHead, head.data(), head.size());
  lnksub(e.worker(), &e, CoreLswr::kKindNote, &rig.fx, CorePmsg::kMenuHead + 50);
  rig.fx.clear();
  rig.fx.notfy(CorePmsg::kMenuHead);
  rig.fx.notfy(CorePmsg::kMenuHead + 50);
  ASSERT_TRUE(marker());
  EXPECT_TRUE(e.menu(0)->shown());
  for (const std::string& t : rig.fx.trace()) EXPECT_NE(t, "G100250");

  // The close request: the window stays until the UI thread's next idle,
  // which closes it once; later opens refuse; the worker waits for the
  // destructor.
  rig.fx.clear();
  rig.fx.notfy(CorePmsg::kNote);
  ASSERT_TRUE(until([&] { return e.closing(); }));
  EXPECT_TRUE(e.isOpen());
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy), 0);
  e.idle();
  EXPECT_FALSE(e.isOpen());
  e.idle();
  e.close();
  EXPECT_EQ(rig.fx.count(CorePmsg::kBusy, {0}), 1);
  EXPECT_FALSE(e.open(nullptr));
  EXPECT_NE(e.worker(), nullptr);
  EXPECT_FALSE(rig.fx.links(true).empty());
  rig.ed.reset();
  EXPECT_TRUE(rig.fx.links(true).empty());
}

}  // namespace
