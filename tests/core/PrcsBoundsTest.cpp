// Hostile master configuration values: negative, zero, huge and non-numeric
// values of the size, time, rate and 16-bit keys. Each instance is built, its
// member holds the bounded value, the refused or clamped value is logged by
// key, the sizes it derives stay within what the bounded value needs, and
// blocks run through the standby path and the processing path without a
// fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/AudioRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/runtime/LogCapture.h"

namespace {

struct Case {
  const char* key;
  const char* value;
  const char* expect;  // the member's value as the start-up log writes it
  bool logged;         // a line names the key
};

// The rig's rate is 48000 Hz; the defaults are the key table's.
const Case kCases[] = {
    {"AHEADLENGTH", "-5000", "0", true},
    {"AHEADLENGTH", "0.0", "0", false},
    {"AHEADLENGTH", "2147483647", "1000000", true},
    {"AHEADLENGTH", "abc", "3000", true},
    {"PROGRAMRATE", "-5000", "3000", true},
    {"PROGRAMRATE", "0.0", "0", false},
    {"PROGRAMRATE", "2147483647", "3000", true},
    {"PROGRAMRATE", "x12", "3000", true},
    {"FORCEINITRATE", "-5000", "48000", true},
    {"FORCEINITRATE", "0.0", "48000", true},
    {"FORCEINITRATE", "99999999999", "48000", true},
    {"FORCEINITRATE", "rate", "48000", true},
    {"FORCEINITRATE", "96000", "96000", false},
    {"FORCEOFFSET", "-5000", "-1", true},
    {"FORCEOFFSET", "2147483647", "1000000", true},
    {"FADEINBYPASS", "2147483647", "2000000", true},
    {"FADEINBYPASS", "-1", "0", true},
    {"FADEINBYPASS", "none", "100000", true},
    {"FADEOUTBYPASS", "2147483647", "2000000", true},
    {"FADEOUTBYPASS", "-500000", "0", true},
    {"MAXBUFFER", "2147483647", "65536", true},
    {"MAXBUFFER", "-1", "0", true},
    {"LTIMED", "2147483647", "1000000", true},
    {"LTIMED", "-10000", "0", true},
    {"MIXRATE", "2147483647", "1000000", true},
    {"PROCESSRATE", "-2147483648", "-1", true},
    {"WORKBUFFER", "2147483647", "1048576", true},
    {"DSPBUFFER", "2147483647", "65536", true},
    {"HOSTBUFFER", "99999999999", "65536", true},
    {"HDIMMAX", "65536", "10", true},
    {"HDIMMAX", "-1", "10", true},
    {"HDIMMAX", "0.0", "10", true},
    {"HDIMMAX", "many", "10", true},
    {"HDIMMAX", "20", "20", false},
    {"OTIMED", "70000", "3", true},
    {"EXTDELAYCOMPENSATION", "2147483647", "1000000", true},
    {"GUIRATE", "99999999999", "2147483647", true},
    {"AUTOTHREAD", "yes", "0", false},  // a flag reads a text as off
};

std::string member(CorePrcs& p, const std::string& key) {
  for (const PrcsKey& k : PrcsConfig::keytb())
    if (key == k.name) return p.configuration().fmtky(static_cast<PrcsKeyId>(&k - PrcsConfig::keytb().data())).text();
  ADD_FAILURE() << "no key " << key;
  return "";
}

bool names(const std::vector<std::string>& lines, const std::string& key) {
  const std::string mark = "Master configuration " + key + ":";
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(mark) != std::string::npos; });
}

}  // namespace

