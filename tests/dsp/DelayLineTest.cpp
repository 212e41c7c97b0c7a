#include "engine/dsp/CoreDlyl.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "engine/dsp/CoreDlyb.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/dsp/CoreDlyx.h"
#include "engine/dsp/CoreVfif.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {

CoreHndl<CorePool> poolDelayLine() { return CoreHndl<CorePool>(new CorePool); }

// Crossfade tables of f points: new weights falling from 1 to 0 by the
// countdown, old weights their complement (a countdown of f - 1, the first
// read after a change, is all old signal).
struct Tables {
  std::vector<double> oldw, neww;
  explicit Tables(int f) : oldw(f), neww(f) {
    for (int i = 0; i < f; ++i) {
      neww[i] = f > 1 ? 1.0 - static_cast<double>(i) / (f - 1) : 1.0;
      oldw[i] = 1.0 - neww[i];
    }
  }
};

// Reference model of a crossfading line built on the whole input history
// instead of a ring: after a change the old delay's continuation (samples
// still in the line, or what a running crossfade would still give) is mixed
// with the new delay's samples over f - 1 reads.
class Model {
 public:
  Model(int maxdelay, int fade, const Tables& t) : len_(maxdelay + 1), f_(fade), t_(t) {}
  double tick(double x) {
    X.push_back(x);
    const long T = static_cast<long>(X.size()) - 1;
    double y = at(T - d_);
    if (!pend_.empty()) {
      const int c = f_ - 1 - step_;
      y = pend_.front() * t_.oldw[c] + at(T - d_) * t_.neww[c];
      pend_.pop_front();
      ++step_;
    }
    return y;
  }
  void setdl(int d) {
    if (d >= len_) return;
    if (d < 0) d = 0;
    if (d == d_) return;  // same read position: nothing to crossfade
    if (f_ != 0) {
      const long T0 = static_cast<long>(X.size());  // next tick
      std::deque<double> next;
      for (int n = 0; n < f_ - 1; ++n) {
        double v = 0.0;
        if (n < d_) {
          v = at(T0 + n - d_);
          if (n < static_cast<int>(pend_.size())) {
            const int c = f_ - 1 - (step_ + n);
            v = pend_[n] * t_.oldw[c] + v * t_.neww[c];
          }
        }
        next.push_back(v);
      }
      pend_ = next;
      step_ = 0;
    }
    d_ = d;
  }
  std::vector<double> X;

 private:
  double at(long i) const { return i >= 0 ? X[i] : 0.0; }
  int len_, f_;
  const Tables& t_;
  int d_ = 0;
  std::deque<double> pend_;
  int step_ = 0;
};

}  // namespace

// The line's table: each row is a sequence of (ticks, then new delay).
TEST(DelayLine, PlainDelaysAndIgnoredChanges) {
  auto p = poolDelayLine();
  CoreDlyl line(p, 3, 0, nullptr, nullptr);
  // Delay 0 returns the sample just written.
  EXPECT_EQ(line.tick_(1.0), 1.0);
  line.setdl(3);
  std::vector<double> out;
  for (int i = 2; i <= 8; ++i) out.push_back(line.tick_(i));
  EXPECT_EQ(out, (std::vector<double>{0, 0, 1, 2, 3, 4, 5}));  // three ticks late
  line.setdl(4);  // at the length: ignored
  EXPECT_EQ(line.tick_(9.0), 6.0);
  line.setdl(-5);  // counts as 0
  EXPECT_EQ(line.tick_(10.0), 10.0);
  // Without a fade the read position simply jumps, no mixing.
  line.setdl(2);
  EXPECT_EQ(line.tick_(11.0), 9.0);
  EXPECT_EQ(line.tick_(12.0), 10.0);
}

TEST(DelayLine, ReadReportsMeetingTheWriter) {
  auto p = poolDelayLine();
  CoreDlyl line(p, 3, 0, nullptr, nullptr);
  line.setdl(2);
  line.write(1.0);
  // After a write the reader is delay + 1 slots behind; the third read meets
  // the writer.
  double y;
  EXPECT_FALSE(line.read_(y));
  EXPECT_FALSE(line.read_(y));
  EXPECT_TRUE(line.read_(y));
}

