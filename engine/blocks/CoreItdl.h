#pragma once
// CoreItdl: the inter-channel delay block. The left and the right channel
// are delayed against each other by a delay read (in microseconds) from a
// table at a position: a positive value delays the left channel, a negative
// one the right. The table is given as text or computed from the geometry of
// a source at a distance from two ears (one row per elevation in two-level
// mode); a distance list adds the gain reference / distance. Delay changes
// glide through two smoothers, one step every F + 1 samples while they move,
// and each channel's delay pair crossfades to its new delay.
// Everything is built at set-up; setps (without an ear-list change), tick_
// and procs allocate nothing. One processing thread; no lock.
#include <cstdint>

#include "engine/dsp/CoreDlyx.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreItdl {
 public:
  // Itsm: one delay smoother.
  struct Itsm {
    int32_t target = 0;
    int32_t current = 0;
    double m = 1.0, m1 = 0.0;
    double value = 0.0;
    int32_t length = 1;
  };
  // Settings of setup() beyond the texts.
  struct Setup {
    int32_t rate = 48000;
    double maxUs = 0.0, fadeUs = 0.0;  // largest delay, line fade
    double scale = 1.0;                // table scale
    double smoothing = 0.0;            // smoother length as a share of the fade
    double swapUs = 2000.0;            // swap crossfade
    double speed = 343.0;              // sound speed
    double ears = 0.0;                 // ear spacing; geometry on when above 0
    double startAngle = 0.0, endAngle = 0.0;
    bool distanceList = false, twoLevel = false;
    double startElevation = 0.0, endElevation = 0.0;
    int32_t columns = 0, rows = 0;
  };

  explicit CoreItdl(CoreHndl<CorePool> pool) : pool_(pool) {}
  CoreItdl(const CoreItdl&) = delete;
  CoreItdl& operator=(const CoreItdl&) = delete;

  // setup: the tables, lines, fade tables and smoothers. The two-level table
  // needs the geometry (without it the 1-D table is used). Allocates.
  void setup(CoreStrg table, CoreStrg distance, CoreStrg ear, const Setup& a);
  // mktab: the delay table from the geometry (microseconds).
  void mktab() noexcept;
  // setps: delay position a (column), distance position b, ear position c,
  // row position d, all 0..1; then one forced smoothing step.
  void setps(double a, double b, double c, double d) noexcept;
  // tick_: one smoothing step (unless forced, only when the countdown ran out).
  void tick_(bool forced) noexcept;
  // procs: delays n samples of channels 0 and 1 in place.
  void procs(double** ch, int32_t n) noexcept;

  int32_t channels = 2;
  int32_t maxdelay = 0;
  int32_t fade = 0;
  int32_t period = 0, countdown = 0;
  double rate = 0.0;
  double scale = 1.0;
  double rspeed = 0.0;
  double startAngle = 0.0, startElevation = 0.0;
  double angleStep = 0.0, elevationStep = 0.0;
  double gain = 1.0;
  double reference = 1.0;
  bool changing = false;
  CoreVect<double> table, distances, ears;
  CoreVect<CoreVect<double>> table2;
  double distance = 1.0, spacing = 0.0, lastDistance = 1e7, lastEar = 1e7;
  Itsm smoother[2];
  bool geometry = false, distanceList = false, twoLevel = false;

 private:
  CoreHndl<CorePool> pool_;
  CoreHndl<CoreDlyx> pair_[2];
  CoreVect<double> rising_, falling_;
};
