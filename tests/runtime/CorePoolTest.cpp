/*
 * Tests a memory pool that hands out typed, zeroed blocks and counts the bytes out, and a buffer
 * that holds one such block together with a handle on the pool. Exact counts, retries and failures
 * are checked by plugging a fake allocator into the pool; its counters are shared, so a test
 * resets them before it builds a pool on the fake. Block sizes follow one sum: count times the
 * width of the type code, plus 32 bytes. Errors arrive as exceptions whose text is compared, and
 * log lines are read back through a capture object.
 */
#include "engine/runtime/CorePool.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePbuf.h"
#include "tests/runtime/LogCapture.h"

namespace {

// A fake allocator: counts calls, fails the first `failures` of them, and
// hands out blocks that are only 8-byte aligned and full of garbage, so the
// pool's own alignment and zero fill are what the tests see.
struct FakeSys {
  // The pool gets its allocator as three plain function addresses with no context argument, so the
  // fake's state has to be static.
  static inline int calls = 0;
  static inline int failures = 0;
  static inline int frees = 0;
  static inline std::vector<int32_t> sleeps;

  static void reset(int failFirst) {
    calls = 0;
    failures = failFirst;
    frees = 0;
    sleeps.clear();
  }
  static void* alloc(std::size_t bytes) {
    // Counted before the failure check, so refused calls are included in the total.
    ++calls;
    if (failures > 0) {
      --failures;
      return nullptr;
    }
    // Of the 16 spare bytes, 8 lie in front of the block handed out; free() steps back by the same
    // 8 to reach the address malloc gave.
    auto* p = static_cast<unsigned char*>(std::malloc(bytes + 16));
    unsigned char* raw = p + 8;  // 8 past a 16-aligned address
    std::memset(raw, 0xAB, bytes);
    return raw;
  }
  static void free(void* raw) {
    ++frees;
    std::free(static_cast<unsigned char*>(raw) - 8);
  }
  static void sleep(int32_t ms) { sleeps.push_back(ms); }
  static constexpr CorePool::Sys sys{&FakeSys::alloc, &FakeSys::free, &FakeSys::sleep};
};

bool zeros(const void* p, std::size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

// Runs `f` and returns the message of the CoreAnsx it throws ("" if none).
template <class F>
std::string ansx(F f) {
  try {
    f();
  } catch (const CoreAnsx& e) {
    // The std::string return type copies the characters before the exception object is gone.
    return e.msg().text();
  }
  return "";
}

}  // namespace

TEST(CorePool, WidthPerTypeCode) {
  // Code 7 is followed by a real code of width 8, while 9, -1 and INT16_MAX lie outside the known
  // codes; all four of these edge cases except 8 give width 0.
  const struct {
    int16_t code;
    int32_t width;
  } cases[] = {{0, 8}, {1, 4}, {2, 4}, {3, 4}, {4, 1}, {5, 1}, {6, 2}, {7, 0}, {8, 8}, {9, 0}, {-1, 0}, {INT16_MAX, 0}};
  for (auto c : cases) EXPECT_EQ(CorePool::width(c.code), c.width) << c.code;
}

TEST(CorePool, BlocksAreAlignedZeroedAndCountedWithTheirExtraBytes) {
  FakeSys::reset(0);
  CorePool pool(FakeSys::sys);
  void* d = pool.alloc(0, 10, CoreStrg("ten doubles"));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 16, 0u);
  EXPECT_TRUE(zeros(d, 80));
  // 10 doubles of 8 bytes plus 32 make 112. The text block below adds only 32, which brings the
  // bytes out to 144 but leaves the largest request at 112.
  EXPECT_EQ(pool.allocated(), 112);
  EXPECT_EQ(pool.largest(), 112);
  EXPECT_EQ(pool.peak(), 112);

  void* t = pool.alloc(7, 1000, CoreStrg("text kind"));  // width 0: the 32 extra bytes only
  EXPECT_NE(t, nullptr);
  EXPECT_EQ(pool.allocated(), 144);
  EXPECT_EQ(pool.largest(), 112);

  pool.giveb(d);
  EXPECT_EQ(pool.allocated(), 32);
  EXPECT_EQ(pool.peak(), 144);  // the peak stays
  pool.giveb(t);
  EXPECT_EQ(pool.allocated(), 0);
  EXPECT_EQ(FakeSys::frees, 2);
  pool.giveb(nullptr);  // ignored
  EXPECT_EQ(FakeSys::frees, 2);
}

