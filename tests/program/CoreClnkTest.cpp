#include "engine/program/CoreClnk.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/AllocGuard.h"

namespace {

// FakeCtls: a plain array of three controls standing in for the program's
// control table; records what each control was last set to.
class FakeCtls : public CtlTable {
 public:
  struct Ctl {
    int32_t sets = 0;
    double x = -1.0;
    bool publish = false;
  };
  Ctl ctls[3];
  int32_t outside = 0;  // calls with an index outside the table
  bool held = false;    // every control's lock is held by another thread
  int32_t refused = 0;  // attempts that found it held

  int32_t count() const noexcept override { return 3; }
  bool trynm(int32_t i, double x, bool publish) override {
    if (i < 0 || i >= 3) {
      ++outside;
      return true;
    }
    if (held) {
      ++refused;
      return false;
    }
    Ctl& c = ctls[i];
    ++c.sets;
    c.x = x;
    c.publish = publish;
    return true;
  }
};

constexpr uint16_t kBusSlots = 4;

class ClnkTest : public ::testing::Test {
 protected:
  CoreHndl<CoreMsrc> reg{new CoreMsrc()};
  CoreHndl<CoreBusx> bus{new CoreBusx(kBusSlots)};
  FakeCtls ctls;

  CoreClnk make() { return CoreClnk(CoreStrg("CON1"), reg, bus, &ctls); }
  CoreHndl<CoreMslt> src(const char* name) { return reg->find_(CoreStrg(name), CoreStrg("")); }
  // preset: another instance's write of one value into bus slot i.
  void preset(int16_t i, double v) {
    CoreBusx::Slot& s = bus->slot(i);
    s.buf = CoreHndl<CoreAbuf>(new CoreAbuf(bus->pool(), 1, 1));
    s.buf->chanl(0)[0] = v;
    s.written = 1;
  }
  // written: bus slot i was written, and its single sample (nullopt if not).
  std::optional<double> written(int16_t i) {
    CoreBusx::Slot& s = bus->slot(i);
    if (!s.written || !s.buf.valid()) return std::nullopt;
    return s.buf->chanl(0)[0];
  }
  int writtenSlots() {
    int n = 0;
    for (int16_t i = 0; i < kBusSlots; ++i) n += bus->slot(i).written;
    return n;
  }
};

// One row per direction and edge: how the link is bound, the source value on
// LFO1, what the bus holds before the step, and what the step must leave.
struct Case {
  const char* label;
  int16_t sync;
  const char* a;
  bool mix, bypass;
  double source;
  std::optional<double> busIn;   // value preset into bus slot 3
  // expectations
  std::optional<double> slotOut; // value of source slot PRM1 (bus to slot)
  std::optional<double> busOut;  // sample of bus slot `sync` (slot to bus)
  int ctl;                       // 0-based control set, -1 for none
  double ctlX;
  int32_t selector;              // selector value after the step (-7: untouched)
};

TEST_F(ClnkTest, FourDirectionsAndBadNumbers) {
  const Case cases[] = {
      // bus to slot
      {"bus to slot copies first sample", 3, "0", false, false, 0.0, 0.25, 0.25, {}, -1, 0, -7},
      {"bus to slot unwritten slot reads 0", 3, "0", false, false, 0.0, {}, 0.0, {}, -1, 0, -7},
      {"bus to slot beyond table writes 0", 9, "0", false, false, 0.0, 0.25, 0.0, {}, -1, 0, -7},
      {"bus to slot negative sync writes 0", -1, "0", false, false, 0.0, 0.25, 0.0, {}, -1, 0, -7},
      // slot to bus
      {"slot to bus writes the variable", 2, "LFO1", false, false, 0.3, {}, {}, 0.3, -1, 0, -7},
      {"slot to bus beyond table writes nothing", 4, "LFO1", false, false, 0.3, {}, {}, {}, -1, 0, -7},
      {"slot to bus negative sync writes nothing", -1, "LFO1", false, false, 0.3, {}, {}, {}, -1, 0, -7},
      // source to control
      {"mix sets control sync - 1", 2, "LFO1", true, false, 0.3, {}, {}, {}, 1, 0.65, -7},
      {"mix wins over true bypass", 3, "LFO1", true, true, -1.0, {}, {}, {}, 2, 0.0, -7},
      {"mix control 0 does nothing", 0, "LFO1", true, false, 0.3, {}, {}, {}, -1, 0, -7},
      {"mix control beyond table does nothing", 4, "LFO1", true, false, 0.3, {}, {}, {}, -1, 0, -7},
      {"mix negative control does nothing", -2, "LFO1", true, false, 0.3, {}, {}, {}, -1, 0, -7},
      // source to selector
      {"selector -1 gives 0", 0, "LFO1", false, true, -1.0, {}, {}, {}, -1, 0, 0},
      {"selector 0 gives 5", 0, "LFO1", false, true, 0.0, {}, {}, {}, -1, 0, 5},
      {"selector 1 gives 10", 0, "LFO1", false, true, 1.0, {}, {}, {}, -1, 0, 10},
      {"selector 0.05 gives 5", 0, "LFO1", false, true, 0.05, {}, {}, {}, -1, 0, 5},
      {"selector 0.1 gives 6 (half rounds up)", 0, "LFO1", false, true, 0.1, {}, {}, {}, -1, 0, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    reg.reset();
    reg = CoreHndl<CoreMsrc>(new CoreMsrc());
    bus = CoreHndl<CoreBusx>(new CoreBusx(kBusSlots));
    ctls = FakeCtls();
    if (c.busIn) preset(3, *c.busIn);
    src("LFO1")->value = c.source;
    src("PRM1")->value = 0.7;
    int32_t selector = -7;
    CoreClnk link = make();
    link.bindsrc(c.sync, CoreStrg(c.a), CoreStrg("PRM1"), c.mix, c.bypass, &selector);
    ASSERT_TRUE(link.enabled());
    link.ctllnkup();

    if (c.slotOut) {
      EXPECT_DOUBLE_EQ(src("PRM1")->value.load(), *c.slotOut);
    } else {
      EXPECT_DOUBLE_EQ(src("PRM1")->value.load(), 0.7);
    }
    const int busyBefore = c.busIn ? 1 : 0;
    if (c.busOut) {
      ASSERT_TRUE(written(c.sync).has_value());
      EXPECT_DOUBLE_EQ(*written(c.sync), *c.busOut);
      EXPECT_EQ(bus->slot(c.sync).woff, 0);
      EXPECT_EQ(writtenSlots(), busyBefore + 1);
    } else {
      EXPECT_EQ(writtenSlots(), busyBefore);
    }
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(ctls.ctls[i].sets, i == c.ctl ? 1 : 0);
      if (i == c.ctl) {
        EXPECT_DOUBLE_EQ(ctls.ctls[i].x, c.ctlX);
        EXPECT_TRUE(ctls.ctls[i].publish);
      }
    }
    EXPECT_EQ(ctls.outside, 0);
    EXPECT_EQ(selector, c.selector);
  }
}

// Binding makes the slot's one-sample buffer from the bus pool (a buffer the
// slot already has is kept); the steps reuse it.
TEST_F(ClnkTest, SlotToBusBufferIsMadeWhenBoundAndReused) {
  CoreClnk link = make();
  EXPECT_FALSE(bus->slot(1).buf.valid());
  link.bindsrc(1, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
  ASSERT_TRUE(bus->slot(1).buf.valid());
  const CoreAbuf* made = bus->slot(1).buf.get();
  EXPECT_EQ(made->channels(), 1);
  EXPECT_EQ(made->samples(), 1);
  src("LFO1")->value = -0.5;
  link.ctllnkup();
  EXPECT_DOUBLE_EQ(*written(1), -0.5);
  src("LFO1")->value = 0.75;
  link.ctllnkup();
  EXPECT_EQ(bus->slot(1).buf.get(), made);
  EXPECT_DOUBLE_EQ(*written(1), 0.75);
  preset(2, 0.5);
  const CoreAbuf* other = bus->slot(2).buf.get();
  CoreClnk second(CoreStrg("CON2"), reg, bus, &ctls);
  second.bindsrc(2, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
  EXPECT_EQ(bus->slot(2).buf.get(), other);
  EXPECT_EQ(written(2), 0.5);
}

// A step that meets its bus slot's or control's lock held (by another
// instance, a host's parameter write) makes one attempt, never waits and
// leaves the step out: the source keeps its value, the slot its sample, the
// control its setting; once the lock is free the next step goes through.
TEST_F(ClnkTest, HeldLocksLeaveTheStepOut) {
  struct Bind {
    const char* label;
    const char* a;
    bool mix;
  };
  const Bind binds[] = {{"bus to slot", "0", false}, {"slot to bus", "LFO1", false}, {"source to control", "LFO1", true}};
  for (const Bind& b : binds) {
    SCOPED_TRACE(b.label);
    reg = CoreHndl<CoreMsrc>(new CoreMsrc());
    bus = CoreHndl<CoreBusx>(new CoreBusx(kBusSlots));
    ctls = FakeCtls();
    preset(2, 0.25);
    src("LFO1")->value = 0.5;
    src("PRM1")->value = 0.7;
    CoreClnk link = make();
    link.bindsrc(2, CoreStrg(b.a), CoreStrg("PRM1"), b.mix, false, nullptr);
    // The lock is not recursive: held here, the step's attempt fails as it
    // would against another thread.
    CoreSema& lock = bus->slot(2).lock;
    if (b.mix)
      ctls.held = true;
    else
      ASSERT_TRUE(lock.tryac());
    EXPECT_NO_ALLOC(link.ctllnkup());
    EXPECT_DOUBLE_EQ(src("PRM1")->value.load(), 0.7);
    EXPECT_EQ(written(2), 0.25);
    EXPECT_EQ(ctls.ctls[1].sets, 0);
    EXPECT_EQ(lock.misses() + ctls.refused, 1);
    EXPECT_EQ(lock.polls(), 0);
    if (b.mix)
      ctls.held = false;
    else
      lock.relse();
    link.ctllnkup();
    const bool fromBus = b.a[0] == '0';
    EXPECT_DOUBLE_EQ(src("PRM1")->value.load(), fromBus ? 0.25 : 0.7);
    EXPECT_EQ(written(2), fromBus || b.mix ? 0.25 : 0.5);
    EXPECT_EQ(ctls.ctls[1].sets, b.mix ? 1 : 0);
    EXPECT_DOUBLE_EQ(ctls.ctls[1].x, b.mix ? 0.75 : -1.0);
  }
}

// A released link clears the slot it used and stops; a release with a bad
// index touches no slot; teardown of an enabled link clears its slot too.
TEST_F(ClnkTest, ReleaseAndTeardownClearTheSlot) {
  {
    CoreClnk link = make();
    link.bindsrc(1, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
    src("LFO1")->value = 0.5;
    link.ctllnkup();
    ASSERT_EQ(written(1), 0.5);
    link.busrel();
    EXPECT_FALSE(link.enabled());
    EXPECT_FALSE(written(1).has_value());
    EXPECT_DOUBLE_EQ(bus->slot(1).buf->chanl(0)[0], 0.0);
    link.ctllnkup();
    EXPECT_EQ(writtenSlots(), 0);
  }
  preset(0, 0.4);
  preset(3, 0.6);
  {
    CoreClnk bad = make();
    bad.bindsrc(-1, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
    bad.busrel();
    CoreClnk beyond = make();
    beyond.bindsrc(kBusSlots, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
  }  // teardown of an enabled link with a bad index
  EXPECT_EQ(written(0), 0.4);
  EXPECT_EQ(written(3), 0.6);
  {
    CoreClnk link = make();
    link.bindsrc(3, CoreStrg("LFO1"), CoreStrg("0"), false, false, nullptr);
  }
  EXPECT_FALSE(written(3).has_value());
  EXPECT_EQ(written(0), 0.4);
}

// Without a bus table a link is never enabled and its steps do nothing.
TEST_F(ClnkTest, NoBusTableNeverEnables) {
  CoreClnk link(CoreStrg("CON7"), reg, CoreHndl<CoreBusx>(), &ctls);
  link.bindsrc(1, CoreStrg("LFO1"), CoreStrg("0"), true, false, nullptr);
  EXPECT_FALSE(link.enabled());
  link.ctllnkup();
  EXPECT_EQ(ctls.ctls[0].sets, 0);
}

// No per-block step allocates, in any direction, the first one included.
TEST_F(ClnkTest, ControlStepAllocatesNothing) {
  int32_t selector = 0;
  struct Bind {
    const char* label;
    int16_t sync;
    const char* a;
    bool mix, bypass;
  };
  const Bind binds[] = {{"bus to slot", 2, "0", false, false},
                        {"slot to bus", 2, "LFO1", false, false},
                        {"slot to bus beyond table", 9, "LFO1", false, false},
                        {"source to control", 1, "LFO1", true, false},
                        {"source to selector", 0, "LFO1", false, true}};
  for (const Bind& b : binds) {
    SCOPED_TRACE(b.label);
    CoreClnk link = make();
    link.bindsrc(b.sync, CoreStrg(b.a), CoreStrg("PRM2"), b.mix, b.bypass, &selector);
    EXPECT_NO_ALLOC(link.ctllnkup());
    src("LFO1")->value = 0.2;
    EXPECT_NO_ALLOC(link.ctllnkup());
  }
}

}  // namespace
