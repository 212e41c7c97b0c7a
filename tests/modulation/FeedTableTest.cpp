/*
 * Exercises the feed table, where records are registered under text keys and looked up by
 * consumers. feedkey builds a key, the fdreg functions add a record to one of the table's lists,
 * and the fdget functions search that list and return shared handles. Value records carry a ring
 * whose backlog pendg reports, while the others carry a producer object that reqst forwards to
 * when it is an active XY buffer. Tests that need a table build their own, so no registrations
 * carry over.
 */
#include "engine/modulation/feedtab.h"

#include <gtest/gtest.h>

#include "engine/modulation/CoreXybf.h"

namespace {

struct Table {
  CoreHndl<feedtab> tab{new feedtab};
  CoreHndl<CorePool> pool{new CorePool};
};

}  // namespace

TEST(FeedTable, Keys) {
  struct Row {
    int32_t kind, i, j, k;
    const char* want;
  };
  // The kind goes in unchanged and each index gains one, so 1, -1, -5, 9 gives 1_0_-4_10. The last
  // row needs a sum wider than 32 bits.
  const Row rows[] = {
      {0, 0, 2, 5, "0_1_3_6"},
      {3, 0, 0, 0, "3_1_1_1"},
      {1, -1, -5, 9, "1_0_-4_10"},
      {4, 2147483647, 0, 0, "4_2147483648_1_1"},
  };
  for (const Row& r : rows) EXPECT_EQ(feedkey(r.kind, r.i, r.j, r.k), CoreStrg(r.want)) << r.want;
}

// Registration keeps every entry; a lookup gives the newest of its key, only
// in its own list.
TEST(FeedTable, RegisterAndLookUp) {
  Table t;
  const CoreStrg key = feedkey(0, 0, 0, 0);
  CoreHndl<CoreSfed> v1 = fdregv(*t.tab, t.pool, key, 8);
  CoreHndl<CoreSfed> v2 = fdregv(*t.tab, t.pool, key, 4);
  // Newer records with neighbouring keys, so a lookup of 0_1_1_1 has to compare the whole key and
  // not just take the latest entry.
  fdregv(*t.tab, t.pool, CoreStrg("0_1_1_0"), 4);
  fdregv(*t.tab, t.pool, CoreStrg("0_1_1_2"), 4);
  EXPECT_EQ(t.tab->values.count(), 4);
  EXPECT_EQ(fdgetv(*t.tab, key).get(), v2.get());
  EXPECT_NE(v1.get(), v2.get());
  EXPECT_EQ(v2->name, key);
  EXPECT_EQ(v2->ring->capacity(), 4);
  EXPECT_EQ(v2->pool.get(), t.pool.get());
  EXPECT_FALSE(fdgetx(*t.tab, key).valid()) << "value key in the XY list";
  EXPECT_FALSE(fdgeta(*t.tab, key).valid());
  EXPECT_FALSE(fdgetv(*t.tab, CoreStrg("0_1_1")).valid());
  EXPECT_FALSE(fdgetv(*t.tab, CoreStrg("")).valid());

  const CoreStrg xkey = feedkey(1, 0, 0, 0);
  CoreHndl<CoreSfed2> x = fdregx(*t.tab, t.pool, xkey);
  EXPECT_EQ(fdgetx(*t.tab, xkey).get(), x.get());
  EXPECT_FALSE(x->pool.valid());
  EXPECT_NE(dynamic_cast<CoreXybf*>(x->producer.get()), nullptr);

  CoreHndl<CoreXy_b> buf(new CoreXybf);
  const CoreStrg akey = feedkey(3, 0, 0, 0);
  CoreHndl<CoreSfed2> a = fdrega(*t.tab, buf, akey);
  EXPECT_EQ(fdgeta(*t.tab, akey)->producer.get(), buf.get());
  EXPECT_EQ(buf.count(), 2) << "the record shares the object";
}

// Records outlive the table while a consumer holds them.
TEST(FeedTable, RecordsOutliveTable) {
  CoreHndl<CoreSfed2> kept;
  {
    Table t;
    fdregx(*t.tab, t.pool, CoreStrg("1_1_1_1"));
    kept = fdgetx(*t.tab, CoreStrg("1_1_1_1"));
    // One reference is the table's and one is kept's, as the handle from fdregx was dropped at
    // once.
    EXPECT_EQ(kept.count(), 2);
  }
  EXPECT_EQ(kept.count(), 1);
  auto* xy = static_cast<CoreXybf*>(kept->producer.get());
  const double a[1] = {1};
  xy->write(0, a, 1);
  EXPECT_EQ(xy->first(), 0);
}

// pendg counts the values between the read and the write index, across the
// ring's wrap.
TEST(FeedTable, Pending) {
  Table t;
  CoreHndl<CoreSfed> f = fdregv(*t.tab, t.pool, CoreStrg("0_1_1_1"), 4);
  EXPECT_EQ(f->pendg(), 0);
  for (int i = 0; i < 3; ++i) f->ring->push_(i);
  EXPECT_EQ(f->pendg(), 3);
  EXPECT_EQ(f->ring->drain(2), 2);
  EXPECT_EQ(f->pendg(), 1);
  for (int i = 0; i < 3; ++i) f->ring->push_(i);  // write index wraps below the read index
  // One value left plus three pushed fills all 4 places, so a full ring must not be mistaken for
  // an empty one.
  EXPECT_EQ(f->pendg(), 4);
  EXPECT_EQ(f->ring->drain(0), 4);
  EXPECT_EQ(f->pendg(), 0);
  CoreHndl<CoreSfed> zero = fdregv(*t.tab, t.pool, CoreStrg("2_1_1_1"), 0);
  zero->ring->push_(1.0);
  EXPECT_EQ(zero->pendg(), 0) << "capacity 0 keeps nothing";
}

// reqst reaches the XY buffer only while it is active.
TEST(FeedTable, Request) {
  Table t;
  CoreHndl<CoreSfed2> x = fdregx(*t.tab, t.pool, CoreStrg("1_1_1_1"));
  auto* xy = static_cast<CoreXybf*>(x->producer.get());
  x->reqst(2);
  EXPECT_EQ(xy->slots(), 0) << "inactive buffer";
  xy->reset(4);
  // Slot 6 lies past the four from reset, so the request grows the buffer to 7 slots and marks it
  // though nothing was written.
  x->reqst(6);
  EXPECT_EQ(xy->slots(), 7);
  EXPECT_TRUE(xy->filled(6));
  EXPECT_EQ(xy->first(), 6);
  CoreHndl<CoreXy_b> base(new CoreXy_b);
  CoreHndl<CoreSfed2> a = fdrega(*t.tab, base, CoreStrg("3_1_1_1"));
  a->reqst(1);  // not an XY buffer: nothing
}
