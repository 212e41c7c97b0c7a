// The small shared records (work slot, pooled-buffer holder) and the pickers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbfh.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSlot.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/Pickers.h"

namespace {

constexpr double kRecordsNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kRecordsInf = std::numeric_limits<double>::infinity();

TEST(CoreSlotTest, ANewSlotIsUnnamedAndSharesItsPool) {
  CoreHndl<CorePool> pool(new CorePool);
  {
    CoreSlot slot(pool);
    // One handle belongs to the test and one to the slot; the inner block ends the slot so that
    // its release can be seen in the count.
    EXPECT_EQ(pool.count(), 2);
    EXPECT_EQ(slot.pool.get(), pool.get());
    EXPECT_STREQ(slot.name.text(), "0");
    EXPECT_EQ(slot.index, -1);
    EXPECT_EQ(slot.rate, 0);
    EXPECT_EQ(slot.fade, 0);
    EXPECT_EQ(slot.spare, 0);
    EXPECT_EQ(slot.fadesm, 0);
    EXPECT_EQ(slot.flag, 0);
    EXPECT_EQ(slot.buf.count(), 0);
    EXPECT_TRUE(slot.lock.tryac()) << "the slot's lock starts free";
    // tryac has taken the lock, so it is given back before the slot is destroyed.
    slot.lock.relse();
  }
  EXPECT_EQ(pool.count(), 1) << "the slot released its pool";
}

TEST(CoreSlotTest, SetnmAndSetprStoreTheMasterSettings) {
  // The temporary handle is gone after this line, which leaves the slot as the pool's only owner.
  CoreSlot slot{CoreHndl<CorePool>(new CorePool)};
  slot.setnm(CoreStrg("/tmp/convx"), 3);
  slot.setpr(10000, 2);
  EXPECT_STREQ(slot.name.text(), "/tmp/convx");
  EXPECT_EQ(slot.index, 3);
  EXPECT_EQ(slot.fade, 10000);
  EXPECT_EQ(slot.fadesm, 2);
  // The two arguments are handled separately: the name is skipped, but the index is still stored.
  slot.setnm(CoreStrg(CoreStrg::Unbuilt{}), -1);
  EXPECT_STREQ(slot.name.text(), "/tmp/convx") << "an unconstructed name is ignored";
  EXPECT_EQ(slot.index, -1);
}

TEST(CorePbfhTest, MkpbufhGivesTheHolderAFreshZeroedBuffer) {
  CoreHndl<CorePool> pool(new CorePool);
  {
    CorePbfh h;
    EXPECT_FALSE(h.buf.valid());
    EXPECT_EQ(h.count, 0);

    mkpbufh(h, pool, 10, CoreStrg("vec"));
    ASSERT_TRUE(h.buf.valid());
    EXPECT_EQ(h.count, 10);
    EXPECT_EQ(h.buf->count(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(h.buf->dbl()[i], 0.0);
    // Ten doubles of 8 bytes, plus the fixed extra the pool counts for a block.
    EXPECT_EQ(pool->allocated(), 10 * 8 + CorePool::kExtra);

    // This second handle keeps the old buffer alive, so the new one cannot get the same address
    // and the comparison below means something.
    CoreHndl<CorePbuf> older = h.buf;
    mkpbufh(h, pool, 4, CoreStrg("vec"));
    EXPECT_NE(h.buf.get(), older.get()) << "a new buffer, not the old one reused";
    EXPECT_EQ(h.buf->count(), 4);
    older.reset();
    EXPECT_EQ(pool->allocated(), 4 * 8 + CorePool::kExtra) << "the old block went back to the pool";

    // A length of 0 still gives a valid buffer object, but takes no block from the pool, not even
    // the fixed extra.
    mkpbufh(h, pool, 0, CoreStrg("vec"));
    EXPECT_TRUE(h.buf.valid());
    EXPECT_EQ(h.buf->count(), 0);
    EXPECT_EQ(pool->allocated(), 0);

    // Left in the holder on purpose: the end of the block must release it.
    mkpbufh(h, pool, 3, CoreStrg("vec"));
  }
  EXPECT_EQ(pool->allocated(), 0) << "the holder's last release gave the block back";
  EXPECT_EQ(pool.count(), 1);
}

TEST(CorePbfhTest, AFailedRequestLeavesAnEmptyBuffer) {
  // An allocator that refuses every request. Being static, it outlives the pool that is built on
  // it.
  static const CorePool::Sys refusing{[](std::size_t) -> void* { return nullptr; }, [](void* p) { std::free(p); },
                                      [](int32_t) {}};
  CoreHndl<CorePool> pool(new CorePool(refusing));
  CorePbfh h;
  EXPECT_THROW(mkpbufh(h, pool, 5, CoreStrg("vec")), CoreAnsx);
  ASSERT_TRUE(h.buf.valid());
  // After the exception the holder has a buffer object without memory, while its count still shows
  // the 5 requested. Code that catches the error must test data() and not rely on count.
  EXPECT_EQ(h.buf->data(), nullptr);
  EXPECT_EQ(h.count, 5);
  EXPECT_EQ(pool->allocated(), 0);
}

void valueTable(CoreVect<double>& t, uint32_t n) {
  t.resize(n);
  // Each entry is ten times its index, so a picked value tells which entry it came from.
  for (uint32_t i = 0; i < n; ++i) *t.at(i) = 10.0 * i;
}

void textTable(CoreVect<CoreStrg>& t, uint32_t n) {
  t.resize(n);
  for (uint32_t i = 0; i < n; ++i) *t.at(i) = CoreStrg(("t" + std::to_string(i)).c_str());
}

TEST(PickersTest, TabpickCountsHundredthsInModeOneAndClampsFirst) {
  CoreVect<double> table;
  valueTable(table, 100);
  // 0.369 stands for 36.9 hundredths and is cut to entry 36. Limiting x before turning it into an
  // index matters for 1e300, the infinities and NaN, whose conversion to an integer is undefined;
  // NaN ends at entry 0.
  struct Case {
    double x;
    double entry;
  } cases[] = {
      {0.37, 37}, {0.369, 36}, {0.0, 0}, {0.99, 99}, {5, 99}, {-1, 0},
      {kRecordsNaN, 0},  {kRecordsInf, 99},  {-kRecordsInf, 0}, {1e300, 99}, {-1e300, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(tabpick(1, table, c.x), 10.0 * c.entry) << "x = " << c.x;
  for (int32_t mode : {2, -1, 7}) EXPECT_EQ(tabpick(mode, table, 0.5), 0.0) << "mode " << mode;
}

TEST(PickersTest, TabpickModeZeroTakesTheNearestEntry) {
  CoreVect<double> table(3);
  *table.at(0) = 10;
  *table.at(1) = 20;
  *table.at(2) = 30;
  // x is stretched over the two steps between three entries: 0.25 * 2 = 0.5 rounds up to entry 1,
  // while 0.24 * 2 = 0.48 stays at entry 0.
  EXPECT_EQ(tabpick(0, table, 0.25), 20.0);
  EXPECT_EQ(tabpick(0, table, 0.24), 10.0);
  EXPECT_EQ(tabpick(0, table, 2), 30.0);
}

TEST(PickersTest, TabpicksModeZeroRoundsToTheNearerText) {
  CoreVect<CoreStrg> table;
  textTable(table, 5);
  struct Case {
    // Five entries make four steps: 0.6 * 4 = 2.4 gives entry 2, 0.65 * 4 = 2.6 gives entry 3, and
    // the exact half 2.5 goes up.
    double x;
    const char* text;
  } cases[] = {
      {0.6, "t2"}, {0.65, "t3"}, {0.625, "t3"}, {1, "t4"}, {-3, "t0"}, {kRecordsNaN, "t0"}, {1e300, "t4"}, {kRecordsInf, "t4"},
  };
  for (const auto& c : cases) EXPECT_STREQ(tabpicks(0, table, c.x).text(), c.text) << "x = " << c.x;

  // A single entry leaves zero steps, and infinity times 0 is NaN, so x has to be limited before
  // it is multiplied.
  textTable(table, 1);
  for (double x : {0.0, 0.7, kRecordsInf, kRecordsNaN}) EXPECT_STREQ(tabpicks(0, table, x).text(), "t0") << "x = " << x;
}

TEST(PickersTest, TabpicksOtherModesPickLikeTabpick) {
  CoreVect<CoreStrg> table;
  textTable(table, 100);
  EXPECT_STREQ(tabpicks(1, table, 0.37).text(), "t37");
  EXPECT_STREQ(tabpicks(1, table, 0.369).text(), "t36");
  EXPECT_STREQ(tabpicks(1, table, 5).text(), "t99");
  EXPECT_STREQ(tabpicks(1, table, kRecordsNaN).text(), "t0");
  // An unknown mode gives the first text, whatever x is.
  EXPECT_STREQ(tabpicks(3, table, 0.9).text(), "t0");
}

TEST(PickersTest, EmptyTablesAndUnbuiltTextsGiveNothing) {
  CoreVect<double> values;
  CoreVect<CoreStrg> texts;
  for (int32_t mode : {0, 1, 2}) {
    EXPECT_EQ(tabpick(mode, values, 0.5), 0.0) << mode;
    CoreStrg t = tabpicks(mode, texts, 0.5);
    // Even with nothing to pick, the caller gets a properly built empty text.
    EXPECT_TRUE(t.tagged());
    EXPECT_STREQ(t.text(), "") << mode;
  }
  textTable(texts, 2);
  // The built text is destroyed first so that it can release what it holds; the unbuilt one then
  // takes its place in the same memory. With two entries, x = 1 picks exactly this one.
  texts.at(1)->~CoreStrg();
  new (texts.at(1)) CoreStrg(CoreStrg::Unbuilt{});
  CoreStrg t = tabpicks(0, texts, 1);
  EXPECT_TRUE(t.tagged());
  EXPECT_STREQ(t.text(), "");
}

// A document node with plain key/value texts; a value "0" counts as absent.
struct FakeNode {
  // FakeNode has no base class: xmlgetwd accepts it because it offers haskv and getdb.
  std::map<std::string, std::string> kv;
  bool haskv(CoreStrg key) const {
    auto it = kv.find(key.text());
    return it != kv.end() && it->second != "0";
  }
  // strtod also reads "nan" and "1e12", which lets the table below feed in values no 16-bit number
  // can hold.
  double getdb(CoreStrg key) const {
    auto it = kv.find(key.text());
    return it == kv.end() ? 0 : std::strtod(it->second.c_str(), nullptr);
  }
};

TEST(PickersTest, XmlgetwdReadsTheLow16BitsOrTheDefault) {
  FakeNode node{{{"ZERO", "0"}, {"BIG", "70000"}, {"SMALL", "12.9"}, {"NEG", "-1"}, {"HUGE", "1e12"},
                 {"NAN", "nan"}, {"ONE", "1"}}};
  // 70000 - 65536 = 4464, and -1 has all 16 low bits set. 1e12 is first limited to the largest
  // 32-bit int, whose low bits are 65535; its own low bits would give 4096. A stored "0" counts as
  // absent and so gives the default 77.
  struct Case {
    const char* key;
    uint16_t expected;
  } cases[] = {
      {"ZERO", 77}, {"MISSING", 77}, {"BIG", 4464}, {"SMALL", 12}, {"NEG", 65535}, {"HUGE", 65535}, {"NAN", 0}, {"ONE", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(xmlgetwd(node, CoreStrg(c.key), 77), c.expected) << c.key;
}

}  // namespace
