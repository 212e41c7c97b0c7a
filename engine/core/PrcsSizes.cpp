/*
 * Derives an instance's block sizes, latency, ring positions and fades from its configuration. The
 * three functions fill one PrcsSizes in turn: szblk sets the blocks and processing latency that
 * szlat builds on, and szlat sets the rate that szfad scales with. szblk also changes the
 * configuration itself, so code that reads those keys later sees the adjusted values.
 */
#include "engine/core/PrcsSizes.h"

#include <algorithm>

#include "engine/core/PrcsConfig.h"
#include "engine/documents/Levels.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"

void szblk(PrcsConfig& cfg, PrcsSizes& sz) {
  sz.rawDsp = cfg.DSPBUFFER;
  sz.dspbf = nextpow2(cfg.DSPBUFFER < 16 ? 16 : cfg.DSPBUFFER);
  sz.delay = sz.dspbf;
  // WORKBUFFER and HOSTBUFFER are at least 1 (smaller values read as absent).
  sz.work = nextpow2(cfg.WORKBUFFER);
  sz.mask = sz.work - 1;
  sz.host = nextpow2(cfg.HOSTBUFFER);

  if (cfg.PARTITIONEDLATENCY && sz.host < sz.delay && !cfg.ZEROLATENCY) {
    // The latency block shrinks to the host block while dspbf keeps its size. With a delay of
    // 8192, a host block of 512 and a worker thread, procLatency falls from 16384 to 1024.
    sz.delay = sz.host;
    sz.partitioned = 1;
  } else {
    // Clearing the key shows later readers that partitioning did not take effect.
    cfg.PARTITIONEDLATENCY = 0;
    sz.partitioned = 0;
  }

  if (cfg.ZEROLATENCY) {
    // These keys must change before szlat turns them into samples.
    if (!cfg.PRESERVEOFFSET) cfg.FORCEOFFSET = 0;
    cfg.AHEADLENGTH = 0;
    sz.worker = 0;
    sz.workerDelay = 0;
  } else {
    sz.worker = cfg.THREADS > 0 ? 1 : 0;
    sz.workerDelay = sz.worker ? sz.delay : 0;
  }
  sz.procLatency = cfg.ZEROLATENCY ? 0 : sz.workerDelay + sz.delay;

  sz.largest = sz.internal = sz.subBlock = sz.delay;
  sz.minDim[0] = sz.minDim[1] = cfg.THREADSMINDIM;
  sz.mixRate = cfg.MIXRATE > 0 ? 1 : 0;
  sz.extDelay = cfg.EXTDELAYCOMPENSATION > 0 ? 1 : 0;
  sz.bypassGain = cfg.GAINBYPASS;
}

void szlat(const PrcsConfig& cfg, PrcsSizes& sz, int32_t callerRate) {
  sz.rate = sz.initRate = cfg.FORCEINITRATE;
  sz.rateForced = callerRate != cfg.FORCEINITRATE ? 1 : 0;

  if (cfg.FORCEOFFSET >= 0) {
    // ppmscale hands a time below 1 back unscaled: a look-ahead or offset
    // never goes below 0 samples.
    sz.offset = cfg.FORCEMINOFFSET ? 1 : std::max(ppmscale(sz.rate, cfg.FORCEOFFSET), 0);
    sz.ahead = std::max(ppmscale(sz.rate, cfg.AHEADLENGTH), 0);
    sz.compensation = sz.ahead + sz.procLatency + sz.offset;
    sz.extMark = -1;
    sz.extMark2 = 0;
  } else {
    sz.offset = -1;
    sz.ahead = 0;
    sz.compensation = 0;
  }

  // The work ring holds the look-ahead, the offset, the processing latency
  // and one delay block, so every initial ring position lies inside it.
  const int64_t need = static_cast<int64_t>(sz.ahead) + (sz.offset > 0 ? sz.offset : 0) + sz.procLatency + sz.delay;
  if (need > sz.work) {
    sz.work = nextpow2(need > INT32_MAX ? INT32_MAX : static_cast<int32_t>(need));
    sz.workRaised = 1;
    logmsg(CoreStrg("WORKBUFFER raised to ") + CoreStrg(static_cast<int>(sz.work)), 0, 3);
  }
  // The ring may have grown since szblk, and the mask must match its size.
  sz.mask = sz.work - 1;

  sz.inWrite = sz.ahead + sz.procLatency;
  sz.outRead = 0;
  // With an offset of 0 or more, bypass writing starts that many samples past inWrite: ahead 100,
  // latency 1024 and offset 1 give 1124 and 1125.
  sz.bypWrite = sz.compensation;
  sz.bypRead = 0;
  sz.processed = sz.fill = sz.scheduled = sz.procLatency;
  sz.dspRead = sz.procLatency;
  sz.carry = 0;
  sz.dryDelay = sz.offset;
  sz.aheadCopy = sz.ahead;
}

void szfad(const PrcsConfig& cfg, PrcsSizes& sz) {
  sz.fadeOut = std::max(ppmscale(sz.rate, cfg.FADEOUTBYPASS), 0) / 512 * 512;
  if (sz.fadeOut >= 512) {
    const int32_t in = std::max(ppmscale(sz.rate, cfg.FADEINBYPASS), 0);
    // Both fades round down to whole 512s: 1300 samples out and 2000 in both become 1024. A
    // fade-out under 512 turns both off.
    sz.fadeIn = (in < sz.fadeOut ? in : sz.fadeOut) / 512 * 512;
  } else {
    sz.fadeIn = 0;
  }
  sz.protection = dbtolin(cfg.PROTECTIONDB);
  sz.refresh = cfg.REFRESHOVERFLOW / 1e6 / 86400.0;
}
