// The shared resource pool: sharing of loaded vectors between programs, use
// counts, releases, the draining teardown and the batch rules.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreStrg.h"

namespace {

// Records every buffer given back and returns it to the memory pool, so that
// a buffer given back twice fails under the address sanitizer and the pool's
// byte count shows anything never given back.
struct Given {
  std::vector<void*> bufs;
  int count(void* p) const {
    int n = 0;
    for (void* b : bufs) n += b == p ? 1 : 0;
    return n;
  }
};

void giveBack(void* ud, const CoreHndl<CorePool>& pool, void* buf) {
  static_cast<Given*>(ud)->bufs.push_back(buf);
  pool->giveb(buf);
}

struct Loaded {
  void* b1;
  void* b2;
};

class SharedPoolTest : public ::testing::Test {
 protected:
  Given given;  // outlives the pool, whose teardown gives buffers back
  CoreHndl<CorePool> mem{new CorePool};
  CoreHndl<CoreShrp> shrp{new CoreShrp(mem)};
  const int progA = 0;  // owners: two programs
  const int progB = 0;

  // A freshly loaded vector: two distinct buffers, or one in both slots.
  Loaded load(bool oneBuffer = false) {
    void* a = mem->alloc(0, 16, CoreStrg("v"));
    return {a, oneBuffer ? a : mem->alloc(0, 16, CoreStrg("v"))};
  }
  std::int32_t acq(Loaded& l, const char* vname, const void* owner, std::int32_t k1 = 1, std::int32_t k2 = 2,
                   std::int32_t k3 = 3, std::int32_t k4 = 4, std::int16_t tag = 5) {
    return shrp->acqre(&giveBack, &given, &l.b1, &l.b2, CoreStrg(vname), k1, k2, k3, k4, owner, tag);
  }
  CoreShrp::Entry* entry(std::int32_t id) {
    CoreShrp::Idrec* r = shrp->ids.find(CoreStrg(id));
    if (r == nullptr) return nullptr;
    CoreShrp::Row* row = shrp->rows.find(r->dsname);
    return row == nullptr ? nullptr : row->entries.findn(CoreStrg(id));
  }
  CoreShrp::Row* row(const char* name) { return shrp->rows.find(CoreStrg(name)); }
};

TEST_F(SharedPoolTest, SecondProgramSharesTheFirstProgramsBuffers) {
  // Program A loads a data set: one vector with two buffers, one with a
  // single buffer in both slots.
  shrp->regnm(CoreStrg("set1"), true);
  Loaded aL = load(), aR = load(true);
  const Loaded aL0 = aL, aR0 = aR;
  EXPECT_EQ(acq(aL, "L", &progA), 0);
  EXPECT_EQ(acq(aR, "R", &progA), 1);
  shrp->close();
  EXPECT_EQ(aL.b1, aL0.b1) << "a new entry keeps the caller's buffers";
  EXPECT_EQ(aL.b2, aL0.b2);
  EXPECT_TRUE(given.bufs.empty());

  // Program B loads the same data set with sharing on.
  shrp->regnm(CoreStrg("set1"), true);
  Loaded bL = load(), bR = load(true);
  const Loaded bL0 = bL, bR0 = bR;
  EXPECT_EQ(acq(bL, "L", &progB), 0);
  EXPECT_EQ(acq(bR, "R", &progB), 1);
  shrp->close();
  EXPECT_EQ(bL.b1, aL0.b1) << "the second program gets the first one's buffers";
  EXPECT_EQ(bL.b2, aL0.b2);
  EXPECT_EQ(bR.b1, aR0.b1);
  EXPECT_EQ(bR.b2, aR0.b1);
  ASSERT_EQ(given.bufs.size(), 3u) << "its own buffers went back at once, a shared pointer once";
  EXPECT_EQ(given.count(bL0.b1), 1);
  EXPECT_EQ(given.count(bL0.b2), 1);
  EXPECT_EQ(given.count(bR0.b1), 1);
  EXPECT_EQ(entry(0)->uses, 2);
  EXPECT_EQ(entry(1)->uses, 2);
  EXPECT_EQ(shrp->nextid, 2) << "shared acquisitions take no new ids";
  const std::int64_t inUse = mem->allocated();

  // The first release of each leaves the buffers in place.
  shrp->relse(0, false, false);
  shrp->relse(1, false, false);
  EXPECT_EQ(given.bufs.size(), 3u);
  EXPECT_EQ(entry(0)->uses, 1);
  EXPECT_EQ(mem->allocated(), inUse);

  // The second release gives them back once and removes the entry.
  shrp->relse(0, false, false);
  ASSERT_EQ(given.bufs.size(), 5u);
  EXPECT_EQ(given.count(aL0.b1), 1);
  EXPECT_EQ(given.count(aL0.b2), 1);
  EXPECT_EQ(entry(0), nullptr);
  EXPECT_NE(row("set1"), nullptr) << "the row stays while it has entries";
  shrp->relse(1, false, false);
  ASSERT_EQ(given.bufs.size(), 6u);
  EXPECT_EQ(given.count(aR0.b1), 1) << "one buffer in both slots goes back once";
  EXPECT_EQ(row("set1"), nullptr) << "the row goes with its last entry";
  EXPECT_EQ(shrp->ids.count, 0);
  EXPECT_EQ(mem->allocated(), 0);

  // Released ids are gone for good; releasing them again does nothing.
  shrp->relse(0, false, false);
  shrp->relse(1, true, false);
  shrp->relse(77, true, false);
  EXPECT_EQ(given.bufs.size(), 6u);
}

TEST_F(SharedPoolTest, OnlyAnEqualVectorOfAnotherOwnerInTheSameDataSetIsShared) {
  struct Case {
    const char* what;
    const char* set;
    const char* vname;
    const void* owner;
    std::int32_t k1, k2, k3, k4;
    std::int16_t tag;
    bool shared;
  };
  const int progC = 0;
  const Case cases[] = {
      {"all equal, other owner", "set1", "L", &progB, 1, 2, 3, 4, 5, true},
      {"same owner", "set1", "L", &progA, 1, 2, 3, 4, 5, false},
      {"other vector name", "set1", "M", &progB, 1, 2, 3, 4, 5, false},
      {"other key 1", "set1", "L", &progB, 9, 2, 3, 4, 5, false},
      {"other key 2", "set1", "L", &progB, 1, 9, 3, 4, 5, false},
      {"other key 3", "set1", "L", &progB, 1, 2, 9, 4, 5, false},
      {"other key 4", "set1", "L", &progB, 1, 2, 3, 9, 5, false},
      {"other tag", "set1", "L", &progB, 1, 2, 3, 4, 9, false},
      {"other data set", "set2", "L", &progB, 1, 2, 3, 4, 5, false},
      {"third owner", "set1", "L", &progC, 1, 2, 3, 4, 5, true},
  };
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a = load();
  const Loaded a0 = a;
  const std::int32_t first = acq(a, "L", &progA);
  shrp->close();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shrp->regnm(CoreStrg(c.set), true);
    Loaded l = load();
    const Loaded l0 = l;
    const std::size_t before = given.bufs.size();
    const std::int32_t id = shrp->acqre(&giveBack, &given, &l.b1, &l.b2, CoreStrg(c.vname), c.k1, c.k2, c.k3,
                                        c.k4, c.owner, c.tag);
    shrp->close();
    if (c.shared) {
      EXPECT_EQ(id, first);
      EXPECT_EQ(l.b1, a0.b1);
      EXPECT_EQ(given.bufs.size(), before + 2);
    } else {
      EXPECT_NE(id, first);
      EXPECT_EQ(l.b1, l0.b1) << "an unshared vector keeps its own buffers";
      EXPECT_EQ(given.bufs.size(), before);
      shrp->relse(id, false, false);
    }
  }
  EXPECT_EQ(entry(first)->uses, 3);
}