TEST(CorePool, RealAllocatorGivesUsableBlocks) {
  CorePool pool;
  auto* d = static_cast<double*>(pool.alloc(0, 1000, CoreStrg("x")));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(d) % 16, 0u);
  EXPECT_TRUE(zeros(d, 8000));
  d[999] = 1.0;  // the whole room is writable (checked by AddressSanitizer)
  pool.giveb(d);
  EXPECT_EQ(pool.allocated(), 0);
}

// One first try and five retries make at most six calls, with a wait only between calls. Five
// failures therefore still succeed on the sixth call, and six failures throw after five waits, not
// six.
TEST(CorePool, RetriesFiveTimesHundredMsApartThenThrows) {
  struct Case {
    int failures;     // the allocator fails this many times first
    bool succeeds;
    int calls;        // allocator calls made
    size_t sleeps;    // 100 ms waits made
  };
  const Case cases[] = {{0, true, 1, 0}, {1, true, 2, 1}, {5, true, 6, 5}, {6, false, 6, 5}, {100, false, 6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.failures << " failures");
    FakeSys::reset(c.failures);
    CorePool pool(FakeSys::sys);
    std::string msg = ansx([&] {
      void* p = pool.alloc(0, 10, CoreStrg("n"));
      pool.giveb(p);
    });
    EXPECT_EQ(msg.empty(), c.succeeds) << c.failures;
    if (!c.succeeds) {
      EXPECT_EQ(msg, "Memory request failed 112");
    }
    EXPECT_EQ(FakeSys::calls, c.calls) << c.failures;
    // Compares the number of waits and their length at once: the expected vector holds c.sleeps
    // copies of 100.
    EXPECT_EQ(FakeSys::sleeps, std::vector<int32_t>(c.sleeps, 100)) << c.failures;
    EXPECT_EQ(pool.allocated(), 0);
    EXPECT_EQ(pool.largest(), c.succeeds ? 112 : 0) << "a failed request leaves the counters alone";
  }
}

TEST(CorePool, FailureLogsTheErrorAndTheStatistics) {
  LogCapture cap(2);
  FakeSys::reset(0);
  CorePool pool(FakeSys::sys);
  void* keep = pool.alloc(5, 8, CoreStrg("bytes"));  // 40 bytes out
  // Six failures use up the first try and all five retries. The refused request is 2 x 4 + 32 = 40
  // bytes, the same size as the block kept, and since it is not counted, all three statistics read
  // 40.
  FakeSys::failures = 6;
  EXPECT_EQ(ansx([&] { pool.alloc(1, 2, CoreStrg("x")); }), "Memory request failed 40");
  pool.giveb(keep);
  EXPECT_EQ(cap.lines(), (std::vector<std::string>{"***ERROR***> Memory request failed 40", ">max mem alloc: 40<",
                                                   ">max mem reqst: 40<", ">memory alloct: 40<"}));
}

