#include "engine/dsp/CoreBusx.h"

#include <gtest/gtest.h>

namespace {

// clear empties one slot (flags and every channel of both its buffers) and
// leaves the others; indices outside the table, negative ones included, do
// nothing.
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
    for (int16_t i = 0; i < 2; ++i) {
      bus.write(i, {{1.0, 2.0}, {3.0, 4.0}}, 5);
      CoreBusx::Slot& s = bus.slot(i);
      s.buf = CoreHndl<CoreAbuf>(new CoreAbuf(bus.pool(), 3, 2));
      s.buf->chanl(1)[2] = 7.0;
      s.written = 1;
    }
    bus.clear(row.index);
    for (int16_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const CoreBusx::Slot& s = bus.slot(i);
      const bool cleared = i == row.cleared;
      EXPECT_EQ(s.written, cleared ? 0 : 1);
      EXPECT_EQ(s.active, cleared ? 0 : 1);
      EXPECT_EQ(s.buf->chanl(1)[2], cleared ? 0.0 : 7.0);
      EXPECT_EQ(s.chans[1][1], cleared ? 0.0 : 4.0);
      EXPECT_EQ(s.lock.count(), 1);  // the lock is free again
    }
  }
}

}  // namespace
