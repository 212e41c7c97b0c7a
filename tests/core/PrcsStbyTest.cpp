// The standby switch of an engine instance without an audio thread (every
// request is applied by the switch itself once its wait runs out), the flush
// of the processing rings and the bypass ring alignment against rings worked
// out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "engine/program/GainStep.h"
#include "tests/core/PrcsRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/core/PrcsHooks.h"

namespace {

// Fades of 512 samples at 48000 Hz (the fade wait is 24 ms).
const char* const kShortFades = "<FADEINBYPASS>12000</FADEINBYPASS><FADEOUTBYPASS>12000</FADEOUTBYPASS>";

bool loggedPrcsStby(const LogCapture& log, const std::string& text) {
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
  int32_t wantreported;  // bypass-reported cell after (-1: untouched, stays at the value before)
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
    ASSERT_EQ(p->sizing().fadeOut, 512);
    p->setbb(prcscode::bln::kBypassProcessing, r.cell, nullptr);
    // The bypass-reported cell before: the opposite of what the switch
    // reports, so that both a report and its absence show (set before the
    // program's SOFTWAREBYPASS, the bypass setter stores the value given).
    const int32_t before = r.enter || r.selfbypass != 0 ? 0 : 1;
    p->setbp(before != 0);
    ASSERT_EQ(p->bypassstate()->value(), before);
    p->program()->softwarebypass = r.selfbypass;
    LogCapture log(7);
    if (r.holdopt) heldElsewhere(*p->optimiselock());
    p->smpby(r.enter, r.timeoutms, r.wait);
    if (r.holdopt) p->optimiselock()->relse();
    EXPECT_EQ(p->standbystate()->value(), r.wantcell);
    EXPECT_EQ(p->bypassstate()->value(), r.wantreported < 0 ? before : r.wantreported);
    // The bypass the instance reports (bool 258: the editor's lamp B, the
    // display's bypass switch) is that cell.
    EXPECT_EQ(p->getbb(prcscode::bln::kBypass, nullptr), (r.wantreported < 0 ? before : r.wantreported) != 0);
    EXPECT_EQ(loggedPrcsStby(log, "smpby starts: "), r.wantlog);
    EXPECT_EQ(loggedPrcsStby(log, "smpby ends"), r.wantlog);
    EXPECT_EQ(loggedPrcsStby(log, "timed out"), r.wanttimeout);
    const PrcsHooks::Standby s = PrcsHooks::standby(*p);
    EXPECT_EQ(s.fadeout, r.wantfadeout == -2 ? p->sizing().fadeOut - 1 : r.wantfadeout);
    // The fade into standby is over when the switch returns, and no request
    // is left for a later block.
    EXPECT_EQ(s.fadein, -1);
    EXPECT_EQ(s.request, -1);
    p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);  // the destructor's switch has nothing to do
  }
}