// The size is worked out wider than 32 bits, so the message shows the true sum: 8 x -1 + 32 = 24.
// The INT32_MAX - 31 row lands exactly one past INT32_MAX. These requests can't succeed later, so
// there is neither a call nor a wait.
TEST(CorePool, UnrepresentableRequestsAreRefusedWithoutAllocating) {
  struct Case {
    int16_t code;
    int32_t count;
    const char* message;
  };
  const Case cases[] = {
      {0, -1, "Memory request failed 24"},
      {7, -1, "Memory request failed 32"},              // a negative count fails even without width
      {0, INT32_MAX, "Memory request failed 17179869208"},  // 8 x (2^31 - 1) + 32: no 32-bit wrap
      {1, 1 << 29, "Memory request failed 2147483680"},     // just past INT32_MAX
      {5, INT32_MAX - 31, "Memory request failed 2147483648"},
      {0, INT32_MIN, "Memory request failed -17179869152"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    FakeSys::reset(0);
    CorePool pool(FakeSys::sys);
    EXPECT_EQ(ansx([&] { pool.alloc(c.code, c.count, CoreStrg("huge")); }), c.message);
    EXPECT_EQ(FakeSys::calls, 0) << c.message;
    EXPECT_TRUE(FakeSys::sleeps.empty());
    EXPECT_EQ(pool.allocated(), 0);
  }
}

// The check looks at the bytes already out, not at the new request, and refuses only above the
// limit. With 1000 out, a 40-byte block is still granted and takes the total to 1040; with 1001
// out it is refused.
TEST(CorePool, LimitRefusesOnceTheBytesOutExceedIt) {
  for (int32_t out : {1000, 1001}) {
    FakeSys::reset(0);
    CorePool pool(FakeSys::sys);
    pool.limit(1000, true);
    // The block's own 32 extra bytes are taken off first, so that exactly out bytes are counted.
    void* big = pool.alloc(5, out - 32, CoreStrg("fill"));
    ASSERT_EQ(pool.allocated(), out);
    const int callsBefore = FakeSys::calls;
    std::string msg = ansx([&] { pool.giveb(pool.alloc(5, 8, CoreStrg("next"))); });
    if (out == 1000) {
      EXPECT_EQ(msg, "");
    } else {
      EXPECT_EQ(msg, "Memory request failed 40");
      EXPECT_EQ(FakeSys::calls, callsBefore);  // refused without asking the allocator
      EXPECT_TRUE(FakeSys::sleeps.empty());
    }
    // In the 1001 round the big block is still out, so the next request passes only because the
    // limit is switched off.
    pool.limit(0, false);
    pool.giveb(pool.alloc(5, 8, CoreStrg("no limit now")));
    pool.giveb(big);
  }
}

TEST(CorePool, DeathIsLoggedAtLevelSeven) {
  for (int16_t level : {6, 7}) {
    LogCapture cap(level);
    { CoreHndl<CorePool> pool(new CorePool); }
    EXPECT_EQ(cap.lines().size(), level == 7 ? 1u : 0u) << level;
    if (level == 7) {
      EXPECT_EQ(cap.lines()[0], ">CorePool main died<");
    }
  }
}

TEST(CorePbuf, AllocHoldsOneBlockAndGivesItBack) {
  FakeSys::reset(0);
  CoreHndl<CorePool> pool(new CorePool(FakeSys::sys));
  CorePbuf buf;
  // A count of zero or less is no error for the buffer: it asks for no block and takes no hold on
  // the pool, whose handle count stays 1.
  buf.alloc(pool, 0, 0, CoreStrg("none"));
  buf.alloc(pool, 0, -3, CoreStrg("none"));
  EXPECT_EQ(buf.count(), 0);
  EXPECT_EQ(buf.data(), nullptr);
  EXPECT_EQ(FakeSys::calls, 0);
  buf.free_();  // nothing to do
  EXPECT_EQ(pool.count(), 1);

  buf.allcz(pool, 10, CoreStrg("doubles"));
  EXPECT_EQ(buf.count(), 10);
  EXPECT_EQ(pool.count(), 2);  // the buffer holds the pool
  EXPECT_EQ(buf.dbl()[9], 0.0);
  buf.allcb(pool, 100, CoreStrg("bytes"));  // the old block goes back first
  EXPECT_EQ(pool->allocated(), 132);
  // A peak of 132 proves the order: had the 100-byte block been taken before the 112 bytes went
  // back, the peak would be 244.
  EXPECT_EQ(pool->peak(), 132);
  EXPECT_TRUE(zeros(buf.bytes(), 100));
  buf.free_();
  EXPECT_EQ(buf.count(), 0);
  EXPECT_EQ(buf.data(), nullptr);
  EXPECT_FALSE(buf.pool().valid());
  EXPECT_EQ(pool.count(), 1);
  EXPECT_EQ(pool->allocated(), 0);
}

TEST(CorePbuf, FailedAllocLeavesTheBufferEmpty) {
  FakeSys::reset(0);
  CoreHndl<CorePool> pool(new CorePool(FakeSys::sys));
  CorePbuf buf;
  buf.allcb(pool, 16, CoreStrg("old"));
  FakeSys::failures = 6;
  // The old block is given back before the new one is requested, so a failed request does not
  // restore the old contents; the buffer ends up empty.
  EXPECT_EQ(ansx([&] { buf.allcz(pool, 10, CoreStrg("new")); }), "Memory request failed 112");
  EXPECT_EQ(buf.count(), 0);
  EXPECT_EQ(buf.data(), nullptr);
  EXPECT_EQ(pool->allocated(), 0);  // the old block went back
  EXPECT_EQ(ansx([&] { buf.alloc(CoreHndl<CorePool>(), 0, 4, CoreStrg("no pool")); }), "Memory request without a pool");
  EXPECT_EQ(ansx([&] { buf.alloc(pool, 0, INT32_MAX, CoreStrg("too big")); }), "Memory request failed 17179869208");
  EXPECT_EQ(buf.count(), 0);
  buf.free_();
}

TEST(CorePbuf, PoolOutlivesItsBlocks) {
  CorePbuf buf;
  {
    CoreHndl<CorePool> pool(new CorePool);
    buf.allcb(pool, 64, CoreStrg("b"));
  }
  // The capture starts after the scope above has closed, so the single line it collects can only
  // come from the pool ending in free_().
  LogCapture cap(7);
  EXPECT_TRUE(buf.pool().valid());
  buf.free_();  // gives the block back, then the last handle ends the pool
  EXPECT_EQ(cap.lines(), std::vector<std::string>{">CorePool main died<"});
}