// With a compared length, only buffers of the same bytes (over that same
// length) are shared; an entry a batch with sharing off registered (buffers
// its owner may write again) is never shared, whatever a later batch asks.
TEST_F(SharedPoolTest, ComparedBuffersShareOnlyEqualBytesAndUnsharedEntriesStayTheirOwners) {
  constexpr std::int64_t kBytes = 16;
  // filled: a vector whose two buffers hold the bytes v and w.
  auto filled = [&](unsigned char v, unsigned char w) {
    Loaded l = load();
    std::memset(l.b1, v, kBytes);
    std::memset(l.b2, w, kBytes);
    return l;
  };
  auto acqb = [&](Loaded& l, const char* vname, const void* owner, std::int64_t bytes) {
    return shrp->acqre(&giveBack, &given, &l.b1, &l.b2, CoreStrg(vname), 1, 2, 3, 4, owner, 5, bytes);
  };
  const int progC = 0, progD = 0, progE = 0;
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a = filled(1, 2);
  ASSERT_EQ(acqb(a, "L", &progA, kBytes), 0);
  shrp->close();

  struct Case {
    const char* what;
    unsigned char v, w;
    std::int64_t bytes;
    const void* owner;
    bool shared;
  };
  const Case cases[] = {
      {"the same bytes", 1, 2, kBytes, &progB, true},
      {"another byte in the second buffer", 1, 3, kBytes, &progC, false},
      {"another byte in the first buffer", 0, 2, kBytes, &progD, false},
      {"the same bytes over another length", 1, 2, kBytes / 2, &progE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    shrp->regnm(CoreStrg("set1"), true);
    Loaded l = filled(c.v, c.w);
    const Loaded l0 = l;
    const std::int32_t id = acqb(l, "L", c.owner, c.bytes);
    shrp->close();
    EXPECT_EQ(id == 0, c.shared);
    EXPECT_EQ(l.b1 == a.b1, c.shared);
    EXPECT_EQ(l.b1 == l0.b1, !c.shared);
  }
  EXPECT_EQ(entry(0)->uses, 2);

  // Registered with sharing off, then asked for by a batch with sharing on:
  // a new entry each time, the first one's buffers never handed out.
  shrp->regnm(CoreStrg("set1"), false);
  Loaded m = filled(7, 7);
  const std::int32_t mid = acqb(m, "M", &progA, kBytes);
  shrp->close();
  shrp->regnm(CoreStrg("set1"), true);
  Loaded m2 = filled(7, 7);
  const Loaded m20 = m2;
  EXPECT_NE(acqb(m2, "M", &progB, kBytes), mid);
  shrp->close();
  EXPECT_EQ(m2.b1, m20.b1);
  EXPECT_EQ(entry(mid)->uses, 1);
}

TEST_F(SharedPoolTest, SameProgramTwiceOrSharingOffRegistersNewEntries) {
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a1 = load(), a2 = load();
  EXPECT_EQ(acq(a1, "L", &progA), 0);
  EXPECT_EQ(acq(a2, "L", &progA), 1) << "a program never shares with itself";
  shrp->close();

  shrp->regnm(CoreStrg("set1"), false);
  Loaded b = load();
  const Loaded b0 = b;
  EXPECT_EQ(acq(b, "L", &progB), 2) << "sharing off: a new entry";
  shrp->close();
  EXPECT_EQ(b.b1, b0.b1);
  EXPECT_TRUE(given.bufs.empty());
  for (std::int32_t id = 0; id < 3; ++id) EXPECT_EQ(entry(id)->uses, 1);
}

TEST_F(SharedPoolTest, ForcedReleaseGivesSharedBuffersBackAtOnce) {
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a = load(), keep = load();
  const Loaded a0 = a;
  acq(a, "L", &progA);
  acq(keep, "K", &progA);
  shrp->close();
  shrp->regnm(CoreStrg("set1"), true);
  Loaded b = load();
  acq(b, "L", &progB);
  shrp->close();
  given.bufs.clear();

  shrp->relse(0, true, true);
  EXPECT_EQ(given.count(a0.b1), 1);
  EXPECT_EQ(given.count(a0.b2), 1);
  EXPECT_EQ(entry(0), nullptr) << "forced: the entry goes whatever its use count";
  shrp->relse(1, true, true);
  EXPECT_NE(row("set1"), nullptr) << "keep row leaves the empty row";
  EXPECT_EQ(mem->allocated(), 0);
}

TEST_F(SharedPoolTest, DrainGivesBackEveryRemainingEntry) {
  Given own;
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a = load(), c = load(true);
  acq(a, "L", &progA);
  acq(c, "R", &progA);
  shrp->close();
  shrp->regnm(CoreStrg("set1"), true);
  Loaded b = load();
  acq(b, "L", &progB);  // shared: use count 2
  shrp->close();
  shrp->regnm(CoreStrg("set2"), false);
  Loaded d = load();
  shrp->acqre(&giveBack, &own, &d.b1, &d.b2, CoreStrg("L"), 1, 2, 3, 4, &progB, 5);
  shrp->close();
  given.bufs.clear();

  shrp.reset();  // the last handle: the draining teardown
  EXPECT_EQ(given.count(a.b1), 1);
  EXPECT_EQ(given.count(a.b2), 1);
  EXPECT_EQ(given.count(c.b1), 1);
  EXPECT_EQ(given.bufs.size(), 3u);
  ASSERT_EQ(own.bufs.size(), 2u) << "each entry goes back through its own callback";
  EXPECT_EQ(mem->allocated(), 0);
  EXPECT_EQ(mem.count(), 1) << "the pool released its memory pool handle";
}

TEST_F(SharedPoolTest, ReleaseInsideTheOwnBatchKeepsTheBatchUsable) {
  shrp->regnm(CoreStrg("set1"), true);
  Loaded old = load();
  acq(old, "OLD", &progA);
  shrp->close();

  // The loading thread drops an old entry of the same data set while its
  // batch is open (for example by replacing a kernel node): no deadlock, the
  // buffers go back, and the current row stays for the batch's next
  // acquisitions even though it is empty now.
  shrp->regnm(CoreStrg("set1"), true);
  shrp->relse(0, false, false);
  EXPECT_EQ(given.count(old.b1), 1);
  CoreShrp::Row* r = row("set1");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->entries.count(), 0);
  Loaded next = load();
  const std::int32_t id = acq(next, "NEW", &progB);
  shrp->close();
  EXPECT_EQ(row("set1"), r);
  EXPECT_EQ(r->entries.count(), 1);
  EXPECT_EQ(entry(id)->b1, next.b1);

  // After the batch, the row goes with its last entry as usual.
  shrp->relse(id, false, false);
  EXPECT_EQ(row("set1"), nullptr);
  EXPECT_EQ(mem->allocated(), 0);
}

