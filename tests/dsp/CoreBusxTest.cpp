#include "engine/dsp/CoreBusx.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/support/AllocGuard.h"

namespace {

std::vector<double> chanBusx(const CoreBusx& bus, int16_t s, int16_t c) {
  const CoreBusx::Slot& b = bus.slot(s);
  const double* p = b.buf->chanl(c);
  return std::vector<double>(p, p + b.buf->samples());
}

const double kA[4] = {1.0, 2.0, 3.0, 4.0};
const double kB[4] = {-1.0, -2.0, -3.0, -4.0};

// clear empties one slot (flags and every channel of its buffer, which it
// keeps) and leaves the others; slots outside the table, negative ones
// included, do nothing.
TEST(CoreBusx, ClearEmptiesOneSlotOnly) {
  struct Row {
    const char* label;
    int16_t index;
    int cleared;  // slot expected cleared, -1 for none
  };
  const Row rows[] = {{"slot 1", 1, 1}, {"negative", -1, -1}, {"at count", 2, -1}, {"far beyond", 300, -1}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    CoreBusx bus(2);
    for (int16_t i = 0; i < 2; ++i) bus.write(i, CoreBusx::kBoth, kA, kB, 3, 0, 1.0, 0);
    bus.clear(row.index);
    for (int16_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const CoreBusx::Slot& s = bus.slot(i);
      const bool cleared = i == row.cleared;
      EXPECT_EQ(s.written, cleared ? 0 : 1);
      EXPECT_EQ(s.active, cleared ? 0 : 1);
      ASSERT_TRUE(s.buf.valid());
      EXPECT_EQ(s.buf->chanl(1)[2], cleared ? 0.0 : -3.0);
      EXPECT_EQ(s.lock.count(), 1);  // the lock is free again
    }
  }
}

// The ready flag follows the channel writes: one channel is not enough, both
// make it ready, a write that grows the buffer starts the count over, a
// both-channels write is ready at once, and a clear starts over as well.
TEST(CoreBusx, ReadyOnlyWhenBothChannelsWritten) {
  CoreBusx bus(CoreBusx::kSlots);
  CoreBusx::Slot& s = bus.slot(3);
  bus.write(3, 0, kA, nullptr, 2, 0, 1.0, 0);
  EXPECT_EQ(s.ready, 0);
  bus.write(3, 1, kB, nullptr, 2, 0, 1.0, 0);
  EXPECT_EQ(s.ready, 1);
  bus.write(3, 0, kA, nullptr, 2, 0, 1.0, 0);  // same size: both flags still set
  EXPECT_EQ(s.ready, 1);
  bus.write(3, 1, kB, nullptr, 4, 0, 1.0, 0);  // grows the buffer
  EXPECT_EQ(s.ready, 0);
  EXPECT_EQ(s.buf->samples(), 4);
  bus.write(3, 0, kA, nullptr, 4, 0, 1.0, 0);
  EXPECT_EQ(s.ready, 1);
  bus.clear(3);
  bus.write(3, 0, kA, nullptr, 4, 0, 1.0, 0);
  EXPECT_EQ(s.ready, 0);
  bus.write(3, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
  EXPECT_EQ(s.ready, 1);
  EXPECT_EQ(s.frames, 4);
}

// Gains scale the copied samples (0 and 1 copy unscaled), the rest of a
// longer buffer is zeroed, and sign following inverts the block only for a
// negative reference sample at 0 < k < n under a positive gain.
TEST(CoreBusx, WriteGainAndSignFollowing) {
  struct Row {
    const char* label;
    int32_t n, k;
    double g;
    uint8_t f;
    std::vector<double> ch0;  // channel 0 after a write into a 4-sample buffer
  };
  const double p[4] = {0.5, -1.0, 2.0, -4.0};
  const Row rows[] = {
      {"gain 2", 4, 0, 2.0, 0, {1.0, -2.0, 4.0, -8.0}},
      {"gain 0 copies", 4, 0, 0.0, 0, {0.5, -1.0, 2.0, -4.0}},
      {"short block zero-fills", 2, 0, 1.0, 0, {0.5, -1.0, 0.0, 0.0}},
      {"follow negative ref", 4, 1, 0.5, 1, {-0.25, 0.5, -1.0, 2.0}},
      {"follow positive ref", 4, 2, 0.5, 1, {0.25, -0.5, 1.0, -2.0}},
      {"follow off", 4, 1, 0.5, 0, {0.25, -0.5, 1.0, -2.0}},
      {"follow negative gain", 4, 1, -1.0, 1, {-0.5, 1.0, -2.0, 4.0}},
      {"follow k 0", 4, 0, 1.0, 1, {0.5, -1.0, 2.0, -4.0}},
      {"follow k at n", 2, 2, 1.0, 1, {0.5, -1.0, 0.0, 0.0}},  // p[2] lies outside the block
      {"follow k beyond", 2, 1000000, 1.0, 1, {0.5, -1.0, 0.0, 0.0}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreBusx bus(1);
    bus.write(0, CoreBusx::kBoth, kA, kA, 4, 0, 1.0, 0);
    bus.write(0, CoreBusx::kBoth, p, p, r.n, r.k, r.g, r.f);
    EXPECT_EQ(chanBusx(bus, 0, 0), r.ch0);
    EXPECT_EQ(chanBusx(bus, 0, 1), r.ch0);
    EXPECT_EQ(bus.slot(0).refpos, r.k);
  }
}

// Invalid calls change nothing: slots outside the table (negative too),
// no frames, channel codes other than 0, 1 or both, missing sources.
TEST(CoreBusx, InvalidWritesChangeNothing) {
  struct Row {
    const char* label;
    int16_t s, c;
    const double *p, *q;
    int32_t n;
  };
  const Row rows[] = {{"slot at count", 32, 0, kA, kA, 4},   {"slot negative", -1, 0, kA, kA, 4},
                      {"no frames", 0, 0, kA, kA, 0},        {"negative frames", 0, 0, kA, kA, -3},
                      {"channel 2", 0, 2, kA, kA, 4},        {"channel 32767", 0, 0x7fff, kA, kA, 4},
                      {"no source", 0, 0, nullptr, kA, 4},   {"both without second", 0, CoreBusx::kBoth, kA, nullptr, 4}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreBusx bus(CoreBusx::kSlots);
    bus.write(r.s, r.c, r.p, r.q, r.n, 0, 1.0, 0);
    for (int16_t i = 0; i < bus.count(); ++i) {
      EXPECT_EQ(bus.slot(i).ready, 0);
      EXPECT_FALSE(bus.slot(i).buf.valid());
    }
  }
}

// read_ places the slot's samples at the read offset, zeroes the head and
// the tail of the destination and never writes past the destination nor
// reads past the buffer.
TEST(CoreBusx, ReadOffsetsAndBounds) {
  struct Row {
    const char* label;
    int32_t offset, n, m;
    std::vector<double> want;  // the destination of 8 samples, pre-filled with 9
  };
  const Row rows[] = {
      {"plain", 0, 4, 4, {1, 2, 3, 4, 9, 9, 9, 9}},
      {"tail zeroed", 0, 4, 6, {1, 2, 3, 4, 0, 0, 9, 9}},
      {"n below buffer", 0, 2, 5, {1, 2, 0, 0, 0, 9, 9, 9}},
      {"positive offset", 2, 4, 6, {0, 0, 1, 2, 0, 0, 9, 9}},
      {"negative offset", -1, 4, 6, {2, 3, 4, 0, 0, 0, 9, 9}},
      {"far negative offset", -100, 4, 3, {0, 0, 0, 9, 9, 9, 9, 9}},
      {"n above m", 0, 8, 3, {1, 2, 3, 9, 9, 9, 9, 9}},
      {"offset beyond m", 5, 8, 3, {0, 0, 0, 9, 9, 9, 9, 9}},
      {"n above buffer", 0, 8, 8, {1, 2, 3, 4, 0, 0, 0, 0}},
      {"m zero", 0, 4, 0, {9, 9, 9, 9, 9, 9, 9, 9}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    CoreBusx bus(2);
    bus.write(1, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
    std::vector<double> d(8, 9.0);
    ASSERT_TRUE(bus.read_(1, 0, r.offset, r.n, r.m, d.data()));
    EXPECT_EQ(d, r.want);
  }
  // The slot's own read offset is 0 after every write.
  CoreBusx bus(2);
  bus.write(0, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
  bus.slot(0).roff = 3;
  bus.write(0, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
  std::vector<double> d(4, 9.0);
  ASSERT_TRUE(bus.read_(0, 1, 4, 4, d.data()));
  EXPECT_EQ(d, std::vector<double>(kB, kB + 4));
  bus.slot(0).woff = 1;
  ASSERT_TRUE(bus.read_(0, 1, 4, 4, d.data()));
  EXPECT_EQ(d, (std::vector<double>{0.0, -1.0, -2.0, -3.0}));
}

// Reads that find nothing return false and leave the destination untouched.
TEST(CoreBusx, ReadWithoutSamplesIsFalse) {
  CoreBusx bus(2);
  bus.write(0, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
  struct Row {
    const char* label;
    int32_t s, c;
  } rows[] = {{"no buffer", 1, 0}, {"slot negative", -1, 0}, {"slot at count", 2, 0},
              {"channel 2", 0, 2}, {"channel negative", 0, -1}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    std::vector<double> d(4, 9.0);
    EXPECT_FALSE(bus.read_(r.s, r.c, 0, 4, 4, d.data()));
    EXPECT_FALSE(bus.read_(r.s, r.c, 4, 4, d.data()));
    EXPECT_EQ(d, std::vector<double>(4, 9.0));
  }
}

// A write on the audio path that meets its slot's lock held (by another
// instance's block, a reader) makes one attempt, never waits and leaves the
// slot's last block as it is; the write is counted, and the next one with the
// lock free goes through.
TEST(CoreBusx, WriteToAHeldSlotKeepsTheLastBlock) {
  CoreBusx bus(2);
  bus.write(1, CoreBusx::kBoth, kA, kB, 4, 0, 1.0, 0);
  CoreSema& lock = bus.slot(1).lock;
  ASSERT_TRUE(lock.tryac());  // not recursive: the write's attempt fails
  EXPECT_NO_ALLOC(bus.write(1, CoreBusx::kBoth, kB, kA, 4, 0, 1.0, 0));
  EXPECT_EQ(lock.misses(), 1);
  EXPECT_EQ(lock.polls(), 0);
  EXPECT_EQ(bus.skipped(), 1);
  EXPECT_EQ(chanBusx(bus, 1, 0), std::vector<double>(kA, kA + 4));
  lock.relse();
  bus.write(1, CoreBusx::kBoth, kB, kA, 4, 0, 1.0, 0);
  EXPECT_EQ(bus.skipped(), 1);
  EXPECT_EQ(chanBusx(bus, 1, 0), std::vector<double>(kB, kB + 4));
}

// reserve makes a slot's buffer at load time (a grown buffer starts over,
// as one a write grows) and keeps one already large enough, so the writes
// that follow allocate nothing; a slot outside the table or no frames do
// nothing.
TEST(CoreBusx, ReserveLeavesTheWritesNothingToAllocate) {
  CoreBusx bus(2);
  bus.reserve(0, 8);
  ASSERT_TRUE(bus.slot(0).buf.valid());
  EXPECT_EQ(bus.slot(0).buf->samples(), 8);
  EXPECT_EQ(bus.slot(0).buf->channels(), 2);
  EXPECT_EQ(bus.slot(0).ready, 0);
  const CoreAbuf* made = bus.slot(0).buf.get();
  EXPECT_NO_ALLOC(bus.write(0, 0, kA, nullptr, 4, 0, 1.0, 0));
  EXPECT_NO_ALLOC(bus.write(0, 1, kB, nullptr, 4, 0, 1.0, 0));
  EXPECT_EQ(bus.slot(0).buf.get(), made);
  EXPECT_EQ(bus.slot(0).ready, 1);  // both channels written into the reserved buffer
  bus.reserve(0, 4);
  EXPECT_EQ(bus.slot(0).buf.get(), made);
  EXPECT_EQ(bus.slot(0).ready, 1);
  bus.reserve(0, 16);
  EXPECT_EQ(bus.slot(0).buf->samples(), 16);
  EXPECT_EQ(bus.slot(0).ready, 0);
  EXPECT_EQ(bus.slot(0).chan0, 0);
  for (const auto& [s, n] : {std::pair<int16_t, int32_t>{2, 8}, {-1, 8}, {1, 0}}) {
    bus.reserve(s, n);
    EXPECT_FALSE(bus.slot(1).buf.valid());
  }
}

}  // namespace
