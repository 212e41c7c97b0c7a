/*
 * Checks the growth, release and failure rules of four containers: a pointer array, a vector of
 * values, an array that keeps each element in its own box, and a vector whose out-of-range indexes
 * share one element. The pointer array is filled with addresses from a static table, so its order
 * can be compared without owning anything. Element types with static counters record construction
 * and destruction; those counters outlive a test, so each test sets the ones it relies on.
 * Allocation failures are armed just before the call under test and switched off again before
 * unrelated code allocates.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <stdexcept>
#include <vector>

#include "engine/platform/Alloc.h"
#include "engine/runtime/CoreArry.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreDvec.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"
#include "tests/support/AllocGuard.h"

namespace {

// Pointer values for the pointer array; never dereferenced.
int slots[16];

// Copies the pointers out in index order, so that one comparison covers both the count and the
// order.
std::vector<int*> contents(const CoreArry<int>& a) {
  std::vector<int*> v;
  for (int32_t i = 0; i < a.count(); ++i) v.push_back(a[i]);
  return v;
}

// ---- CoreArry ---------------------------------------------------------------

TEST(CoreArry, CapacityGrowsInStepsOfFour) {
  CoreArry<int> a;
  EXPECT_EQ(a.count(), 0);
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.reserve(), 0);
  struct Step { int appended; int32_t capacity; };
  int done = 0;
  // The number of appends carries over from step to step on the same array: the fifth append moves
  // the capacity from 4 to 8, the ninth from 8 to 12.
  for (Step s : {Step{1, 4}, Step{4, 4}, Step{5, 8}, Step{9, 12}}) {
    while (done < s.appended) EXPECT_EQ(a.append(&slots[done++]), 1);
    EXPECT_EQ(a.count(), s.appended);
    EXPECT_EQ(a.capacity(), s.capacity) << "after " << s.appended << " appends";
  }
  EXPECT_EQ(a[8], &slots[8]);

  // A jump takes the smallest multiple-of-4 step that reaches the count.
  a.resize(22);
  EXPECT_EQ(a.capacity(), 24);
  // Shrinking the count keeps the capacity and the pointers below it.
  a.resize(3);
  EXPECT_EQ(a.capacity(), 24);
  EXPECT_EQ(contents(a), (std::vector<int*>{&slots[0], &slots[1], &slots[2]}));
}

// Storage is given back both by an explicit free and by removing the last element. Either way the
// reserve remembers the 12 slots, so one append brings back all 12 and not just 4.
TEST(CoreArry, EmptiedArrayRegrowsToItsReserve) {
  for (bool viaRemove : {false, true}) {
    CoreArry<int> a;
    a.resize(12);
    ASSERT_EQ(a.capacity(), 12);
    if (viaRemove) {
      a.resize(1);
      a.remove(0);
    } else {
      a.free_();
    }
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 0) << "storage is given back";
    EXPECT_EQ(a.reserve(), 12);
    a.append(&slots[0]);
    EXPECT_EQ(a.capacity(), 12) << "the next growth goes straight to the reserve";
  }
}

TEST(CoreArry, ReserveSetAheadTakesNoStorageUntilTheFirstGrowth) {
  CoreArry<int> a;
  {
    AllocGuard g;
    a.reservelater(40);
    a.reservelater(12);  // never lowers the reserve
    // Counting stops before the check, so that allocations made by the check itself are left out.
    g.disarm();
    EXPECT_EQ(g.count(), 0) << g.report();
  }
  EXPECT_EQ(a.capacity(), 0);
  EXPECT_EQ(a.reserve(), 40);
  a.append(&slots[0]);
  EXPECT_EQ(a.capacity(), 40) << "the first growth goes straight to the reserve";
  EXPECT_EQ(contents(a), std::vector<int*>{&slots[0]});
}

TEST(CoreArry, InsertPositions) {
  // Index 3 equals the count and is still valid, meaning append; -1 means append as well.
  struct Case { int32_t index; std::vector<int> order; };
  for (Case c : {Case{0, {9, 0, 1, 2}}, Case{1, {0, 9, 1, 2}}, Case{3, {0, 1, 2, 9}}, Case{-1, {0, 1, 2, 9}}}) {
    CoreArry<int> a;
    for (int i = 0; i < 3; ++i) a.append(&slots[i]);
    EXPECT_EQ(a.insert(&slots[9], c.index), 1);
    std::vector<int*> want;
    for (int k : c.order) want.push_back(&slots[k]);
    EXPECT_EQ(contents(a), want) << "insert at " << c.index;
  }
}

TEST(CoreArry, InsertPastTheEndIsRejected) {
  CoreArry<int> a;
  a.append(&slots[0]);
  // The count is 1, so index 1 would be the last one accepted.
  EXPECT_THROW(a.insert(&slots[1], 2), std::out_of_range);
  EXPECT_EQ(contents(a), std::vector<int*>{&slots[0]});
}

TEST(CoreArry, RemoveRules) {
  CoreArry<int> a;
  for (int i = 0; i < 4; ++i) a.append(&slots[i]);
  a.remove(1);
  EXPECT_EQ(contents(a), (std::vector<int*>{&slots[0], &slots[2], &slots[3]}));
  for (int32_t bad : {-1, 3, 100}) {
    a.remove(bad);
    EXPECT_EQ(a.count(), 3) << "out-of-range index " << bad;
  }
  // Removing one of several elements keeps the storage; only an array that is empty gives it back.
  EXPECT_EQ(a.capacity(), 4);

  // On an empty array that still holds storage, even an out-of-range remove
  // gives the storage back.
  CoreArry<int> e;
  // Five slots round up to a capacity of 8. Resizing to 0 keeps that storage, unlike a remove that
  // empties the array.
  e.resize(5);
  e.resize(0);
  ASSERT_EQ(e.capacity(), 8);
  e.remove(0);
  EXPECT_EQ(e.capacity(), 0);
  EXPECT_EQ(e.reserve(), 8);
}

TEST(CoreArry, FailedGrowthThrowsAndLeavesTheArrayUnchanged) {
  CoreArry<int> a;
  for (int i = 0; i < 4; ++i) a.append(&slots[i]);
  const std::vector<int*> before = contents(a);

  // Every one of the 10 tries fails: the growth throws.
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(a.append(&slots[4]), std::bad_alloc);
  // Switching the failures off keeps a leftover one from hitting the vectors built by the checks.
  plat::failNextAllocs(0);
  EXPECT_EQ(a.count(), 4);
  EXPECT_EQ(a.capacity(), 4);
  // The reserve must not rise either when the growth it was meant for has failed.
  EXPECT_EQ(a.reserve(), 4);
  EXPECT_EQ(contents(a), before);

  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(a.insert(&slots[4], 0), std::bad_alloc);
  // The failed insert used up its ten failures, so they are armed again for the resize.
  plat::failNextAllocs(plat::kAllocTries);
  EXPECT_THROW(a.resize(9), std::bad_alloc);
  plat::failNextAllocs(0);
  EXPECT_EQ(contents(a), before);
  EXPECT_EQ(a.capacity(), 4);

  // Nine failures are absorbed by the retries.
  plat::failNextAllocs(plat::kAllocTries - 1);
  // The tenth try succeeds, and the capacity goes from 4 to 8 as in an ordinary growth.
  EXPECT_EQ(a.append(&slots[4]), 1);
  plat::failNextAllocs(0);
  EXPECT_EQ(a.count(), 5);
  EXPECT_EQ(a.capacity(), 8);
}

TEST(CoreArry, CountsBeyondTheSlotRangeThrow) {
  CoreArry<int> a;
  a.append(&slots[0]);
  // A count whose capacity step would pass INT32_MAX cannot be represented.
  EXPECT_THROW(a.resize(INT32_MAX), std::bad_alloc);
  // A negative count is an invalid argument, while one too large to round up counts as failed
  // storage: 2147483647 rounded up to a multiple of 4 is 2147483648, one more than an int32_t
  // holds.
  EXPECT_THROW(a.resize(-1), std::invalid_argument);
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(a.capacity(), 4);
  EXPECT_EQ(a[0], &slots[0]);
}

TEST(CoreArry, DeletFreesAHeapArray) {
  // The pointees live on the stack: the array does not own them, and freeing it must leave them
  // alone.
  int values[20];
  auto* a = new CoreArry<int>;
  a->resize(20);
  for (int32_t i = 0; i < 20; ++i) (*a)[i] = &values[i];
  ASSERT_EQ(a->count(), 20);
  for (int32_t i = 0; i < 20; ++i) EXPECT_EQ((*a)[i], &values[i]) << i;  // what was stored reads back
  a->delet();  // storage and object go; the sanitizer build's leak checker sees both freed
}

// ---- CoreVect ---------------------------------------------------------------

struct Tracked {
  // Holds the ids in the order of destruction, which lets a test check the order and not just the
  // number.
  static inline std::vector<int> destroyed;
  static inline int made = 0;
  int id;
  Tracked() : id(made++) {}
  ~Tracked() { destroyed.push_back(id); }
  Tracked& operator=(const Tracked&) = default;
};

// The first three elements have ids 0 to 2. Resizing to the same count destroys them from the back
// and builds 3 to 5, so no element survives a resize, and clearing brings the destroyed total to
// 6.
TEST(CoreVect, ResizeDestroysEverythingLastToFirstAndMakesFreshDefaults) {
  Tracked::made = 0;
  Tracked::destroyed.clear();
  CoreVect<Tracked> v(3);
  ASSERT_EQ(v.count(), 3u);
  v.resize(3);  // same count: still all new
  EXPECT_EQ(Tracked::destroyed, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(v.at(0)->id, 3);
  EXPECT_EQ(v.at(2)->id, 5);
  v.clear();
  EXPECT_EQ(v.count(), 0u);
  EXPECT_EQ(Tracked::destroyed.size(), 6u);
}

struct Obj {
  static inline int alive = 0;
  Obj() { ++alive; }
  ~Obj() { --alive; }
};

// One object is also held outside the array, the other only inside it. The resize must drop both
// handles: the first object lives on with a count of 1, the second dies.
TEST(CoreVect, ResizeOfHandlesReleasesEveryOldHandle) {
  Obj::alive = 0;
  CoreHndl<Obj> kept(new Obj);
  CoreVect<CoreHndl<Obj>> v(3);
  *v.at(0) = kept;
  *v.at(1) = CoreHndl<Obj>(new Obj);
  EXPECT_EQ(Obj::alive, 2);
  EXPECT_EQ(kept.count(), 2);
  v.resize(2);
  EXPECT_EQ(Obj::alive, 1) << "the object whose last handle was in the array is destroyed";
  EXPECT_EQ(kept.count(), 1);
  for (uint32_t i = 0; i < v.count(); ++i) {
    EXPECT_FALSE(v.at(i)->valid());
    EXPECT_EQ(v.at(i)->count(), 0) << "each new handle is empty and shares nothing";
  }
}

TEST(CoreVect, ResizeMakesZeroedPlainValues) {
  CoreVect<unsigned char> bytes;
  CoreVect<void*> ptrs;
  bytes.resize(17);
  ptrs.resize(5);
  for (uint32_t i = 0; i < 17; ++i) EXPECT_EQ(*bytes.at(i), 0);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(*ptrs.at(i), nullptr);
}

TEST(CoreVect, GrowKeepsContentsAndNeverShrinks) {
  CoreVect<double> v;
  v.grow(4);
  EXPECT_EQ(v.count(), 4u);
  for (uint32_t i = 0; i < 4; ++i) *v.at(i) = i + 0.5;
  // An unchanged address shows that the smaller grow did not move the storage. After the grow to
  // 10 the elements are looked up afresh, since that one may move them.
  const double* before = v.at(0);
  v.grow(3);
  EXPECT_EQ(v.count(), 4u);
  EXPECT_EQ(v.at(0), before) << "grow to a smaller count changes nothing";
  v.grow(10);
  EXPECT_EQ(v.count(), 10u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(*v.at(i), i + 0.5);
}

TEST(CoreVect, CpyfrGrowsAndCopiesThePrefix) {
  CoreVect<int> src(5), dst;
  for (uint32_t i = 0; i < 5; ++i) *src.at(i) = 10 + static_cast<int>(i);
  dst.cpyfr(3, src);
  ASSERT_EQ(dst.count(), 3u);
  EXPECT_EQ(*dst.at(2), 12);
  // The source has only 5 elements. The refusal comes before the target grows, so its count stays
  // 3.
  EXPECT_THROW(dst.cpyfr(6, src), std::out_of_range);
  EXPECT_EQ(dst.count(), 3u);
}

TEST(CoreVect, CopyOfStringsSkipsUnbuiltElements) {
  CoreVect<CoreStrg> src(4), dst;
  const char* texts[] = {"alpha", "beta", "gamma", "delta"};
  for (uint32_t i = 0; i < 4; ++i) *src.at(i) = CoreStrg(texts[i]);
  // Element 2 becomes storage whose constructor never ran: not tagged.
  src.at(2)->~CoreStrg();
  // The string is destroyed first, so that whatever it held is released before its storage is
  // rebuilt in the unbuilt state.
  new (src.at(2)) CoreStrg(CoreStrg::Unbuilt{});
  ASSERT_FALSE(src.at(2)->tagged());

  dst.copy(src);
  ASSERT_EQ(dst.count(), 4u);
  EXPECT_STREQ(dst.at(0)->text(), "alpha");
  EXPECT_STREQ(dst.at(1)->text(), "beta");
  EXPECT_TRUE(dst.at(2)->tagged()) << "the new element is a constructed default";
  EXPECT_STREQ(dst.at(2)->text(), "") << "an untagged source element leaves the new element empty";
  EXPECT_STREQ(dst.at(3)->text(), "delta");

  dst.copy(dst);  // copying into itself changes nothing
  ASSERT_EQ(dst.count(), 4u);
  EXPECT_STREQ(dst.at(3)->text(), "delta");

  CoreVect<int> ints(2), out;
  *ints.at(0) = 7;
  *ints.at(1) = 8;
  out.copy(ints);
  ASSERT_EQ(out.count(), 2u);
  EXPECT_EQ(*out.at(1), 8);
}

// Element whose constructor fails after a few successful ones.
struct Fragile {
  // The number of constructions still allowed. The constructor throws before it counts the object
  // as alive, so the alive count covers finished objects only.
  static inline int budget = 1000;
  static inline int alive = 0;
  Fragile() {
    if (budget-- <= 0) throw std::bad_alloc();
    ++alive;
  }
  ~Fragile() { --alive; }
  Fragile& operator=(const Fragile&) = default;
};

TEST(CoreVect, FailedResizeLeavesTheArrayEmpty) {
  Fragile::alive = 0;
  Fragile::budget = 1000;
  CoreVect<Fragile> v(3);
  // Two of the five new elements are built and the third throws. Those two must be destroyed
  // again, and the old three are already lost, hence the count of 0.
  Fragile::budget = 2;
  EXPECT_THROW(v.resize(5), std::bad_alloc);
  EXPECT_EQ(v.count(), 0u);
  EXPECT_EQ(Fragile::alive, 0);
  Fragile::budget = 1000;
  v.resize(2);
  EXPECT_EQ(v.count(), 2u);
}

// ---- CoreBarr ---------------------------------------------------------------

TEST(CoreBarr, AtGrowsAndKeepsAddressesStable) {
  CoreBarr<int64_t> b;
  // Touching index 5 of an empty array creates all of 0 to 5. Later growth may replace the table
  // of boxes but not the boxes, so these pointers stay valid.
  int64_t* five = &b.at(5);
  EXPECT_EQ(b.count(), 6u);
  int64_t* two = &b.at(2);
  *two = 22;
  *five = 55;
  EXPECT_EQ(&b.at(2), two) << "touching an existing index returns the same box";
  b.at(9);
  EXPECT_EQ(b.count(), 10u);
  EXPECT_EQ(&b.at(2), two);
  EXPECT_EQ(&b.at(5), five);
  EXPECT_EQ(b.at(2), 22);
  EXPECT_EQ(b.at(5), 55);
}

TEST(CoreBarr, GrowingOneAtATimeReplacesTheTableRarely) {
  // A library fills its slots one index at a time: each element costs its
  // own box, and the box table is replaced only a logarithmic number of
  // times (a table of exactly the new length each time copies the whole
  // table per element, square in all).
  constexpr uint32_t kElements = 100000;
  CoreBarr<int32_t> b;
  b.at(0);
  AllocGuard g;
  for (uint32_t i = 1; i < kElements; ++i) b.at(i) = static_cast<int32_t>(i);
  g.disarm();
  // The loop makes 99,999 boxes, which leaves 65 allocations for replacing the table.
  EXPECT_LE(g.count(), int64_t{kElements} + 64);
  EXPECT_EQ(b.count(), kElements);
  EXPECT_EQ(b.at(kElements / 2), static_cast<int32_t>(kElements / 2));
}

TEST(CoreBarr, HandleElementsStartEmpty) {
  CoreBarr<CoreHndl<int>> b;
  b.at(3) = CoreHndl<int>(new int(4));
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_FALSE(b.at(i).valid());
    EXPECT_EQ(b.at(i).count(), 0);
  }
  EXPECT_EQ(*b.at(3), 4);
}

// Unlike the vector above, this array destroys from the front. The first five elements used ids 0
// to 4, so the first new one has id 5.
TEST(CoreBarr, ResizeReplacesEveryElement) {
  Tracked::made = 0;
  Tracked::destroyed.clear();
  CoreBarr<Tracked> b;
  b.grow(5);
  b.resize(3);
  EXPECT_EQ(Tracked::destroyed, (std::vector<int>{0, 1, 2, 3, 4})) << "destroyed in index order";
  EXPECT_EQ(b.count(), 3u);
  EXPECT_EQ(b.at(0).id, 5);
  b.relall();
  EXPECT_EQ(b.count(), 0u);
  b.at(1);
  b.clear();
  EXPECT_EQ(b.count(), 0u);
}

TEST(CoreBarr, FailedGrowthKeepsTheExistingElements) {
  Fragile::alive = 0;
  Fragile::budget = 1000;
  {
    CoreBarr<Fragile> b;
    b.grow(2);
    Fragile* first = &b.at(0);
    // Reaching index 7 from a count of 2 takes six more elements; the fourth construction throws,
    // and the three already made are freed.
    Fragile::budget = 3;
    EXPECT_THROW(b.at(7), std::bad_alloc);
    EXPECT_EQ(b.count(), 2u);
    EXPECT_EQ(Fragile::alive, 2) << "the boxes made by the failed growth are freed";
    EXPECT_EQ(&b.at(0), first);
    Fragile::budget = 1000;
    b.at(7);
    EXPECT_EQ(b.count(), 8u);
    EXPECT_EQ(&b.at(0), first);

    // A resize, unlike a growth, gives up the old elements first, so when the fifth of six
    // constructions throws there is nothing to fall back on.
    Fragile::budget = 4;
    EXPECT_THROW(b.resize(6), std::bad_alloc);
    EXPECT_EQ(b.count(), 0u) << "a failed resize leaves the array empty";
    EXPECT_EQ(Fragile::alive, 0);
    Fragile::budget = 1000;
  }
  EXPECT_EQ(Fragile::alive, 0);
}

// ---- CoreDvec ---------------------------------------------------------------

TEST(CoreDvec, OutOfRangeIndexesShareTheDefaultElement) {
  // An index outside the range, negative ones included, yields a writable element kept apart from
  // the array. A write through one such index is seen through all the others, and neither resizing
  // nor clearing resets it.
  CoreDvec<double> d;
  EXPECT_EQ(*d.at(0), 0.0) << "the default element starts as a value-initialised element";
  d.resize(3);
  for (int32_t i = 0; i < 3; ++i) *d.at(i) = i;
  double* low = d.at(-1);
  double* high = d.at(3);
  EXPECT_EQ(low, high);
  *d.at(-1) = 7.5;
  EXPECT_EQ(*d.at(3), 7.5);
  EXPECT_EQ(*d.at(1000), 7.5);
  EXPECT_EQ(*d.at(2), 2.0);
  d.resize(5);  // sizing does not touch the default element
  EXPECT_EQ(*d.at(5), 7.5);
  d.clear();
  EXPECT_EQ(*d.at(0), 7.5);
}

}  // namespace
