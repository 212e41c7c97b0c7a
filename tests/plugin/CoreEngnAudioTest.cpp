// One real instance behind the engine object: the engine's block entry runs
// it through the processing host and gives, bit for bit, what the instance's
// own block entry gives for the same program and signal.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/plugin/CoreEngn.h"
#include "engine/remote/CorePrct.h"
#include "tests/core/AudioRig.h"
#include "tests/plugin/GainReady.h"

namespace {

// Blocks: the whole signal's float or double channel arrays.
template <class T>
struct Blocks {
  std::vector<std::vector<T>> in, out;
  explicit Blocks(const std::vector<double>& x) : in(4, std::vector<T>(x.size())), out(2, std::vector<T>(x.size(), T(0.25))) {
    for (std::size_t i = 0; i < x.size(); ++i) {
      in[0][i] = static_cast<T>(x[i]);
      in[1][i] = static_cast<T>(-0.5 * x[i]);
    }
  }
};

template <class T>
void compare(const char* label) {
  SCOPED_TRACE(label);
  const bool dbl = sizeof(T) == 8;
  AudioRig ref;
  ref.open("");
  gainReady(*ref.p);
  AudioRig behind;
  auto inst = std::make_shared<CorePrct>(behind.init(1, behind.master("<FORCEOFFSET>00</FORCEOFFSET>")), behind.make());
  gainReady(*inst);
  EngInit init;
  init.make = [inst](int32_t) { return std::shared_ptr<InstanceApi>(inst); };
  CoreEngn eng(std::move(init));

  const std::vector<double> x = noise(4000, 7);
  Blocks<T> a(x), b(x);
  const int32_t sizes[] = {64, 100, 256, 17};
  std::size_t at = 0;
  for (std::size_t k = 0; at < x.size(); ++k) {
    const int32_t n = std::min<int32_t>(sizes[k % 4], static_cast<int32_t>(x.size() - at));
    void* ia[4] = {a.in[0].data() + at, a.in[1].data() + at, a.in[2].data() + at, a.in[3].data() + at};
    void* oa[2] = {a.out[0].data() + at, a.out[1].data() + at};
    void* ib[4] = {b.in[0].data() + at, b.in[1].data() + at, b.in[2].data() + at, b.in[3].data() + at};
    void* ob[2] = {b.out[0].data() + at, b.out[1].data() + at};
    ref.p->prcss(BlockCtx{.in = ia, .out = oa, .frames = n, .format = dbl ? SampleFormat::f64 : SampleFormat::f32});
    eng.prcss(BlockCtx{
        .in = ib, .out = ob, .frames = n, .format = dbl ? SampleFormat::f64 : SampleFormat::f32, .hostChannels = 2});
    at += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(eng.empties(), 0);
  for (int c = 0; c < 2; ++c) {
    int diffs = 0;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (a.out[static_cast<std::size_t>(c)][i] != b.out[static_cast<std::size_t>(c)][i]) ++diffs;
    EXPECT_EQ(diffs, 0) << "channel " << c;
  }
  // Not trivially equal: the program changed the signal.
  EXPECT_NE(a.out[0][3000], static_cast<T>(x[3000]));
}

}  // namespace

TEST(CoreEngnAudio, RealInstanceBehindTheEngineIsBitExact) {
  compare<double>("double");
  compare<float>("float");
}