// Entering standby aligns the bypass ring: its indices one delay
// compensation apart ending at the input write index, its gains from the
// gain latch, and the input ring's last delay-compensation frames copied in,
// rescaled from the staging gain to the bypass input gain; the rest is zero.
// The rings are configured small (a DSP buffer of 16 without latency, a
// work buffer of 32) and the delay compensation is the preserved offset
// alone (at 48000 Hz, 63 us is 3 samples and 42 us 2); the input write
// index stands where the frames played before put it. Those frames are
// staged with the gain-in position they play under (gain 2 x position)
// times the left and right input trims where the row binds them (to the
// "ON" source, ranged so that the trim factor is the row's).
TEST(PrcsStby, RingAlignment) {
  struct Row {
    const char* label;
    const char* offset;    // FORCEOFFSET in us
    int32_t played;        // frames played before (from input write index 0)
    int32_t inwrite, compensation;
    double gainin;         // "Gain in" position: latch gain 2 x position
    double playgain;       // "Gain in" position while the frames play
    double trims[2];       // left and right input trim factors (0: unbound)
    int32_t wantread;
    std::vector<std::pair<int32_t, double>> want[2];  // the slots not zero
  };
  // A trim factor exact whatever the block's rounding mode (a power of two
  // times the factor of a trim at 1.0); the gain-in position of half of it
  // makes the bypass input gain the left staging gain.
  constexpr double kTrim = kGainTop / 65536.0;
  const Row rows[] = {
      {"inside", "63", 5, 5, 3, kTrim / 2, 0.5, {kTrim, kTrim / 2}, 2, {{{2, 3}, {3, 4}, {4, 5}}, {{2, 6}, {3, 8}, {4, 10}}}},
      {"wrapping", "63", 33, 1, 3, 0.25, 0.25, {0.0, 0.0}, 30, {{{0, 1}, {30, 31}, {31, 32}}, {{0, 1}, {30, 31}, {31, 32}}}},
      {"no delay keeps nothing", "00", 3, 3, 0, 0.5, 0.5, {0.0, 0.0}, 3, {{}, {}}},
      {"zero staging gain copies as is", "42", 4, 4, 2, 0.5, 0.0, {0.0, 0.0}, 2, {{{2, 3}, {3, 4}}, {{2, 3}, {3, 4}}}},
  };
  constexpr int32_t kWork = 32;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(std::string(kShortFades) +
                                     "<DSPBUFFER>16</DSPBUFFER><WORKBUFFER>32</WORKBUFFER><ZEROLATENCY>1</ZEROLATENCY>"
                                     "<PRESERVEOFFSET>1</PRESERVEOFFSET><FORCEOFFSET>" + r.offset + "</FORCEOFFSET>"));
    ASSERT_FALSE(p->failed());
    ASSERT_TRUE(p->program()->controls[8].valid());
    ASSERT_EQ(p->sizing().work, kWork);
    ASSERT_EQ(p->sizing().compensation, r.compensation);
    ASSERT_EQ(p->sizing().inWrite, 0);
    p->smpby(false, 0, false);  // processing, so that the frames played move the input write index
    p->program()->controls[8]->setrw(r.playgain, true, true, false);
    if (r.trims[0] > 0.0)
      for (int ch = 0; ch < 2; ++ch)
        p->program()->gainpadintrimlr[ch]->setsr(CoreStrg("ON"), 0.0, r.trims[ch] / kGainTop);
    PrcsRig::silence(*p, r.played, 16);
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(p->audio().stagegain(ch), 2.0 * r.playgain * (r.trims[0] > 0.0 ? r.trims[ch] : 1.0));
    ASSERT_EQ(p->sizing().inWrite, r.inwrite);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < kWork; ++i) {
        p->workbuffers()[0][ch].dbl()[i] = i + 1;
        p->bypassring()[ch].dbl()[i] = -1.0;  // stale content of an earlier standby
      }
    p->program()->controls[8]->setrw(r.gainin, true, true, false);
    p->program()->controls[9]->setrw(0.75, true, true, false);
    p->bpalg();
    EXPECT_EQ(p->sizing().bypWrite, r.inwrite);
    EXPECT_EQ(p->sizing().bypRead, r.wantread);
    EXPECT_DOUBLE_EQ(p->bypassingain(), 2.0 * r.gainin);
    EXPECT_DOUBLE_EQ(p->bypassoutgain(), 1.5);
    for (int ch = 0; ch < 2; ++ch) {
      std::vector<double> want(kWork, 0.0);
      for (const auto& [slot, v] : r.want[ch]) want[static_cast<std::size_t>(slot)] = v;
      EXPECT_EQ(ring(p->bypassring()[ch], kWork), want) << "channel " << ch;
    }
    p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  }
}

