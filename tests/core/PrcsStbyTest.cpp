// The standby switch of an engine instance without an audio thread (every
// request is applied by the switch itself once its wait runs out), the flush
// of the processing rings and the bypass ring alignment against rings worked
// out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/core/PrcsRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

// Fades of 512 samples at 48000 Hz (the fade wait is 24 ms).
const char* const kShortFades = "<FADEINBYPASS>12000</FADEINBYPASS><FADEOUTBYPASS>12000</FADEOUTBYPASS>";

bool logged(const LogCapture& log, const std::string& text) {
  for (const std::string& l : log.raw())
    if (l.find(text) != std::string::npos) return true;
  return false;
}

std::vector<double> ring(const CorePbuf& b, int32_t n) { return std::vector<double>(b.dbl(), b.dbl() + n); }

}  // namespace

struct StbyRow {
  const char* label;
  const char* keys;      // configuration keys beside the short fades
  int32_t cell;          // standby cell before
  uint8_t selfbypass;    // the program's SOFTWAREBYPASS
  bool enter;
  int32_t timeoutms;
  bool wait;
  bool holdopt;          // another thread holds the optimisation lock
  int32_t wantcell;      // standby cell after
  int32_t wantreported;  // bypass-reported cell after (-1: untouched, stays at 7)
  bool wantlog;          // "smpby starts" was written
  int32_t wantfadeout;   // fade-out counter after (-2: fade-out length - 1)
  bool wanttimeout;      // the time-out error line
};

TEST(PrcsStby, SwitchTable) {
  const StbyRow rows[] = {
      {"enter with fade", "", 0, 0, true, 0, true, false, 1, 1, true, -1, false},
      {"enter without fade", "", 0, 0, true, 0, false, false, 1, 1, true, -1, false},
      {"leave with fade arms the fade-out", "", 1, 0, false, 0, true, false, 0, 0, true, -2, false},
      {"leave without fade", "", 1, 0, false, 0, false, false, 0, 0, true, -1, false},
      {"unchanged value only reports", "", 1, 0, true, 0, true, false, 1, 1, true, -1, false},
      {"SOFTWAREBYPASS keeps a leave out", "", 1, 1, false, 0, true, false, 1, -1, false, -1, false},
      {"SOFTWAREBYPASS reports an enter", "", 0, 1, true, 0, true, false, 1, 1, true, -1, false},
      {"NOBYPASS is the bool switch's gate", "<NOBYPASS>1</NOBYPASS>", 0, 0, true, 0, true, false, 1, 1, true, -1,
       false},
      {"time-out changes nothing", "", 0, 0, true, 30, false, true, 0, -1, true, -1, true},
  };
  for (const StbyRow& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(std::string(kShortFades) + r.keys));
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(p->sizes.fadeOut, 512);
    p->standbycell->store(r.cell);
    p->bypasscell->store(7);
    p->prog->softwarebypass = r.selfbypass;
    LogCapture log(7);
    if (r.holdopt) p->optlock->acqre();
    p->smpby(r.enter, r.timeoutms, r.wait);
    if (r.holdopt) p->optlock->relse();
    EXPECT_EQ(p->standbycell->value(), r.wantcell);
    EXPECT_EQ(p->bypasscell->value(), r.wantreported < 0 ? 7 : r.wantreported);
    EXPECT_EQ(logged(log, "smpby starts: "), r.wantlog);
    EXPECT_EQ(logged(log, "smpby ends"), r.wantlog);
    EXPECT_EQ(logged(log, "timed out"), r.wanttimeout);
    EXPECT_EQ(p->fadeoutctr, r.wantfadeout == -2 ? p->sizes.fadeOut - 1 : r.wantfadeout);
    // The fade into standby is over when the switch returns, and no request
    // is left for a later block.
    EXPECT_EQ(p->fadeinctr, -1);
    EXPECT_EQ(p->sbreq, -1);
    p->standbycell->store(1);  // the destructor's switch has nothing to do
  }
}