TEST_F(SharedPoolTest, AcquisitionOutsideABatchFindsItsRowAgain) {
  shrp->regnm(CoreStrg("set1"), true);
  Loaded a = load();
  acq(a, "L", &progA);
  shrp->close();
  shrp->relse(0, false, false);  // removes the batch's row
  ASSERT_EQ(row("set1"), nullptr);

  // Outside a batch: no sharing, a new entry in the current data set's row,
  // which is made again instead of using the freed one.
  Loaded b = load();
  const Loaded b0 = b;
  const std::int32_t id = acq(b, "L", &progB);
  EXPECT_EQ(id, 1);
  EXPECT_EQ(b.b1, b0.b1);
  ASSERT_NE(row("set1"), nullptr);
  EXPECT_EQ(row("set1")->entries.count(), 1);
  EXPECT_STREQ(shrp->ids.find(CoreStrg(id))->dsname.text(), "set1");
  shrp->relse(id, false, false);
  EXPECT_EQ(mem->allocated(), 0);
}

TEST_F(SharedPoolTest, EntriesAreListedByIdTextAndFoundThroughTheIndexes) {
  shrp->regnm(CoreStrg("set1"), false);
  std::vector<Loaded> v;
  for (int i = 0; i < 12; ++i) {
    v.push_back(load());
    EXPECT_EQ(acq(v.back(), "L", &progA), i);
  }
  shrp->close();
  CoreShrp::Row* r = row("set1");
  ASSERT_EQ(r->entries.count(), 12);
  EXPECT_STREQ(r->entries.at(0)->name.text(), "0");
  EXPECT_STREQ(r->entries.at(1)->name.text(), "1");
  EXPECT_STREQ(r->entries.at(2)->name.text(), "10") << "sorted by key text";
  const CoreShrp::Entry* e = entry(11);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->id, 11);
  EXPECT_EQ(e->b1, v[11].b1);
  EXPECT_EQ(e->k1, 1);
  EXPECT_EQ(e->k2, 2);
  EXPECT_EQ(e->k3, 3);
  EXPECT_EQ(e->k4, 4);
  EXPECT_EQ(e->tag, 5);
  EXPECT_EQ(e->owner, &progA);
  EXPECT_STREQ(e->vname.text(), "L");

  // Releasing out of order keeps the others intact.
  for (int i : {10, 0, 5}) shrp->relse(i, false, false);
  EXPECT_EQ(r->entries.count(), 9);
  EXPECT_EQ(entry(11)->b1, v[11].b1);
  EXPECT_EQ(entry(10), nullptr);
}

TEST_F(SharedPoolTest, BadCallsChangeNothing) {
  shrp->regnm(CoreStrg("set1"), true);
  void* b = nullptr;
  EXPECT_EQ(shrp->acqre(&giveBack, &given, nullptr, &b, CoreStrg("L"), 1, 2, 3, 4, &progA, 5), -1);
  EXPECT_EQ(shrp->acqre(&giveBack, &given, &b, nullptr, CoreStrg("L"), 1, 2, 3, 4, &progA, 5), -1);
  // Opening a second batch before closing the first neither hangs nor
  // leaves the lock held twice.
  shrp->regnm(CoreStrg("set2"), true);
  shrp->close();
  shrp->close();  // no batch open: nothing happens
  EXPECT_EQ(shrp->nextid, 0);
  EXPECT_EQ(shrp->lock->count(), 1) << "the pool lock is free";
  EXPECT_NE(row("set1"), nullptr);
  EXPECT_NE(row("set2"), nullptr);
}

}  // namespace
