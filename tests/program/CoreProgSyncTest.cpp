// CoreProg::syncpt: one table over the analysis rules, their fallbacks and
// the displacement.
#include <gtest/gtest.h>

#include <vector>

#include "tests/program/ProgRig.h"
#include "tests/support/Signals.h"

namespace {

// The rows use designated initialisers, which C++ requires in the order the fields are declared
// here, so a new field must be placed where existing rows stay in sequence. A row names just the
// inputs its rule needs and the rest keep their defaults. `want` has no default of its own: a row
// that forgets it silently expects 0.
struct SyncCase {
  const char* label;
  std::vector<double> l;
  std::vector<double> r = {};  // empty: the left buffer stands for both (mono)
  int32_t want;
  double balance = 0.0;
  uint8_t hrtf = 0, train = 0;
  double trainthr = 0.0;
  uint8_t jitter = 0;
  int32_t index = 0, first = 0;
  uint8_t positive = 0, firstpeak = 0;
  double fpthr = 0.0;
  int32_t disp = 0;
  uint8_t raw = 0, silver = 0;
  double silverthr = 0.0;
  int32_t silverwin = 0;
  int32_t count = -1;  // -1: the vector's length
};

// Copies the samples into a buffer taken from the pool, so the bytes count in the pool's total for
// as long as the handle lives.
CoreHndl<CorePbuf> pbuf(const CoreHndl<CorePool>& pool, const std::vector<double>& v) {
  CoreHndl<CorePbuf> b(new CorePbuf());
  b->allcz(pool, static_cast<int32_t>(v.size()), CoreStrg("t"));
  for (size_t i = 0; i < v.size(); ++i) b->dbl()[i] = v[i];
  return b;
}

TEST(CoreProgSync, RulesFallbacksAndDisplacement) {
  // With threshold 0.1, sample 1 (0.05) stays below and sample 2 (0.2) passes, the climb ends at
  // 0.3, and index 3 is the answer although 0.9 comes later. With 0.95 no sample passes, so the
  // scan runs on and ends at the higher peak, index 6.
  const std::vector<double> fp = {0, 0.05, 0.2, 0.3, 0.25, -0.1, 0.9};
  // Half the top value 1.0 is 0.5, and the first sample above it is 0.6 at index 2. With threshold
  // 0 the maximum rule gives index 3 instead. The later-vector row takes 2 from `first` and adds
  // displacement 1, giving 3.
  const std::vector<double> tr = {0.1, 0.3, 0.6, 1.0};
  // Peaks placed near both ends to show the clamping: 4 - 10 = -6 is raised to 0, and for the late
  // signal 17 + 10 = 27 is cut to the last index, 19.
  const std::vector<double> early = testsig::spikes(20, {{4, 1.0}});
  const std::vector<double> late = testsig::spikes(20, {{17, 1.0}});
  // In the first-lobe row the left channel passes 0.5 at index 3, tops out at 4 and ends its lobe
  // at the negative sample 5, so the 1.0 at index 9 is not considered; the right channel gives 6
  // and the smaller index, 4, wins. The jitter row weights peaks 2 and 7 equally: 4.5, truncated
  // to 4.
  const SyncCase cases[] = {
      {.label = "negative impulse, no positive vector: inverted maximum",
       .l = testsig::spikes(64, {{40, -0.5}}),
       .want = 40},
      {.label = "negative impulse, positive flag: absolute fallback",
       .l = testsig::spikes(64, {{40, -0.5}}),
       .want = 40,
       .positive = 1},
      {.label = "positive flag, later vector without positive value copies the first",
       .l = testsig::spikes(64, {{40, -0.5}}),
       .want = 7,
       .index = 1,
       .first = 7,
       .positive = 1},
      {.label = "all zeros: nothing found", .l = testsig::spikes(16, {}), .want = -1},
      {.label = "first peak stops after the threshold was passed", .l = fp, .want = 3, .firstpeak = 1, .fpthr = 0.1},
      {.label = "first peak never passes 0.95: the later peak", .l = fp, .want = 6, .firstpeak = 1, .fpthr = 0.95},
      {.label = "first peak without positive samples falls back to the maximum rule",
       .l = testsig::spikes(8, {{5, -0.4}}),
       .want = 5,
       .firstpeak = 1,
       .fpthr = 0.1},
      {.label = "silver: later vector is 0",
       .l = testsig::spikes(16, {{9, 1.0}}),
       .want = 0,
       .index = 1,
       .silver = 1,
       .silverthr = 0.5,
       .silverwin = 16},
      {.label = "silver: first lobe, earlier channel wins",
       .l = testsig::spikes(16, {{3, 0.6}, {4, 0.8}, {5, -0.1}, {9, 1.0}}),
       .r = testsig::spikes(16, {{6, 0.7}}),
       .want = 4,
       .silver = 1,
       .silverthr = 0.5,
       .silverwin = 16},
      // A silent channel has no first lobe: its scan keeps its start value 0
      // and the minimum of the two takes it, whatever the other channel
      // holds. Kept as the rule reads: programs already aligned in silver
      // mode keep their kernels where they were.
      {.label = "silver: one silent channel gives 0",
       .l = testsig::spikes(16, {{5, 0.4}, {6, 0.9}, {7, -0.2}}),
       .r = testsig::spikes(16, {}),
       .want = 0,
       .silver = 1,
       .silverthr = 0.5,
       .silverwin = 16},
      {.label = "silver: one silent channel gives 0, left silent",
       .l = testsig::spikes(16, {}),
       .r = testsig::spikes(16, {{5, 0.4}, {6, 0.9}, {7, -0.2}}),
       .want = 0,
       .silver = 1,
       .silverthr = 0.5,
       .silverwin = 16},
      {.label = "silver: nothing in the window",
       .l = testsig::spikes(16, {{12, 1.0}}),
       .want = 0,
       .silver = 1,
       .silverthr = 0.5,
       .silverwin = 8},
      {.label = "raw mode is not searched", .l = testsig::spikes(16, {{9, 1.0}}), .want = 0, .raw = 1},
      {.label = "train: first value above half the top",
       .l = tr,
       .want = 2,
       .train = 1,
       .trainthr = 0.5,
       .positive = 1},
      {.label = "train: later vector copies the first plus its displacement",
       .l = tr,
       .want = 3,
       .train = 1,
       .trainthr = 0.5,
       .index = 1,
       .first = 2,
       .positive = 1,
       .disp = 1},
      {.label = "train threshold 0 on vector 0: maximum rule", .l = tr, .want = 3, .train = 1, .positive = 1},
      {.label = "balance 0: left alone",
       .l = testsig::spikes(10, {{3, 0.5}}),
       .r = testsig::spikes(10, {{7, 0.9}}),
       .want = 3,
       .positive = 1},
      {.label = "balance 1: right alone",
       .l = testsig::spikes(10, {{3, 0.5}}),
       .r = testsig::spikes(10, {{7, 0.9}}),
       .want = 7,
       .balance = 1.0,
       .positive = 1},
      {.label = "HRTF: the larger channel peak wins",
       .l = testsig::spikes(10, {{3, 0.5}}),
       .r = testsig::spikes(10, {{7, 0.9}}),
       .want = 7,
       .hrtf = 1,
       .positive = 1},
      {.label = "HRTF: a tie goes to the left channel",
       .l = testsig::spikes(10, {{3, 0.5}}),
       .r = testsig::spikes(10, {{7, 0.5}}),
       .want = 3,
       .hrtf = 1,
       .positive = 1},
      {.label = "HRTF: negative only, absolute scan",
       .l = testsig::spikes(10, {{2, -0.3}}),
       .r = testsig::spikes(10, {{6, -0.6}}),
       .want = 6,
       .hrtf = 1,
       .positive = 1},
      {.label = "jitter: balanced channel peaks, truncated",
       .l = testsig::spikes(10, {{2, 0.5}}),
       .r = testsig::spikes(10, {{7, 0.5}}),
       .want = 4,
       .balance = 0.5,
       .jitter = 1,
       .positive = 1},
      {.label = "earliest of a plateau", .l = testsig::spikes(10, {{4, 0.5}, {5, 0.5}}), .want = 4, .positive = 1},
      {.label = "displacement -10 on 4 gives 0", .l = early, .want = 0, .positive = 1, .disp = -10},
      {.label = "displacement +10 on count-3 gives count-1",
       .l = late,
       .want = 19,
       .positive = 1,
       .disp = 10,
       .count = 20},
      {.label = "count 0 reads nothing", .l = testsig::spikes(10, {{4, 0.5}}), .want = -1, .positive = 1, .count = 0},
  };
  // One program and one pool serve the whole table, so each row also runs after whatever the rows
  // before it left behind.
  ProgRig rig;
  CoreProg prog(rig.args());
  for (const SyncCase& c : cases) {
    const CoreHndl<CorePbuf> l = pbuf(rig.pool, c.l);
    // An empty `r` passes the same buffer twice, not a second copy. A silent right channel
    // therefore has to be written out as zeros, as `spikes(16, {})` does.
    const CoreHndl<CorePbuf> r = c.r.empty() ? l : pbuf(rig.pool, c.r);
    // Tested with `>= 0` because 0 is a real input: the last row asks for a count of 0 over ten
    // samples and expects -1.
    const int32_t count = c.count >= 0 ? c.count : static_cast<int32_t>(c.l.size());
    // Read after both input buffers exist, so that they are part of the starting level and a
    // difference afterwards can come just from the call itself.
    const int64_t before = rig.pool->allocated();
    EXPECT_EQ(prog.syncpt(rig.pool, l, r, count, c.balance, c.hrtf, c.train, c.trainthr, c.jitter, c.index, c.first,
                          c.positive, c.firstpeak, c.fpthr, c.disp, c.raw, c.silver, c.silverthr, c.silverwin),
              c.want)
        << c.label;
    EXPECT_EQ(rig.pool->allocated(), before) << c.label << ": temporary copies go back";
  }
}

}  // namespace
