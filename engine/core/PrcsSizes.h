#pragma once
// PrcsSizes: the block sizes, latency values, fade lengths, protection level
// and initial ring positions of an engine instance, derived from its master
// configuration while the instance is constructed.
//
// szblk runs right after the configuration passes, szlat after the skin and
// path set-up, szfad before the fade tables are built. Every value is derived
// from members that already hold defaults, so none of these can fail.
#include <cstdint>

class PrcsConfig;

struct PrcsSizes {
  int32_t delay = 0;         // DSP block that sets the latency
  int32_t dspbf = 0;         // DSP buffer
  int32_t host = 0;          // expected host block
  int32_t rawDsp = 8192;     // DSPBUFFER as read, unrounded
  int32_t work = 0;          // work ring size, a power of two
  int32_t mask = 0;          // work - 1
  int32_t workerDelay = 0;   // one delay block with the worker thread, else 0
  int32_t procLatency = 0;   // 0 under ZEROLATENCY, else worker delay + delay block
  int32_t offset = -1;       // FORCEOFFSET in samples; -1 while it is negative
  int32_t ahead = 0;         // AHEADLENGTH in samples
  int32_t compensation = 0;  // ahead + processing latency + offset
  int32_t largest = 0;       // largest kernel-unit block
  int32_t internal = 0;      // internal block
  int32_t subBlock = 0;      // sub-block length
  int32_t minDim[2] = {2048, 2048};  // THREADSMINDIM run-time copies
  int32_t fadeOut = 0;       // fade-out length, a multiple of 512
  int32_t fadeIn = 0;        // fade-in length, a multiple of 512, at most fadeOut
  double protection = 1;     // linear factor of PROTECTIONDB
  double refresh = 0;        // REFRESHOVERFLOW in days
  double bypassGain = 1;     // copy of the linear GAINBYPASS
  uint8_t worker = 0;        // the worker thread is used
  uint8_t partitioned = 0;   // partitioned latency took effect
  uint8_t mixRate = 0;       // MIXRATE > 0
  uint8_t extDelay = 0;      // EXTDELAYCOMPENSATION > 0
  uint8_t workRaised = 0;    // the work buffer was raised to hold the latency

  int32_t rate = 0;          // the sample rate
  int32_t initRate = 0;      // the sample rate at the end of construction
  uint8_t rateForced = 0;    // FORCEINITRATE differs from the caller's rate

  int32_t extMark = -1;      // external-delay marks, reset with the latency
  int32_t extMark2 = 0;

  // Initial ring positions.
  int32_t inWrite = 0;       // input write index
  int32_t outRead = 0;       // output read index
  int32_t bypWrite = 0;      // bypass write index
  int32_t bypRead = 0;       // bypass read index
  int32_t processed = 0;     // processed, fill and scheduled index
  int32_t fill = 0;
  int32_t scheduled = 0;
  int32_t dspRead = 0;       // the per-block DSP's read position
  int32_t carry = 0;
  int32_t dryDelay = 0;      // dry delay of the block driver
  int32_t aheadCopy = 0;     // copy of the ahead samples (settings, write-back)
};

// szblk: block sizes and processing latency from the keys (steps 1-4): the
// rounded DSP, host and work buffers, partitioned latency, the worker thread
// and ZEROLATENCY's changes to FORCEOFFSET and AHEADLENGTH.
void szblk(PrcsConfig& cfg, PrcsSizes& sz);
// szlat: sample rate, offset, ahead and delay compensation, the work buffer
// raised (and logged) to hold them, and the initial ring positions (steps
// 5-7). `callerRate` is the rate the instance was constructed with.
void szlat(const PrcsConfig& cfg, PrcsSizes& sz, int32_t callerRate);
// szfad: fade lengths at the sample rate, protection level and refresh
// overflow.
void szfad(const PrcsConfig& cfg, PrcsSizes& sz);