// Entering standby aligns the bypass ring: read positions from the ring
// positions and the processing delay, the factors from the set-up, and the
// ring copy kept (scaled) only strictly between the second and the first
// position going forward.
TEST(PrcsStby, RingAlignment) {
  struct Row {
    const char* label;
    int32_t first, second, delay;
    double set[5];
    int32_t wantread0;
    double wantin, wantout;
    std::vector<double> want;
  };
  const Row rows[] = {
      {"inside", 2, 5, 7, {2, 3, 4, 0.5, 2}, 1, 1.0, 6.0, {0.5, 1.0, 0, 0, 0, 0, 3.5, 4.0}},
      {"wrapping", 6, 1, 3, {0, 1, 4, 1, 1}, 1, 0.0, 1.0, {0, 0, 0.75, 1.0, 1.25, 1.5, 0, 0}},
      {"equal positions zero one sample", 3, 3, 0, {1, 1, 0, 1, 1}, 3, 1.0, 1.0, {1, 2, 3, 0, 5, 6, 7, 8}},
  };
  PrcsRig rig;
  auto p = rig.build(1, rig.master(kShortFades));
  ASSERT_FALSE(p->failed());
  p->sizes.work = 8;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 8; ++i) p->histring[ch].dbl()[i] = i + 1;
    p->ringpos[0] = r.first;
    p->ringpos[1] = r.second;
    p->procdelay = r.delay;
    for (int k = 0; k < 5; ++k) p->bpset[k] = r.set[k];
    p->bpalg();
    EXPECT_EQ(p->readpos[0], r.wantread0);
    EXPECT_EQ(p->readpos[1], r.second);
    EXPECT_DOUBLE_EQ(p->bpin, r.wantin);
    EXPECT_DOUBLE_EQ(p->bpout, r.wantout);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(ring(p->workrings[2][ch], 8), r.want) << "channel " << ch;
  }
}

// The flush refills the input and output rings from the history ring, each
// rotated forward by its ring position minus its read position, scaled by the
// input scale and the output factor; with zero set it clears them.
TEST(PrcsStby, Flush) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(kShortFades));
  ASSERT_FALSE(p->failed());
  p->sizes.work = 8;
  for (int ch = 0; ch < 2; ++ch)
    for (int i = 0; i < 8; ++i) p->histring[ch].dbl()[i] = i + 1;
  p->ringpos[0] = 3;
  p->readpos[0] = 1;  // input rotated by 2
  p->ringpos[1] = 1;
  p->readpos[1] = 6;  // output rotated by (1 - 6) mod 8 = 3
  p->bpin = 0.0;      // no input factor: input scale 1
  p->bpout = 2.0;
  p->flush(false, true);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    EXPECT_EQ(ring(p->workrings[0][ch], 8), (std::vector<double>{7, 8, 1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(ring(p->workrings[1][ch], 8), (std::vector<double>{12, 14, 16, 2, 4, 6, 8, 10}));
  }
  p->flush(true, false);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(ring(p->workrings[0][ch], 8), std::vector<double>(8, 0.0));
    EXPECT_EQ(ring(p->workrings[1][ch], 8), std::vector<double>(8, 0.0));
  }
}

// Leaving standby gives the standby path its configured bypass gain back;
// entering keeps the gain it has.
TEST(PrcsStby, LeavingRestoresBypassGain) {
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "enter" : "leave");
    PrcsRig rig;
    auto p = rig.build(1, rig.master(std::string(kShortFades) + "<GAINBYPASS>-6</GAINBYPASS>"));
    ASSERT_FALSE(p->failed());
    p->standbycell->store(enter ? 0 : 1);
    p->sizes.bypassGain = 0.25;
    p->smpby(enter, 0, false);
    EXPECT_NEAR(p->sizes.bypassGain, enter ? 0.25 : std::pow(10.0, -6.0 / 20.0), 1e-12);
    p->standbycell->store(1);
  }
}
