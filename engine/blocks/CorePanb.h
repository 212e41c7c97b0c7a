#pragma once
// CorePanb: the stereo pan block. A pan position becomes a left and a right
// gain by one of six fixed pan laws or from gain tables given as text
// (mirrored lists, plain lists, or two-level row tables read at a row and a
// column position); the gains are smoothed per sample and applied to the two
// channels as they are (mode 0) or inside a mid/side matrix (modes 1 and 2,
// with a Z gain read from its own list); any other mode passes the audio.
// Tables are built at set-up; setps and procs allocate nothing. One thread.
#include <cstdint>

#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CorePanb {
 public:
  CorePanb() = default;
  CorePanb(const CorePanb&) = delete;
  CorePanb& operator=(const CorePanb&) = delete;

  // setup: the gain tables from the LEFT, RIGHT and Z texts, the law, the
  // smoothing length (samples), the mode, the weight (dB) and the flags.
  // Without plain lists LEFT and RIGHT are mirrored lists whose sides are
  // exchanged and normalised (law 0) by their largest magnitude; a table of
  // magnitude 0 keeps the normaliser 1. The two-level tables need plain lists
  // (the flag alone reads the plain lists). Allocates (set-up time only).
  void setup(CoreStrg left, CoreStrg right, CoreStrg z, int32_t law, int32_t smoothing, int32_t mode, double weightDb,
             bool plain, bool twoLevel, bool polarity);
  // setps: the gains for pan position a, second position b (Z, table row)
  // and polarity controls c (left) and d (right), all 0..1.
  void setps(double a, double b, double c, double d) noexcept;
  // procs: pans n samples of channels 0 and 1 in place.
  void procs(double** ch, int32_t n) noexcept;

  CoreVect<double> left, right, zlist, pos;
  CoreVect<CoreVect<double>> left2, right2;
  double gain[2] = {1.0, 1.0};
  double zval = 0.0;
  double smooth[2] = {0.0, 0.0};
  int32_t channels = 2;
  double normaliser = 1.0;
  double weight = 1.0;
  double alpha = 1.0, beta = 0.0;
  double zgain = 0.0;
  // The pan laws: the gain tables; four power laws whose centre lies 2.5,
  // 3, 4.5 and 6 dB down; a balance law (0 dB at the centre); the sine and
  // cosine law. Any other law reads the tables as well.
  static constexpr int32_t kLawTables = 0;
  static constexpr int32_t kLawCentre2_5dB = 1;
  static constexpr int32_t kLawCentre3dB = 2;
  static constexpr int32_t kLawCentre4_5dB = 3;
  static constexpr int32_t kLawCentre6dB = 4;
  static constexpr int32_t kLawBalance = 5;
  static constexpr int32_t kLawSineCosine = 6;
  int32_t law = 0, mode = 0, length = 0;
  bool plain = false, twoLevel = false, polarity = false;
};
