#include "engine/runtime/CoreHndl.h"

#include <gtest/gtest.h>

#include "tests/support/AllocGuard.h"

namespace {

// Counts live objects so a test can see exactly when teardown ran.
struct HndlTracked {
  static inline int alive = 0;
  int value;
  explicit HndlTracked(int v = 0) : value(v) { ++alive; }
  HndlTracked(const HndlTracked&) = delete;
  ~HndlTracked() { --alive; }
};

class CoreHndlTest : public ::testing::Test {
 protected:
  void SetUp() override { HndlTracked::alive = 0; }
  void TearDown() override { EXPECT_EQ(HndlTracked::alive, 0) << "an object leaked or was destroyed twice"; }
};

TEST_F(CoreHndlTest, EmptyHandlesAreEmptyAndShareNothing) {
  CoreHndl<HndlTracked> a;
  CoreHndl<HndlTracked> b(nullptr);
  CoreHndl<HndlTracked> c(a);
  for (const auto* h : {&a, &b, &c}) {
    EXPECT_FALSE(h->valid());
    EXPECT_EQ(h->get(), nullptr);
    EXPECT_EQ(h->count(), 0);
  }
}

// An empty handle costs nothing: making, copying, assigning, resetting and
// dropping one never allocates, so a reset on the audio path is free. Only a
// handle made from an object allocates (its block).
TEST_F(CoreHndlTest, EmptyHandlesAllocateNothing) {
  CoreHndl<HndlTracked> full(new HndlTracked(4));
  CoreHndl<HndlTracked> other(full);
  AllocGuard g;
  {
    CoreHndl<HndlTracked> a;
    CoreHndl<HndlTracked> b(nullptr);
    CoreHndl<HndlTracked> c(a);
    b = a;
    a.reset();
    other.reset();  // a shared reference: destroys nothing
    full.reset();   // the last reference: destroys the object
  }
  g.disarm();
  EXPECT_EQ(g.count(), 0) << g.report();
  EXPECT_EQ(HndlTracked::alive, 0);
}

TEST_F(CoreHndlTest, CopiesShareAndTheLastReleaseDestroys) {
  {
    CoreHndl<HndlTracked> a(new HndlTracked(7));
    EXPECT_TRUE(a.valid());
    EXPECT_EQ(a->value, 7);
    EXPECT_EQ((*a).value, 7);
    {
      CoreHndl<HndlTracked> b(a);
      CoreHndl<HndlTracked> c;
      c = b;
      EXPECT_EQ(a.count(), 3);
      EXPECT_EQ(c.get(), a.get());
    }
    EXPECT_EQ(a.count(), 1);
    EXPECT_EQ(HndlTracked::alive, 1);
  }
  EXPECT_EQ(HndlTracked::alive, 0);
}

TEST_F(CoreHndlTest, AssignmentCases) {
  // Self-assignment changes nothing.
  CoreHndl<HndlTracked> a(new HndlTracked(1));
  CoreHndl<HndlTracked>& alias = a;
  a = alias;
  EXPECT_EQ(a.count(), 1);
  EXPECT_EQ(HndlTracked::alive, 1);

  // Two handles already sharing one block: count unchanged, nothing destroyed.
  CoreHndl<HndlTracked> b(a);
  b = a;
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(HndlTracked::alive, 1);

  // An empty handle assigned over the last reference destroys the object and
  // leaves both handles empty.
  CoreHndl<HndlTracked> solo(new HndlTracked(2));
  CoreHndl<HndlTracked> empty;
  EXPECT_EQ(HndlTracked::alive, 2);
  solo = empty;
  EXPECT_EQ(HndlTracked::alive, 1);
  EXPECT_FALSE(solo.valid());
  EXPECT_FALSE(empty.valid());
  EXPECT_EQ(solo.count(), 0);
  EXPECT_EQ(empty.count(), 0);
}

TEST_F(CoreHndlTest, ResetDestroysOnlyTheLastReference) {
  CoreHndl<HndlTracked> a(new HndlTracked(3));
  CoreHndl<HndlTracked> b(a);
  b.reset();
  EXPECT_EQ(HndlTracked::alive, 1) << "reset of a shared handle must destroy nothing";
  EXPECT_FALSE(b.valid());
  EXPECT_EQ(b.count(), 0);
  EXPECT_EQ(a.count(), 1);
  a.reset();
  EXPECT_EQ(HndlTracked::alive, 0);
  EXPECT_FALSE(a.valid());
  EXPECT_EQ(a.count(), 0);
}

// Teardown through a handle to the base class reaches the derived destructor.
struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {
  HndlTracked member{5};
};

TEST_F(CoreHndlTest, PolymorphicTeardown) {
  { CoreHndl<Base> h(new Derived); EXPECT_EQ(HndlTracked::alive, 1); }
  EXPECT_EQ(HndlTracked::alive, 0);
}

// An object that holds a handle to another object.
struct Node {
  HndlTracked tag;
  CoreHndl<Node> next;
  explicit Node(int v) : tag(v) {}
};

TEST_F(CoreHndlTest, AssigningFromAHandleInsideTheReleasedObject) {
  // `head` holds the last reference to node 1, which holds the only other
  // reference to node 2. Assigning node 1's own member to `head` releases
  // node 1; the right-hand handle dies with it, so the new reference must be
  // taken first.
  CoreHndl<Node> head(new Node(1));
  head->next = CoreHndl<Node>(new Node(2));
  ASSERT_EQ(head->next.count(), 1);
  head = head->next;
  ASSERT_TRUE(head.valid());
  EXPECT_EQ(head->tag.value, 2);
  EXPECT_EQ(head.count(), 1);
  EXPECT_EQ(HndlTracked::alive, 1);
}

}  // namespace
