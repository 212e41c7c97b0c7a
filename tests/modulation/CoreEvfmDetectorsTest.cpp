// Detector kinds 38 to 45, 47 and 58: the follower hands its float blocks
// to the detector object and reads it at the tick, as a detector of the
// same class fed directly in blocks of its grain reads.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/dsp/CoreEf11.h"
#include "engine/dsp/CoreEvf1.h"
#include "engine/dsp/CoreEvf2.h"
#include "engine/dsp/CoreEvf3.h"
#include "engine/dsp/CoreEvf4.h"
#include "engine/dsp/CoreEvf5.h"
#include "engine/dsp/CoreEvf6.h"
#include "engine/dsp/CoreEvf7.h"
#include "engine/dsp/CoreEvf8.h"
#include "engine/dsp/CoreEvf9.h"
#include "tests/modulation/EvfmRig.h"
#include "tests/support/Signals.h"

namespace {

std::unique_ptr<CoreEvfb> direct(int kind) {
  switch (kind) {
    case 38: return std::make_unique<CoreEvf1>();
    case 39: return std::make_unique<CoreEvf2>();
    case 40: return std::make_unique<CoreEvf3>();
    case 41: return std::make_unique<CoreEvf4>();
    case 42: return std::make_unique<CoreEvf5>();
    case 43: return std::make_unique<CoreEvf6>();
    case 44: return std::make_unique<CoreEvf7>();
    case 45: return std::make_unique<CoreEvf8>(false);
    default: return std::make_unique<CoreEvf9>();
  }
}

}  // namespace

// Ticks fall at counts that are not multiples of the grain, so samples stay
// pending across ticks; every reading matches the direct detector's.
TEST(CoreEvfmDetectors, ReadingsMatchDirectDetector) {
  std::vector<double> x = testsig::sine(9000, 997.0, 48000.0, 0.6);
  for (size_t i = 3000; i < 6000; ++i) x[i] *= 0.1;  // a quieter stretch
  for (int16_t kind : {38, 39, 40, 41, 42, 43, 44, 45, 47}) {
    EvfmRig rig(1, false);
    rig.f->setup(EvfmRig::args(kind, 10, 100));
    auto d = direct(kind);
    int32_t block = 0, grain = 0;
    d->blkrq(block, grain);
    d->init_(48000.0f, block < 17 ? 16 : block);
    std::vector<float> buf;
    size_t fed = 0;  // samples handed to the direct detector
    for (size_t i = 0; i < x.size(); ++i) {
      rig.f->push_(x[i], 0, 0);
      if (i % 333 == 332) {
        rig.f->run(false);
        // the direct detector gets every whole grain pushed so far
        const size_t upto = (i + 1) / grain * grain;
        buf.assign(x.begin() + static_cast<long>(fed), x.begin() + static_cast<long>(upto));
        std::vector<float> fb(buf.begin(), buf.end());
        for (size_t k = 0; k < fb.size(); k += static_cast<size_t>(grain))
          d->procs(fb.data() + k, grain);
        fed = upto;
        EXPECT_EQ(rig.f->pending(), static_cast<int32_t>((i + 1) - upto)) << "kind " << kind;
        EXPECT_NEAR(rig.f->reading(), d->read_(), 1e-6) << "kind " << kind << " at " << i;
      }
    }
  }
}

// Kind 58 measures the correlation of the two output channels: the reading
// is (correlation + 1)/2.
TEST(CoreEvfmDetectors, CorrelationOfOutputPair) {
  struct Row {
    const char* label;
    double right;  // factor of the right channel
    double want;
  };
  const Row rows[] = {{"same", 1.0, 1.0}, {"opposite", -1.0, 0.0}, {"half", 0.5, 1.0}};
  for (const Row& row : rows) {
    EvfmRig rig(1, false);
    rig.f->setup(EvfmRig::args(58, 10, 100));
    CoreEf11 d;
    d.init_(48000.0f, 16);
    const auto x = testsig::sine(48000, 300.0, 48000.0, 0.5);
    std::vector<float> l, r;
    for (double v : x) {
      rig.f->feed_(0, 0, v, v * row.right);
      l.push_back(static_cast<float>(v));
      r.push_back(static_cast<float>(v * row.right));
    }
    d.prcs2(l.data(), r.data(), static_cast<int32_t>(l.size()));
    rig.f->run(false);
    EXPECT_NEAR(rig.f->reading(), (d.read_() + 1.0) / 2.0, 1e-6) << row.label;
    EXPECT_NEAR(rig.f->reading(), row.want, 0.02) << row.label;
  }
}
