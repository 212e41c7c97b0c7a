// The editor's message records byte for byte, and gets bounded by the
// caller's buffer: a value that does not fit is refused and the buffer left
// as it was, while the effect's own readers still get their values.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/plugin/CorePmsg.h"
#include "tests/plugin/VstRig.h"

namespace {

// Copies the object's raw bytes, padding included, so a comparison also covers the gaps between
// fields.
std::vector<uint8_t> bytesof(const void* p, std::size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

// le: the little-endian bytes of a value, for building golden records.
template <class T>
void le(std::vector<uint8_t>& g, std::size_t at, T v) {
  // Copies the value in the host's own byte order with no bounds check: at plus the size of v must
  // stay within the vector. memcpy also avoids any alignment demand on the offset.
  std::memcpy(g.data() + at, &v, sizeof v);
}

// Every expected record starts as 48 zero bytes with the kind at 0 and -1 at 4. Bytes a case does
// not write are therefore expected to be zero, and stray data in an unused field fails the test.
std::vector<uint8_t> golden(int16_t kind) {
  std::vector<uint8_t> g(48, 0);
  le<int16_t>(g, 0, kind);
  le<int32_t>(g, 4, -1);
  return g;
}

TEST(CorePmsg, PanelEventsMatchTheirGoldenBytes) {
  struct Case {
    const char* label;
    EvtqRec rec;
    std::vector<uint8_t> want;
  };
  std::vector<Case> cases;
  {
    auto g = golden(1);
    g[8] = 65;
    cases.push_back({"key A", CoreEvrc::key('A'), g});
  }
  {
    auto g = golden(2);
    cases.push_back({"hot area", CoreEvrc::hot(CoreEvrc::kFromHotArea), g});
    // push_back copied g into the case above, so changing byte 8 here alters only the lamp B
    // record.
    g[8] = 1;
    cases.push_back({"lamp B button", CoreEvrc::hot(CoreEvrc::kFromLampB), g});
  }
  {
    auto g = golden(0);
    le<int32_t>(g, 8, 3);
    le<int32_t>(g, 12, 1);
    le<int32_t>(g, 16, 131);
    le<int32_t>(g, 20, -2);
    cases.push_back({"display click", CoreEvrc::click(3, 1, 131, -2), g});
  }
  {
    auto g = golden(4);
    le<int32_t>(g, 8, -1);
    le<int32_t>(g, 12, -1);
    le<int32_t>(g, 16, -7);
    le<int32_t>(g, 28, -1);
    g[32] = 1, g[33] = 1, g[34] = 0, g[35] = 0;
    cases.push_back({"kind 4 from a set-up LED item", CoreEvrc::lampitem(-7, 1, 0), g});
  }
  {
    auto g = golden(4);
    le<int32_t>(g, 8, 12);
    le<int32_t>(g, 12, 40);
    le<int16_t>(g, 20, 5);
    le<int16_t>(g, 22, -3);
    // Four different bytes, stored as 04 03 02 01, so a swapped order or a shifted field shows up.
    le<int32_t>(g, 24, 0x01020304);
    le<int32_t>(g, 28, 9);
    g[32] = 0, g[33] = 1, g[34] = 1, g[35] = 0;
    cases.push_back({"kind 4 from a set-up item", CoreEvrc::setupitem(12, 40, 5, -3, 0x01020304, 9, 0, 1), g});
  }
  {
    auto g = golden(4);
    le<int32_t>(g, 8, 263);
    le<int32_t>(g, 12, -1);
    le<int32_t>(g, 28, -1);
    g[32] = 1, g[33] = 0, g[34] = 1, g[35] = 1;
    cases.push_back({"kind 4 from a slider value", CoreEvrc::slidervalue(263, -1, 1, 1), g});
  }
  {
    auto g = golden(6);
    le<int32_t>(g, 16, 77);
    le<int16_t>(g, 22, 4);
    le<int32_t>(g, 28, -1);
    // The double takes bytes 40 to 47, the end of the record. Kind 7 below keeps its double at 16
    // instead, where kind 0 holds two ints: the layout depends on the kind.
    le<double>(g, 40, -0.25);
    cases.push_back({"slope item", CoreEvrc::slope(77, 4, -0.25), g});
  }
  {
    auto g = golden(7);
    le<int32_t>(g, 8, 2);
    le<int32_t>(g, 12, 1);
    le<double>(g, 16, 1.5);
    cases.push_back({"text entry ended", CoreEvrc::text(2, true, 1.5), g});
  }
  {
    auto g = golden(3);
    // steps(-1.7) truncates to -1, so bytes 8 to 11 are all 0xFF.
    le<int32_t>(g, 8, -1);
    cases.push_back({"wheel", CoreEvrc::wheel(CorePmsg::steps(-1.7)), g});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Vector equality compares lengths first, so a record that is not exactly 48 bytes fails too.
    EXPECT_EQ(bytesof(&c.rec, sizeof c.rec), c.want);
  }
}

TEST(CorePmsg, MouseRecordAndSliderAnnouncement) {
  CorePmrc m;
  m.x = 300;
  m.y = -1;
  m.left = 1;
  // 300 is 0x12C, hence 2C 01 00 00; -1 is four FF bytes; the single left byte is followed by
  // three zeros, giving 12 bytes.
  EXPECT_EQ(bytesof(&m, sizeof m), (std::vector<uint8_t>{0x2C, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}));
  CorePsan a;
  a.slider = 5;
  a.travel = -98;
  // -98 is 0xFFFFFF9E in two's complement, stored lowest byte first.
  EXPECT_EQ(bytesof(&a, sizeof a), (std::vector<uint8_t>{5, 0, 0, 0, 0x9E, 0xFF, 0xFF, 0xFF}));
}

TEST(CorePmsg, WheelStepsTruncateTowardZeroAndRefuseTheUndefined) {
  const struct {
    // 1e300 and -1e10 lie outside the int32_t range, where a plain C++ conversion from double is
    // undefined; the expected answer is 0, not the nearest limit.
    double d;
    int32_t want;
  } cases[] = {{0.5, 0}, {-1.7, -1}, {3.99, 3}, {std::numeric_limits<double>::quiet_NaN(), 0}, {1e300, 0}, {-1e10, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.d);
    EXPECT_EQ(CorePmsg::steps(c.d), c.want);
  }
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(CorePmsg::steps(inf), 0);
  EXPECT_EQ(CorePmsg::steps(-inf), 0);
}

TEST(CorePmsg, WithoutAnInterfaceNothingIsSentOrRead) {
  uint8_t buf[4] = {7, 7, 7, 7};
  EXPECT_EQ(CorePmsg::send(nullptr, CorePmsg::kBusy, buf, 1), CorePmsg::kNoInterface);
  EXPECT_EQ(CorePmsg::get(nullptr, CorePmsg::kFlag, buf, 1), CorePmsg::kNoInterface);
  EXPECT_EQ(buf[0], 7);
}

CorePopi entry(int32_t value, const char* text) {
  CorePopi i;
  i.value = value;
  // strncpy never writes the last byte of the field, so a text that fills the rest is terminated
  // only if that byte is already zero.
  std::strncpy(i.text, text, sizeof i.text - 1);
  return i;
}

TEST(CorePmsg, GetsLargerThanTheBufferAreRefusedAndLeaveItAsItWas) {
  MiniHost host;
  FxRig rig;
  rig.popups = 2;
  Fx fx(rig);
  CoreDsif& ds = *fx.p->ctrl()->dsif();
  CorePpwr* m = &fx.m();
  ASSERT_TRUE(ds.popfl(1, {entry(1, "a"), entry(2, "b")}));
  // A non-zero fill lets the read-back at the end tell this block from its zeroed target.
  std::vector<uint8_t> block(2640, 0x5A);
  ASSERT_EQ(m->setms(CorePmsg::kState, 0, 0, block.data(), 2640), 0);

  // The editor sizes its item buffer for two items; the effect now serves
  // three.
  int32_t size = 0;
  // A null buffer asks only for the size: two items of 132 bytes. The list grows right after, so
  // the size held by the caller is out of date.
  ASSERT_EQ(m->getms(CorePmsg::kMenuItems + 1, 0, 0, nullptr, &size), 0);
  ASSERT_EQ(size, 2 * 132);
  ASSERT_TRUE(ds.popfl(1, {entry(1, "a"), entry(2, "b"), entry(3, "c")}));

  struct Case {
    const char* label;
    int32_t id;
    int32_t cap;
    int32_t size;
  };
  const Case cases[] = {
      {"three items into a buffer of two", CorePmsg::kMenuItems + 1, 2 * 132, 3 * 132},
      {"parameter 102 reaches the refresh block", CorePmsg::kParam + 102, 32, 2640},
      {"parameter 101 reaches the mouse record", CorePmsg::kParam + 101, 4, 12},
      {"flag into no room", CorePmsg::kFlag, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A guard zone behind the buffer shows any overrun without a sanitizer.
    std::vector<uint8_t> buf(static_cast<std::size_t>(c.cap) + 64, 0xC3);
    // Starts at -1 so that a get which reports no size cannot pass. A refused get must still
    // report the full size needed, for example 396 for three items.
    int32_t got = -1;
    EXPECT_EQ(CorePmsg::get(m, c.id, buf.data(), c.cap, &got), CorePpwr::kRefused);
    EXPECT_EQ(got, c.size);
    // Checks the first cap bytes as well as the guard zone, so a partly copied value fails just
    // like an overrun.
    for (uint8_t b : buf) ASSERT_EQ(b, 0xC3);
  }

  // The same values with room for them.
  std::vector<CorePopi> items(3);
  ASSERT_EQ(CorePmsg::get(m, CorePmsg::kMenuItems + 1, items.data(), 3 * 132), 0);
  EXPECT_STREQ(items[2].text, "c");
  std::vector<uint8_t> back(2640, 0);
  ASSERT_EQ(CorePmsg::get(m, CorePmsg::kParam + 102, back.data(), 2640), 0);
  EXPECT_EQ(back, block);

  // A record read into its own size.
  CorePmrc rec;
  rec.x = 17;
  rec.y = 23;
  // Sends a record and reads it back through the same id, with the capacity exactly equal to the
  // record's size.
  ASSERT_EQ(CorePmsg::send(m, CorePmsg::kMouse, &rec, sizeof rec), 0);
  CorePmrc mouse;
  ASSERT_EQ(CorePmsg::get(m, CorePmsg::kMouse, &mouse, sizeof mouse), 0);
  EXPECT_EQ(mouse.x, 17);
  EXPECT_EQ(mouse.y, 23);
}

}  // namespace
