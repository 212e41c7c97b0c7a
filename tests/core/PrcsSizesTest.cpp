// Block sizes, latency, fade lengths and initial ring positions derived from
// the master configuration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsRouting.h"
#include "engine/core/PrcsSizes.h"
#include "engine/documents/CorePtcl.h"

namespace {

// Row: the MASTER body, the caller's rate and the expected sizes.
struct Row {
  // The table fills these members by position, so their order must match the column list at the
  // top of the rows.
  const char* label;
  std::string body;
  int32_t rate;
  // All but worker are expected frame counts. The worker column is 0 or 1, and an offset of -1
  // appears in the rows that configure no offset.
  int32_t delay, dspbf, host, work, worker, latency, offset, ahead, compensation, fadeOut, fadeIn;
};

// derive: reads the configuration from text and derives everything the way
// an instance's construction does.
void derive(const std::string& body, int32_t rate, PrcsConfig& cfg, PrcsSizes& sz) {
  // rdcfg takes these three by reference, but they are dropped on return, as the tests look only
  // at cfg and sz.
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  PrcsArgs a;
  // An empty body still gives a MASTER element, which is how the defaults are tested.
  a.text = CoreStrg(("<MASTER>" + body + "</MASTER>").c_str());
  a.rate = rate;
  cfg.rdcfg(a, patches, midi, routing);
  // The three steps fill the same sz and their results build on each other: with one worker and a
  // delay block of 1024, the expected latency is two blocks, 2048. Reading the configuration has
  // to come first, and cfg can change after it, since PARTITIONEDLATENCY may end up cleared.
  szblk(cfg, sz);
  szlat(cfg, sz, rate);
  szfad(cfg, sz);
}

std::string kvPrcsSizes(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }

TEST(PrcsSizes, Table) {
  // Buffer sizes round up to a power of two, so 3000 gives 4096. Times are in microseconds: at
  // 48000 Hz an offset of 1000 is 48 frames and a look-ahead of 3000 is 144, so the compensation
  // is 2048 + 48 + 144 = 2240. Fades round down to a multiple of 512: at 44100 Hz, 10000 is 441
  // frames and gives 0, while 50000 is 2205 and gives 2048, which also caps the fade-in.
  const std::vector<Row> rows = {
      // label, body, rate: delay, dspbf, host, work, worker, latency, offset, ahead, compensation, fadeOut, fadeIn
      {"defaults", "", 44100, 8192, 8192, 8192, 32768, 0, 8192, -1, 0, 0, 22016, 4096},
      {"DSPBUFFER 10", kvPrcsSizes("DSPBUFFER", "10"), 44100, 16, 16, 16, 32768, 0, 16, -1, 0, 0, 22016, 4096},
      // The host block follows the DSP block's floor of 16, never 0.
      {"DSPBUFFER 0.0", kvPrcsSizes("DSPBUFFER", "0.0"), 44100, 16, 16, 16, 32768, 0, 16, -1, 0, 0, 22016, 4096},
      {"DSPBUFFER 3000", kvPrcsSizes("DSPBUFFER", "3000"), 44100, 4096, 4096, 4096, 32768, 0, 4096, -1, 0, 0, 22016, 4096},
      {"HOSTBUFFER 1", kvPrcsSizes("HOSTBUFFER", "1"), 44100, 8192, 8192, 2, 32768, 0, 8192, -1, 0, 0, 22016, 4096},
      {"HOSTBUFFER 0.0 is absent", kvPrcsSizes("HOSTBUFFER", "0.0"), 44100, 8192, 8192, 8192, 32768, 0, 8192, -1, 0, 0, 22016,
       4096},
      {"HOSTBUFFER 16384 over DSPBUFFER 4096", kvPrcsSizes("HOSTBUFFER", "16384") + kvPrcsSizes("DSPBUFFER", "4096"), 44100, 4096, 4096,
       4096, 32768, 0, 4096, -1, 0, 0, 22016, 4096},
      {"WORKBUFFER 0.0 is absent", kvPrcsSizes("WORKBUFFER", "0.0"), 44100, 8192, 8192, 8192, 32768, 0, 8192, -1, 0, 0, 22016,
       4096},
      {"WORKBUFFER 1000", kvPrcsSizes("WORKBUFFER", "1000") + kvPrcsSizes("DSPBUFFER", "256"), 44100, 256, 256, 256, 1024, 0, 256, -1, 0,
       0, 22016, 4096},
      {"offset, ahead and worker at 48000",
       kvPrcsSizes("FORCEOFFSET", "1000") + kvPrcsSizes("AHEADLENGTH", "3000") + kvPrcsSizes("DSPBUFFER", "1024") + kvPrcsSizes("THREADS", "1"), 48000,
       1024, 1024, 1024, 32768, 1, 2048, 48, 144, 2240, 23552, 4608},
      {"FORCEMINOFFSET", kvPrcsSizes("FORCEOFFSET", "1000") + kvPrcsSizes("FORCEMINOFFSET", "1") + kvPrcsSizes("DSPBUFFER", "1024"), 48000, 1024,
       1024, 1024, 32768, 0, 1024, 1, 144, 1169, 23552, 4608},
      {"ZEROLATENCY with THREADS 2", kvPrcsSizes("ZEROLATENCY", "1") + kvPrcsSizes("THREADS", "2") + kvPrcsSizes("FORCEOFFSET", "1000"), 48000,
       8192, 8192, 8192, 32768, 0, 0, 0, 0, 0, 23552, 4608},
      {"ZEROLATENCY keeping the offset",
       kvPrcsSizes("ZEROLATENCY", "1") + kvPrcsSizes("PRESERVEOFFSET", "1") + kvPrcsSizes("FORCEOFFSET", "1000"), 48000, 8192, 8192, 8192, 32768,
       0, 0, 48, 0, 48, 23552, 4608},
      {"PARTITIONEDLATENCY",
       kvPrcsSizes("PARTITIONEDLATENCY", "1") + kvPrcsSizes("HOSTBUFFER", "512") + kvPrcsSizes("DSPBUFFER", "8192") + kvPrcsSizes("THREADS", "1"), 44100,
       512, 8192, 512, 32768, 1, 1024, -1, 0, 0, 22016, 4096},
      {"short fade-out", kvPrcsSizes("FADEOUTBYPASS", "10000"), 44100, 8192, 8192, 8192, 32768, 0, 8192, -1, 0, 0, 0, 0},
      {"fade-in above fade-out", kvPrcsSizes("FADEOUTBYPASS", "50000") + kvPrcsSizes("FADEINBYPASS", "900000"), 44100, 8192, 8192, 8192,
       32768, 0, 8192, -1, 0, 0, 2048, 2048},
      // The work ring grows to hold look-ahead, offset, latency and one block.
      {"DSPBUFFER 32768", kvPrcsSizes("DSPBUFFER", "32768"), 44100, 32768, 32768, 8192, 65536, 0, 32768, -1, 0, 0, 22016, 4096},
      {"DSPBUFFER 32768 with an offset", kvPrcsSizes("DSPBUFFER", "32768") + kvPrcsSizes("FORCEOFFSET", "0.0"), 44100, 32768, 32768, 8192,
       131072, 0, 32768, 0, 132, 32900, 22016, 4096},
      {"long look-ahead", kvPrcsSizes("FORCEOFFSET", "0.0") + kvPrcsSizes("AHEADLENGTH", "1000000") + kvPrcsSizes("DSPBUFFER", "1024"), 44100, 1024,
       1024, 1024, 65536, 0, 1024, 0, 44100, 45124, 22016, 4096},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    // Both objects are fresh for each row, so no setting or size carries over from the row before.
    PrcsConfig cfg;
    PrcsSizes sz;
    derive(r.body, r.rate, cfg, sz);
    EXPECT_EQ(sz.delay, r.delay);
    EXPECT_EQ(sz.dspbf, r.dspbf);
    EXPECT_EQ(sz.host, r.host);
    EXPECT_EQ(sz.work, r.work);
    // The mask replaces a modulo when a position wraps, which works only while the ring length is
    // a power of two.
    EXPECT_EQ(sz.mask, r.work - 1);
    EXPECT_EQ(sz.worker, r.worker);
    // Without a worker its delay is 0, otherwise it is one delay block.
    EXPECT_EQ(sz.workerDelay, r.worker ? r.delay : 0);
    EXPECT_EQ(sz.procLatency, r.latency);
    EXPECT_EQ(sz.offset, r.offset);
    EXPECT_EQ(sz.ahead, r.ahead);
    EXPECT_EQ(sz.compensation, r.compensation);
    EXPECT_EQ(sz.fadeOut, r.fadeOut);
    EXPECT_EQ(sz.fadeIn, r.fadeIn);
    EXPECT_EQ(sz.largest, sz.delay);
    // Every initial ring position lies inside the work ring.
    for (int32_t pos : {sz.inWrite, sz.bypWrite, sz.processed, sz.fill, sz.scheduled, sz.dspRead}) {
      EXPECT_GE(pos, 0);
      EXPECT_LT(pos, sz.work);
      // A position that the mask leaves unchanged needs no wrapping before its first use.
      EXPECT_EQ(pos & sz.mask, pos);
    }
    // In the row with offset, look-ahead and worker this is 144 + 2048 = 2192, while the bypass
    // ring starts at the full compensation, 2240; the difference is the offset of 48.
    EXPECT_EQ(sz.inWrite, sz.ahead + sz.procLatency);
    EXPECT_EQ(sz.bypWrite, sz.compensation);
    EXPECT_EQ(sz.processed, sz.procLatency);
  }
}

TEST(PrcsSizes, LevelsRatesAndFlags) {
  PrcsConfig cfg;
  PrcsSizes sz;
  // Each key is given a value whose result differs from the default or from the raw number, so an
  // ignored key shows up.
  derive(kvPrcsSizes("PROTECTIONDB", "6") + kvPrcsSizes("GAINBYPASS", "-6") + kvPrcsSizes("REFRESHOVERFLOW", "864000000") +
             kvPrcsSizes("FORCEINITRATE", "96000") + kvPrcsSizes("MIXRATE", "5") + kvPrcsSizes("EXTDELAYCOMPENSATION", "3") +
             kvPrcsSizes("PARTITIONEDLATENCY", "1"),
         44100, cfg, sz);
  // Decibels become linear factors as 10^(dB/20): 6 gives 1.9953 and -6 gives 0.5012.
  EXPECT_NEAR(sz.protection, 1.9953, 1e-4);
  EXPECT_NEAR(sz.bypassGain, 0.5012, 1e-4);
  EXPECT_DOUBLE_EQ(sz.refresh, 0.01);
  // The forced rate wins over the 44100 that the caller passes.
  EXPECT_EQ(sz.rate, 96000);
  EXPECT_EQ(sz.initRate, 96000);
  EXPECT_EQ(sz.rateForced, 1);
  // MIXRATE 5 and EXTDELAYCOMPENSATION 3 both come out as 1, not as the number given.
  EXPECT_EQ(sz.mixRate, 1);
  EXPECT_EQ(sz.extDelay, 1);
  // The host buffer is not below the delay block: partitioned latency is off.
  EXPECT_EQ(sz.partitioned, 0);
  // The setting itself is cleared along with the derived flag, so later readers of cfg see the
  // mode as off too.
  EXPECT_EQ(cfg.PARTITIONEDLATENCY, 0);

  // A second pair with an empty body shows the defaults beside the values set above.
  PrcsConfig plain;
  PrcsSizes same;
  derive("", 44100, plain, same);
  EXPECT_EQ(same.rateForced, 0);
  EXPECT_EQ(same.rawDsp, 8192);
  // This is the factor for 24 dB, 10^(24/20).
  EXPECT_NEAR(same.protection, 15.849, 1e-3);
}

}  // namespace
