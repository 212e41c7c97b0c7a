// The "autogain" processor's callbacks on a bare state block (its module
// instances are tested with the other instances).
#include "engine/processors/ProcAutogain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/blocks/CoreAgbl.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Signals.h"

namespace {

// The numbers differ by key except ATTACK and RELEASE, and DocumentListsReachTheBlock reads all
// four back from the block.
constexpr const char* kDoc =
    "<CONTENT><ATTACK>50</ATTACK><RELEASE>50</RELEASE><SMOOTH>20</SMOOTH><GAINOUT>-12</GAINOUT></CONTENT>";

// A module's state block as the instance hands it to the callbacks.
struct Module {
  // Has to stay the first member: consts, params and outs below are initialised from it, and
  // members are built in declaration order.
  CoreMstb s;
  double* consts = s.consts.at(0);
  double* params = s.params.at(0);
  double* outs = s.outs.at(0);
  CoreHndl<CoreMdef> def = ProcAutogain::def("autogain");
  // A negative value means nothing is prepared. init() overwrites it, and the destructor releases
  // only when it is 0 or more.
  int32_t latency = -1;

  // frames, factor, n, range dB, target loop, operating mode; RMS detection.
  Module(int32_t frames, int32_t factor, int32_t n, double range, bool target, int32_t mode) {
    consts[0] = frames;
    consts[1] = factor;
    consts[2] = n;
    consts[3] = range;
    consts[4] = target ? 1 : 0;
    consts[6] = mode;
    s.rate = 48000;
    s.pool = CoreHndl<CorePool>(new CorePool());
    // A factor of 0 or less still gets the kernel of factor 1.
    const auto k = testsig::ovsKernel(std::max(factor, 1));
    CoreVect<double>& w = *s.waves.at(0);
    w.resize(static_cast<uint32_t>(k.size()));
    std::copy(k.begin(), k.end(), w.at(0));
    CoreVect<uint8_t>& d = *s.docs.at(0);
    // One byte more than strlen, so that the copy below carries the terminating zero along with
    // the text.
    d.resize(static_cast<uint32_t>(std::strlen(kDoc)) + 1);
    std::memcpy(d.at(0), kDoc, std::strlen(kDoc) + 1);
    s.rview();
  }
  ~Module() {
    if (latency >= 0) def->release(&s, def.get());
  }
  // A successful init is followed by one update, so the block has taken its parameters before the
  // first process call. A failed init skips the update and leaves latency negative.
  int32_t init() {
    latency = def->init(&s);
    if (latency >= 0) def->update(&s, def.get(), 0.5, 1);
    return latency;
  }
  // Processes the work channels in calls of `frames`.
  void run(std::vector<std::vector<double>>& ch) {
    // The step must be positive, or the loop below would never end. A tail shorter than one step
    // stays unprocessed; 96000 samples at 16 frames make 6000 calls.
    const size_t step = static_cast<size_t>(s.frames);
    for (size_t at = 0; at + step <= ch[0].size(); at += step) {
      // Channels beyond ch.size() stay null, and ch may hold at most six.
      double* w[6] = {};
      for (size_t c = 0; c < ch.size(); ++c) w[c] = ch[c].data() + at;
      def->process(&s, w, s.frames, def.get());
    }
  }
  // Valid only between a successful init and the release.
  const CoreAgbl& block() const { return *static_cast<const CoreAgbl*>(s.priv1); }
};

}  // namespace