TEST(PrcsBounds, HostileValuesAreBoundedLoggedAndPlay) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value);
    LogCapture log(7);
    AudioRig rig;
    // A present FORCEOFFSET (written 00: 0 would read as absent) makes the
    // look-ahead and offset count.
    const std::string key = c.key;
    const std::string keys =
        "<" + key + ">" + c.value + "</" + key + ">" + (key == "FORCEOFFSET" ? "" : "<FORCEOFFSET>00</FORCEOFFSET>");
    rig.p = rig.build(1, rig.master(keys));
    CorePrcs& p = *rig.p;
    ASSERT_FALSE(p.failed());
    EXPECT_EQ(member(p, c.key), c.expect);
    EXPECT_EQ(names(log.lines(), c.key), c.logged);

    // What the sizes may reach with the bounded values at the instance's
    // rate (at most 768 kHz): a work ring of 2^20 frames, or the power of
    // two above a second of look-ahead and of offset plus two blocks of
    // 65536; fades of two seconds; 256 kernel units.
    const int64_t rate = p.sizing().rate;
    ASSERT_GE(rate, 8000);
    ASSERT_LE(rate, 768000);
    EXPECT_LE(p.sizing().work, 1 << 22);
    EXPECT_GE(p.sizing().ahead, 0);
    EXPECT_GE(p.sizing().compensation, 0);
    EXPECT_LT(p.sizing().compensation, p.sizing().work);
    EXPECT_LE(p.sizing().fadeOut, 2 * rate);
    EXPECT_LE(p.sizing().fadeIn, p.sizing().fadeOut);
    EXPECT_LE(p.kernelunits().size(), 256u);
    EXPECT_GE(p.kernelunits().size(), 2u);

    // Standby (the state a new instance is in), then processing: every
    // block's output is finite and follows the input.
    // The bypass path delays by the delay compensation: the signal outlasts it.
    const std::vector<double> x = noise(static_cast<std::size_t>(p.sizing().compensation) + 3 * 4096, 7);
    auto y = rig.run<double>(x, {256, 1000, 4096}, true);
    p.setbb(prcscode::bln::kBypassProcessing, false, nullptr);
    p.program()->smooth = -1;
    rig.gainonly(0.5, 0.5);
    auto z = rig.run<double>(x, {512}, true);
    double energy = 0;
    for (const auto* out : {&y, &z})
      for (const auto& ch : *out)
        for (double v : ch) {
          ASSERT_TRUE(std::isfinite(v));
          energy += v * v;
        }
    EXPECT_GT(energy, 0.0);
  }
}

namespace {
// The poll budget (ms) of each wait of the standby switch for a block.
std::vector<int32_t> gSwitchWaits;
void noteSwitchWait(CorePrcs& p) { gSwitchWaits.push_back(p.sbwait()); }
}  // namespace

// The standby switch waits for a block to take its request no longer than
// twice the fade-in it plays: no fade tables (a fade-out under 512 samples)
// means no wait, however long FADEINBYPASS is; a long fade-in waits twice its
// time at the rate the instance runs at, within the ceiling.
TEST(PrcsBounds, StandbyWaitFollowsTheFadeInUse) {
  struct Wait {
    const char* keys;
    int32_t rate;          // the rate set after construction (0: as built)
    int32_t lo, hi;        // expected bound of sbwait, ms
  };
  const Wait cases[] = {
      {"<FADEOUTBYPASS>10000</FADEOUTBYPASS><FADEINBYPASS>2000000</FADEINBYPASS>", 0, 1, 1},
      {"<FADEOUTBYPASS>2000000</FADEOUTBYPASS><FADEINBYPASS>2147483647</FADEINBYPASS>", 0, 3900, CorePrcs::kStandbyWaitMs},
      // 1 s of fade-in at 48 kHz played at 96 kHz lasts half a second.
      {"<FADEOUTBYPASS>1000000</FADEOUTBYPASS><FADEINBYPASS>1000000</FADEINBYPASS>", 96000, 950, 1000},
      {"<FADEINBYPASS>100000</FADEINBYPASS>", 0, 150, 200},
  };
  for (const Wait& w : cases) {
    SCOPED_TRACE(w.keys);
    AudioRig rig;
    rig.p = rig.build(1, rig.master(w.keys));
    CorePrcs& p = *rig.p;
    ASSERT_FALSE(p.failed());
    if (w.rate > 0) p.setsr(w.rate, false);
    EXPECT_GE(p.sbwait(), w.lo);
    EXPECT_LE(p.sbwait(), w.hi);
  }
  // No audio runs: leaving and entering standby each wait once for a block,
  // for the bound's 1 ms poll steps, not for what FADEINBYPASS says; no
  // fade-in is armed, so no second wait follows.
  AudioRig rig;
  rig.p = rig.build(1, rig.master("<FADEOUTBYPASS>10000</FADEOUTBYPASS><FADEINBYPASS>2000000</FADEINBYPASS>"));
  ASSERT_FALSE(rig.p->failed());
  gSwitchWaits.clear();
  PrcsHooks::blockwait(*rig.p, &noteSwitchWait);
  rig.p->smpby(false, 0, true);
  EXPECT_EQ(rig.p->standbystate()->value(), 0);
  rig.p->smpby(true, 0, true);
  EXPECT_EQ(gSwitchWaits, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(PrcsHooks::standby(*rig.p).fadein, -1);
  EXPECT_EQ(rig.p->standbystate()->value(), 1);
}
