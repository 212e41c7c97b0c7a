// The output mute a failed program load or a failed boot raises: while bool
// 264 reports it, the block driver's output is silent in float and double
// blocks alike, and the audio path allocates nothing for it; a good load
// plays, a failed load that raises no mute plays program 0, and neither a
// later good load nor the re-boot trigger lifts the mute.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/support/AllocGuard.h"

namespace {

namespace bc = prcscode::bln;

constexpr int32_t kFrames = 512;

// The keys of every instance here: short standby fades, so that a few
// blocks after a load or a standby change come out of the program alone.
const char* const kMuteKeys = "<FADEINBYPASS>1000</FADEINBYPASS><FADEOUTBYPASS>1000</FADEOUTBYPASS>";

// peak: `blocks` host blocks of a sine on both inputs through the host
// entry, in samples of type T; answers the largest output magnitude of the
// last four blocks, which run under the allocation guard.
template <class T>
double peak(CorePrcs& p, int blocks) {
  std::vector<T> in(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) in[static_cast<std::size_t>(i)] = static_cast<T>(0.25 * std::sin(0.05 * i));
  std::vector<T> out[2] = {std::vector<T>(kFrames), std::vector<T>(kFrames)};
  void* ip[2] = {in.data(), in.data()};
  void* op[2] = {out[0].data(), out[1].data()};
  const BlockCtx block{.in = ip,
                       .out = op,
                       .frames = kFrames,
                       .format = sizeof(T) == 8 ? SampleFormat::f64 : SampleFormat::f32};
  double m = 0.0;
  for (int b = 0; b < blocks; ++b) {
    const bool tail = b >= blocks - 4;
    for (auto& o : out) std::fill(o.begin(), o.end(), static_cast<T>(0.5));
    if (tail) {
      EXPECT_NO_ALLOC(p.prcss(block));
    } else {
      p.prcss(block);
    }
    if (tail)
      for (const auto& o : out)
        for (T v : o) m = std::max(m, std::fabs(static_cast<double>(v)));
  }
  return m;
}

// expectOutput: bool 264 and the output of both sample types: silent when
// muted, else the program plays.
void expectOutput(CorePrcs& p, bool muted) {
  EXPECT_EQ(p.getbb(bc::kOutputMute, nullptr), muted);
  const double f = peak<float>(p, 12), d = peak<double>(p, 12);
  if (muted) {
    EXPECT_EQ(f, 0.0) << "float blocks";
    EXPECT_EQ(d, 0.0) << "double blocks";
  } else {
    EXPECT_GT(f, 0.1) << "float blocks";
    EXPECT_GT(d, 0.1) << "double blocks";
  }
}

struct MuteCase {
  const char* label;
  std::function<void(CorePrcs&)> before;  // after the boot, before the loads
  std::vector<int32_t> loads;             // slots loaded in turn
  bool muted;                             // the mute afterwards
};

}  // namespace

// Slot 1 loads; slots 2 to 4 cannot be loaded (container missing, no file
// name, a text the program reader refuses) and fall back to program 0.
TEST(CorePrcsMute, FailedLoadsSilenceTheOutput) {
  const std::vector<MuteCase> cases = {
      {"a good load plays", {}, {1}, false},
      {"a container that cannot be opened", {}, {2}, true},
      {"a slot without a file name", {}, {3}, true},
      {"a program text the reader refuses", {}, {4}, true},
      {"a good load after a failed one keeps the mute", {}, {2, 1}, true},
      {"a failed load that raises no mute plays program 0",
       [](CorePrcs& p) { PrcsHooks::config(p, &PrcsConfig::defaultsApplied, 0); }, {2}, false},
  };
  for (const MuteCase& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = rig.running(kMuteKeys);
    LoadLib& lib = *rig.lib;
    lib.slots[2] = mkslot("Gone", "gone.T2P", "0", progtext("Gone"));
    rig.container("Vectors/gone.T2V", "gone.wav", "RIFF");
    lib.slots[3] = mkslot("NoFile", "", "0", progtext("NoFile"));
    lib.slots[4] = mkslot("Bad", "bad.xml", "0", "<PROGRAM><NAME>Bad</NAME>");
    rig.write("Programs/bad.xml", "<PROGRAM>");
    rig.container("Vectors/bad.T2V", "bad.wav", "RIFF");
    ASSERT_TRUE(LoadRig::bootall(*p));
    expectOutput(*p, false);
    if (c.before) c.before(*p);
    for (const int32_t slot : c.loads) ASSERT_TRUE(p->loadp(slot, false, false, false, false)) << slot;
    EXPECT_EQ(p->fellbackflag().load(), c.loads.back() == 1 ? 0 : 1);
    expectOutput(*p, c.muted);
  }
}

// The boot's program stage fails (program 0 has no text) on an instance
// that has a program installed already: the boot stops, standby is left by
// the host's bypass switch, and the installed program is not heard; the
// re-boot trigger runs no stage again and leaves the mute.
TEST(CorePrcsMute, FailedBootSilencesTheOutput) {
  LoadRig rig;
  auto p = rig.running(kMuteKeys);
  ASSERT_TRUE(p->loadp(1, false, false, false, false));
  rig.lib->slots[0].text = "";
  EXPECT_FALSE(LoadRig::bootall(*p));
  p->setbb(bc::kBypass, false, nullptr);
  expectOutput(*p, true);
  EXPECT_TRUE(p->getbb(bc::kReboot, nullptr)) << "the boot is still pending";
  expectOutput(*p, true);
}