// Mode 1 publishes the gain * 1e-10; an instance in mode 2 that gets that
// value as parameter 5 applies the same gain. Mode 0 and the target loop
// (whatever its mode constant) publish nothing.
TEST(ProcAutogain, PublishedGainFeedsTheFixedGainMode) {
  Module meter(16, 1, 1, 24.0, false, 1);
  ASSERT_GE(meter.init(), 0);
  std::vector<std::vector<double>> ch = {testsig::sine(96000, 1000.0, 48000.0, 0.1),
                                         testsig::sine(96000, 1000.0, 48000.0, 0.4)};
  meter.run(ch);
  ASSERT_TRUE(meter.def->meter(&meter.s, meter.def.get()));
  EXPECT_EQ(meter.outs[0], meter.block().gain() * 1e-10);
  // The sines have amplitudes 0.1 and 0.4, so matching channel 0 to channel 1 takes a gain of 4,
  // about 12 dB and inside the 24 dB range. Times 1e-10 that is 4e-10, checked to 1 %.
  EXPECT_NEAR(meter.outs[0], 4e-10, 4e-12);

  Module fixed(16, 1, 1, 24.0, false, 2);
  ASSERT_GE(fixed.init(), 0);
  // Parameter 5 sits at index 4. init() already ran an update with the old value, so another
  // update is needed for this one to count.
  fixed.params[4] = meter.outs[0];
  fixed.def->update(&fixed.s, fixed.def.get(), 0.5, 1);
  const auto in = testsig::noise(256, 9, 0.2);
  std::vector<std::vector<double>> fch = {in, testsig::noise(256, 10, 0.9)};
  fixed.run(fch);
  // Compared bit for bit against the value scaled back by 1e10. The much louder second channel
  // shows that the levels play no part in mode 2.
  for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(fch[0][i], in[i] * (meter.outs[0] * 1e10)) << i;
  EXPECT_FALSE(fixed.def->meter(&fixed.s, fixed.def.get()));

  struct Case {
    const char* label;
    bool target;
    int32_t mode;
  };
  const Case quiet[] = {{"reference mode 0", false, 0}, {"target mode 1", true, 1}};
  for (const Case& c : quiet) {
    SCOPED_TRACE(c.label);
    Module m(16, 1, 1, 24.0, c.target, c.mode);
    ASSERT_GE(m.init(), 0);
    // A marker value: it must survive the call, which proves that nothing was written rather than
    // that a 0 was published.
    m.outs[0] = 0.75;
    EXPECT_FALSE(m.def->meter(&m.s, m.def.get()));
    EXPECT_EQ(m.outs[0], 0.75);
  }
}

// The document's lists reach the block; an absent GAINOUT reads 0 dB.
TEST(ProcAutogain, DocumentListsReachTheBlock) {
  Module m(1, 1, 1, 12.0, true, 0);
  ASSERT_GE(m.init(), 0);
  EXPECT_EQ(m.block().value(CoreAgbl::kAttack), 50.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kRelease), 50.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kSmooth), 20.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kGainOut), -12.0);
  // Released by hand because the same state block is prepared again below. The second init() then
  // renews latency, so the destructor releases just that second preparation.
  m.def->release(&m.s, m.def.get());
  const std::string noGain = "<CONTENT><ATTACK>1</ATTACK></CONTENT>";
  CoreVect<uint8_t>& d = *m.s.docs.at(0);
  d.resize(static_cast<uint32_t>(noGain.size()) + 1);
  std::memcpy(d.at(0), noGain.c_str(), noGain.size() + 1);
  ASSERT_GE(m.init(), 0);
  EXPECT_EQ(m.block().value(CoreAgbl::kAttack), 1.0);
  EXPECT_EQ(m.block().value(CoreAgbl::kGainOut), 0.0);
}

TEST(ProcAutogain, ControlAndProcessingAllocateNothing) {
  for (bool target : {false, true}) {
    SCOPED_TRACE(target ? "target" : "reference");
    Module m(64, 4, 2, 12.0, target, 1);
    ASSERT_GE(m.init(), 0);
    std::vector<std::vector<double>> ch;
    for (uint32_t c = 0; c < 4; ++c) ch.push_back(testsig::noise(64, c, 0.3));
    // One run outside the guard, so that work done once on the first call is not counted.
    m.run(ch);
    EXPECT_NO_ALLOC(m.run(ch));
    EXPECT_NO_ALLOC(m.def->update(&m.s, m.def.get(), 0.5, 1));
    EXPECT_NO_ALLOC(m.def->meter(&m.s, m.def.get()));
  }
}

TEST(ProcAutogain, RegistryEntry19) {
  CoreMreg reg;
  EXPECT_EQ(reg.find(CoreStrg("autogain")), 19);
  EXPECT_EQ(reg.def(19)->init, &ProcAutogain::init);
  EXPECT_EQ(ProcAutogain::def("jetcomp").get(), nullptr);
  EXPECT_EQ(ProcAutogain::def(nullptr).get(), nullptr);
}
