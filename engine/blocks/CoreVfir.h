#pragma once
// CoreVfir: the FIR and Volterra kernel engine. It holds rows of kernels;
// each row has one convolver per channel and a kernel-set selector that
// turns the coordinate vector (entries in 0..1) into the row's kernel. Row 0
// is the linear FIR; row r > 0 convolves the input raised to the power r + 1
// and all rows' results are summed (a diagonal Volterra series).
// On top of that: a gradual row-0 blend to a new kernel (CoreVfbl), a level
// detector driving one coordinate (CoreVfdt), listening modes that pin that
// coordinate, a bypass path (delayed input times a gain) and access to the
// current row-0 kernel for engines that filter on their own.
//
// Set-up (allocates): construct, setkn per row in row order, store one
// convolver per channel into each row's convs, alloc once; optionally a
// detector, bypass and listening list. Then updkn from the update callbacks
// and procd / procv / procn per block; those allocate nothing. One thread at
// a time; no locks.
#include <cstdint>

#include "engine/blocks/CoreVfbl.h"
#include "engine/blocks/CoreVfdt.h"
#include "engine/blocks/CoreVfrw.h"
#include "engine/dsp/CoreDlym.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CoreVfir {
 public:
  // Largest coordinate count.
  static constexpr int32_t kMaxCoords = 32;

  // CoreVfir: `channels` channels, n coordinates (entries 0..n, all 0),
  // rows 0..last each with `channels` empty convolver handles; first row
  // is the lowest row in use. Flags, refresh range and listening modes 0.
  CoreVfir(int32_t channels, int32_t n, int32_t first, int32_t last);
  CoreVfir(const CoreVfir&) = delete;
  CoreVfir& operator=(const CoreVfir&) = delete;

  // setkn: installs row i's selector (null: none) and takes the kernel
  // length from its output; for row 0 a blend factor strictly between 0
  // and 1 turns the blend on (a new record of `time` seconds per step),
  // anything else turns it off. Stores the offset. A row outside 0..last is
  // ignored.
  void setkn(int32_t i, CoreSvca* root, CoreHndl<CorePool> pool, int32_t rate, double factor, double time,
             int32_t offset);
  // alloc: wires the rows' convolvers into power chains (the first row
  // writes, later rows add) and groups rows of equal latency. With `split`
  // and rows 0 and 1 present, row 1 also writes (row 0 then runs alone
  // through procd and the others through procn).
  void alloc(bool split);
  // updkn: recomputes row i's kernel from `coords` and the stepped flags and
  // loads it (row 0 with blend on: starts a blend instead).
  void updkn(const double* coords, int32_t i) noexcept;
  // procd: linear block: bypass, listening pin, level detection, blend step
  // and row 0 on channel c into channel c + out (in place for out = 0).
  void procd(double* const* ch, int32_t frames, int32_t out) noexcept;
  // procv: every row in place (the blend step first).
  void procv(double* const* ch, int32_t frames) noexcept;
  // procn: the rows from the first nonlinear row on, in place.
  void procn(double* const* ch, int32_t frames) noexcept;
  // setls: the listening-mode list from a ";"-separated text ("NULL": one
  // mode 0) and the height of listening mode 100's impulse.
  void setls(const CoreStrg& text, double value);
  // kern0: runs row 0's selector and answers channel 0 of its kernel (null
  // without a selector or channel).
  const double* kern0() noexcept;
  // updpn: the pending-update step for engines that filter on their own:
  // true when the caller is to reload row 0 from the selector's buffer.
  bool updpn(int32_t frames) noexcept;
  // kcopy: min(kernel length, count) samples of channel c of the current
  // row-0 kernel into dst, the rest of count zeroed.
  void kcopy(int32_t c, double* dst, int32_t count) const noexcept;
  // pkpos: the mean position of the largest positive sample of channel 0
  // over the leaf kernels of the examined rows; -1 when none was examined.
  int32_t pkpos() const;

  // row: row i (i in 0..last).
  CoreVfrw& row(int32_t i) { return rows.at(static_cast<uint32_t>(i)); }
  // conv: row i's convolver of channel c (null when not stored).
  CoreScnv* conv(int32_t i, int32_t c) noexcept;
  // setbp: bypass on with linear gain g and a delay of d samples per channel.
  void setbp(CoreHndl<CorePool> pool, double g, int32_t d);
  // setdt: installs a level detector (level-driven on); the refresh range is
  // rows [from, end). The detector's coordinate becomes the level coordinate.
  void setdt(CoreVfdt* detector, int32_t from, int32_t end);
  // listening: the listening-mode list (table element 0).
  const CoreVect<double>& listening() const noexcept { return *ltable.at(0); }

  int32_t channels;
  // coords and stepped: n + 1 entries, and at least one per level a kernel-set
  // tree may have (the entries past n stay 0).
  CoreVect<double> coords;        // 1..n from parameters; 0 for the level detector
  CoreVect<uint8_t> stepped;      // non-zero: no crossfade for that coordinate
  CoreBarr<CoreVfrw> rows;
  CoreHndl<CoreVfbl> blend;
  CoreHndl<CoreVfdt> detector;
  uint8_t blendon = 0;
  uint8_t levelon = 0;
  uint8_t pending = 0;            // update pending (set by engines that filter on their own)
  uint8_t blendrun = 0;
  uint8_t bypass = 0;
  int32_t first;                  // lowest row in use
  int32_t firstnl;                // max(first, 1)
  int32_t last;                   // highest row
  int32_t rowcount;               // last + 1
  int32_t refresh[2] = {0, 0};    // rows [refresh[0], refresh[1]) follow the level coordinate
  uint32_t n;
  int32_t klen = 0;               // kernel length of the installed selectors
  int32_t offset = 0;             // impulse position / latency share
  int32_t levelc = 0;             // the level coordinate's index
  int32_t lmode = 0;              // applied listening mode
  int32_t lreq = 0;               // requested listening mode
  CoreVect<CoreVect<double>> ltable;  // element 0: the listening-mode list
  double impulse = 0.0;           // listening mode 100's impulse height
  double bpgain = 1.0;            // bypass gain, linear
  CoreHndl<CoreDlym> bpdelay;

 private:
  // load: row i's convolvers take channel c of `k` (a missing channel: null).
  void load(int32_t i, const CoreAbuf* k) noexcept;
  // power: procm then procs over rows [from, last].
  void power(double* const* ch, int32_t frames, int32_t from) noexcept;
  // detect: the level measurement of one block.
  void detect(double* const* ch, int32_t frames) noexcept;
};