// The flush refills the input and output rings from the bypass ring, each
// rotated so that the bypass write index lands on the input write index and
// the bypass read index on the output read index, scaled by the staging
// gain over the bypass input gain and by the bypass output gain; with zero
// set it clears them. The rings are configured small: a DSP buffer of 16
// without latency, a work buffer of 32 and a delay compensation of one
// sample (the preserved offset, 21 us at 48000 Hz). Three frames played
// out of standby put the input write and output read indices on 3;
// entering standby puts the bypass indices one compensation apart ending
// there (3 and 2); 30 frames played in standby move them on to 1 and 0:
// the input ring is rotated by 2, the output ring by 3.
TEST(PrcsStby, Flush) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(std::string(kShortFades) +
                                   "<DSPBUFFER>16</DSPBUFFER><WORKBUFFER>32</WORKBUFFER><ZEROLATENCY>1</ZEROLATENCY>"
                                   "<PRESERVEOFFSET>1</PRESERVEOFFSET><FORCEOFFSET>21</FORCEOFFSET>"));
  ASSERT_FALSE(p->failed());
  ASSERT_EQ(p->sizing().work, 32);
  ASSERT_EQ(p->sizing().compensation, 1);
  p->smpby(false, 0, false);
  PrcsRig::silence(*p, 3, 16);
  ASSERT_EQ(p->sizing().inWrite, 3);
  ASSERT_EQ(p->sizing().outRead, 3);
  // bypass: the bypass gains the alignment takes from "Gain in" and "Gain
  // out" (controls 8 and 9, twice their normalised values) as standby is
  // entered (or, once in standby, as the alignment runs again), then the
  // standby frames that move the bypass indices, then the bypass ring's
  // content.
  auto bypass = [&](double gainin, double gainout) {
    p->program()->controls[8]->setrw(gainin, true, true, false);
    p->program()->controls[9]->setrw(gainout, true, true, false);
    if (p->standbystate()->value() == 0)
      p->smpby(true, 0, false);
    else
      p->bpalg();
    ASSERT_EQ(p->standbystate()->value(), 1);
    ASSERT_EQ(p->sizing().bypWrite, 3);
    ASSERT_EQ(p->sizing().bypRead, 2);
    PrcsRig::silence(*p, 30, 16);
    ASSERT_EQ(p->sizing().bypWrite, 1);
    ASSERT_EQ(p->sizing().bypRead, 0);
    ASSERT_EQ(p->sizing().inWrite, 3);
    ASSERT_EQ(p->sizing().outRead, 3);
    for (int ch = 0; ch < 2; ++ch)
      for (int i = 0; i < 32; ++i) p->bypassring()[ch].dbl()[i] = i + 1;
  };
  bypass(0.0, 1.0);  // no bypass input gain: input scale 1; bypass output gain 2
  ASSERT_EQ(p->bypassingain(), 0.0);
  ASSERT_EQ(p->bypassoutgain(), 2.0);
  p->program()->controls[8]->setrw(0.5, true, true, false);  // staging gain 1
  p->flush(false, true);
  for (int ch = 0; ch < 2; ++ch) {
    SCOPED_TRACE("channel " + std::to_string(ch));
    EXPECT_EQ(ring(p->workbuffers()[0][ch], 32),
              (std::vector<double>{31, 32, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                   15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}));
    EXPECT_EQ(ring(p->workbuffers()[1][ch], 32),
              (std::vector<double>{60, 62, 64, 2,  4,  6,  8,  10, 12, 14, 16, 18, 20, 22, 24, 26,
                                   28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48, 50, 52, 54, 56, 58}));
  }
  bypass(1.0, 1.0);
  ASSERT_EQ(p->bypassingain(), 2.0);
  p->program()->controls[8]->setrw(0.25, true, true, false);  // staged at 0.5, bypass at 2: the input ring gets a quarter
  p->flush(false, true);
  EXPECT_EQ(ring(p->workbuffers()[0][0], 32),
            (std::vector<double>{7.75, 8,    0.25, 0.5,  0.75, 1,    1.25, 1.5,  1.75, 2,    2.25,
                                 2.5,  2.75, 3,    3.25, 3.5,  3.75, 4,    4.25, 4.5,  4.75, 5,
                                 5.25, 5.5,  5.75, 6,    6.25, 6.5,  6.75, 7,    7.25, 7.5}));
  p->flush(true, false);
  for (int ch = 0; ch < 2; ++ch) {
    EXPECT_EQ(ring(p->workbuffers()[0][ch], 32), std::vector<double>(32, 0.0));
    EXPECT_EQ(ring(p->workbuffers()[1][ch], 32), std::vector<double>(32, 0.0));
  }
  p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);
}

// Leaving standby gives the standby path its configured bypass gain back;
// entering keeps the gain it has.
TEST(PrcsStby, LeavingRestoresBypassGain) {
  for (const bool enter : {false, true}) {
    SCOPED_TRACE(enter ? "enter" : "leave");
    PrcsRig rig;
    auto p = rig.build(1, rig.master(std::string(kShortFades) + "<GAINBYPASS>-6</GAINBYPASS>"));
    ASSERT_FALSE(p->failed());
    p->setbb(prcscode::bln::kBypassProcessing, !enter, nullptr);
    PrcsHooks::size(*p, &PrcsSizes::bypassGain, 0.25);
    p->smpby(enter, 0, false);
    EXPECT_NEAR(p->sizing().bypassGain, enter ? 0.25 : std::pow(10.0, -6.0 / 20.0), 1e-12);
    p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  }
}

namespace {
int gBlockWaits = 0;
void countBlockWait(CorePrcs&) { ++gBlockWaits; }
}  // namespace

// With no audio thread, a standby switch made while the instance runs waits
// for a block to take its request; closing an instance that left standby
// does not: no block comes after the host stopped processing.
TEST(PrcsStby, CloseAppliesWithoutWaitingForBlock) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master(kShortFades));
  ASSERT_FALSE(p->failed());
  PrcsHooks::blockwait(*p, &countBlockWait);
  gBlockWaits = 0;
  p->smpby(false, 0, false);
  ASSERT_EQ(p->standbystate()->value(), 0);
  EXPECT_EQ(gBlockWaits, 1);
  p->smpby(true, 0, false);
  EXPECT_EQ(p->standbystate()->value(), 1);
  EXPECT_EQ(gBlockWaits, 2);
  p->smpby(false, 0, false);
  ASSERT_EQ(p->standbystate()->value(), 0);
  gBlockWaits = 0;
  p.reset();
  EXPECT_EQ(gBlockWaits, 0);
}