// A change when the old read position is only two samples behind the writer:
// two history entries carry the old signal, the rest are zero.
TEST(DelayLine, ShortHistoryIsZeroFilled) {
  auto p = poolDelayLine();
  const int f = 5;
  Tables t(f);
  CoreDlyl line(p, 10, f, t.oldw.data(), t.neww.data());
  line.setdl(2);
  for (int i = 1; i <= 6; ++i) line.tick_(i);  // old delay 2 would give 5, 6, then 7, 8
  line.setdl(6);
  std::vector<double> got;
  for (int i = 7; i <= 11; ++i) got.push_back(line.tick_(i));
  // new delay 6 gives 1, 2, 3, 4, 5 for inputs 7..11; countdown 4, 3, 2, 1
  // mixes old continuation 5, 6, 0, 0.
  const double want[5] = {5 * t.oldw[4] + 1 * t.neww[4], 6 * t.oldw[3] + 2 * t.neww[3],
                          0 * t.oldw[2] + 3 * t.neww[2], 0 * t.oldw[1] + 4 * t.neww[1], 5};
  for (int i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(got[i], want[i]) << i;
}

// Random delay changes, many of them during a running crossfade, against the
// reference model: a second change continues from the crossfaded signal.
TEST(DelayLine, MatchesModelIncludingChangesMidCrossfade) {
  for (int f : {0, 1, 2, 7, 16}) {
    auto p = poolDelayLine();
    Tables t(std::max(f, 1));
    CoreDlyl line(p, 40, f, t.oldw.data(), t.neww.data());
    Model model(40, f, t);
    std::mt19937 rng(f + 1);
    for (int n = 0; n < 3000; ++n) {
      if (rng() % 9 == 0) {
        const int d = static_cast<int>(rng() % 46) - 3;  // some negative, some too long
        line.setdl(d);
        model.setdl(d);
      }
      const double x = static_cast<double>(rng() % 1000) - 500.0;
      ASSERT_DOUBLE_EQ(line.tick_(x), model.tick(x)) << "fade " << f << " tick " << n;
    }
  }
}

// The explicit case of a change during a change: the second history holds
// what the first crossfade would have produced.
TEST(DelayLine, SecondChangeContinuesFromCrossfadedSignal) {
  auto p = poolDelayLine();
  const int f = 4;
  Tables t(f);
  CoreDlyl line(p, 20, f, t.oldw.data(), t.neww.data());
  line.setdl(8);
  for (int i = 1; i <= 20; ++i) line.tick_(i);  // delay 8 gives 13 next
  line.setdl(2);                                 // new gives 19 next
  const double first = line.tick_(21);           // c = 3: all old
  EXPECT_DOUBLE_EQ(first, 13.0);
  line.setdl(5);  // continuation: crossfade values at c = 2, 1, then raw old
  const double c2 = 14 * t.oldw[2] + 20 * t.neww[2];
  const double c1 = 15 * t.oldw[1] + 21 * t.neww[1];
  EXPECT_DOUBLE_EQ(line.tick_(22), c2);  // c = 3: all old continuation
  EXPECT_DOUBLE_EQ(line.tick_(23), c1 * t.oldw[2] + 18 * t.neww[2]);
  // The raw old delay would have given 15 here: the crossfaded value differs.
  EXPECT_NE(c1, 15.0);
}

TEST(DelaySet, GrowsEmptyAndKeepsLinesWhenShrinking) {
  auto p = poolDelayLine();
  CoreDlym set(p, 2);
  EXPECT_EQ(set.largest(), -1);
  set.setdl(10);
  int n = 0;
  for (; n < 30; ++n) set.tick_(0, n + 1.0);
  set.setdl(20);  // rebuilt: 20 zeros before the signal reappears
  EXPECT_EQ(set.largest(), 20);
  for (int k = 0; k < 20; ++k) EXPECT_EQ(set.tick_(0, 100.0 + k), 0.0) << k;
  EXPECT_EQ(set.tick_(0, 120.0), 100.0);
  set.setdl(10);  // kept: the content is still there
  EXPECT_EQ(set.largest(), 20);
  EXPECT_EQ(set.tick_(0, 121.0), 111.0);
  // Both channels and the stereo and single-precision ticks.
  double l = 5.0, r = 6.0;
  set.tickst(l, r);
  EXPECT_EQ(l, 112.0);
  EXPECT_EQ(r, 0.0);  // channel 1 has only seen this sample
  EXPECT_EQ(set.tickf(1, 7.0f), 0.0f);
  set.clear();
  EXPECT_EQ(set.tick_(0, 1.0), 0.0);
}

// A negative delay counts as 0 and still builds the lines, so the first tick
// after it is safe and returns the input itself.
TEST(DelaySet, NegativeDelayBuildsLines) {
  auto p = poolDelayLine();
  CoreDlym set(p, 2);
  set.setdl(-4);
  EXPECT_EQ(set.delay(), 0);
  EXPECT_EQ(set.largest(), 0);
  EXPECT_EQ(set.tick_(0, 3.5), 3.5);
  EXPECT_EQ(set.tick_(1, -2.0), -2.0);
}

TEST(SwapPair, WeightsAfterARequest) {
  struct Case {
    int swapfade;
    std::vector<double> weights;
  };
  const Case cases[] = {{1, {1, 1, 1}}, {2, {0.5, 1, 1}}, {4, {0.25, 0.5, 0.75, 1, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "swapfade " << c.swapfade);
    auto p = poolDelayLine();
    CoreDlyx pair(p, 16, c.swapfade, 0, nullptr, nullptr);
    double x = 0;
    for (int i = 0; i < 20; ++i) {
      x = i;
      pair.procs(x);
    }
    EXPECT_EQ(x, 19.0);  // delay 0 until asked
    pair.request = 3;
    for (size_t k = 0; k < c.weights.size(); ++k) {
      x = 20.0 + k;
      pair.procs(x);
      const double w = c.weights[k];
      EXPECT_DOUBLE_EQ(pair.weight(), w) << c.swapfade << " " << k;
      // new line (delay 3) weighted w, old line (delay 0) 1 - w
      EXPECT_DOUBLE_EQ(x, w * (17.0 + k) + (1 - w) * (20.0 + k));
    }
  }
}

TEST(SwapPair, RequestDuringSwapWaits) {
  auto p = poolDelayLine();
  CoreDlyx pair(p, 16, 4, 0, nullptr, nullptr);
  double x = 1.0;
  pair.request = 5;
  pair.procs(x);
  pair.request = 9;
  for (int i = 0; i < 3; ++i) {
    pair.procs(x);
    EXPECT_EQ(pair.current(), 5);
  }
  pair.procs(x);
  EXPECT_EQ(pair.current(), 9);
}

TEST(BlockDelay, PointersComeBackDTicksLater) {
  auto p = poolDelayLine();
  CoreDlyb bd(p);
  int blocks[8];
  bd.setdl(2);
  std::vector<void*> got;
  for (int i = 0; i < 8; ++i) {
    void* l = &blocks[i];
    void* r = &blocks[i];
    bd.tick2(l, r);
    EXPECT_EQ(l, r);
    got.push_back(l);
  }
  EXPECT_EQ(got[0], nullptr);
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(got[2], nullptr);
  for (int i = 3; i < 8; ++i) EXPECT_EQ(got[i], &blocks[i - 2]) << i;
  // Delay 0: the first tick's pointer is lost, then each comes straight back.
  bd.setdl(0);
  void* l = &blocks[0];
  void* r = nullptr;
  bd.tick2(l, r);
  EXPECT_EQ(l, nullptr);
  l = &blocks[1];
  bd.tick2(l, r);
  EXPECT_EQ(l, &blocks[1]);
}

TEST(ValueQueue, DropsOldestAndDrainsInBatches) {
  auto p = poolDelayLine();
  CoreVfif q;
  q.setup(CoreStrg("meter"), p, 3, false);
  EXPECT_EQ(q.drain(0), 0);
  for (double v : {1.0, 2.0, 3.0, 4.0, 5.0}) q.push_(v);
  ASSERT_EQ(q.drain(2), 2);
  EXPECT_EQ(q.next(), 3.0);
  EXPECT_EQ(q.next(), 4.0);
  ASSERT_EQ(q.drain(0), 1);
  EXPECT_EQ(q.next(), 5.0);
  EXPECT_EQ(q.drain(-1), 0);
  q.push_(6.0);
  q.lock().acqre();
  EXPECT_EQ(q.oldest(), 6.0);
  EXPECT_EQ(q.size(), 1);
  q.lock().relse();
}

TEST(ValueQueue, StartFull) {
  auto p = poolDelayLine();
  CoreVfif q;
  q.setup(CoreStrg("scope"), p, 4, true);
  ASSERT_EQ(q.drain(0), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(q.next(), 0.0);
  // Pushing into a full ring drops the oldest zero.
  CoreVfif r;
  r.setup(CoreStrg("scope"), p, 4, true);
  r.push_(7.0);
  ASSERT_EQ(r.drain(0), 4);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(r.next(), 0.0);
  EXPECT_EQ(r.next(), 7.0);
}
