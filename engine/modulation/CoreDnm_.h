#pragma once
// CoreDnm_: a dynamics module, the gain computer of a compressor or expander
// at control rate. It reads a threshold level, an input level and a ratio
// from three modulated variables (range -1..+1, so each value is its
// source's bipolar value), turns them once per control step into a linear
// gain and publishes 2 x gain - 1 into its own registry slot ("DNM1" or
// "DNM2"), where any modulated variable can follow it.
//
// The settings layer writes pending fields (texts, range limit, gain offset,
// expander and curve words) that take effect only on rebnd(). No lock: run()
// executes on the control-step thread and allocates nothing.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CoreDnm_ {
 public:
  // Highest curve exponent kept; a larger one is stored as this.
  static constexpr int16_t kMaxCurve = 8;

  // CoreDnm_: the module `name` with its threshold, input and ratio variables
  // (owner tag `name`, bound to "OFF") publishing into `slot`; inactive.
  CoreDnm_(CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot);
  CoreDnm_(const CoreDnm_&) = delete;
  CoreDnm_& operator=(const CoreDnm_&) = delete;

  // load: the state of a program without a section for this module: inactive,
  // compressor, no curve (exponent -1), gain, range limit and offset 0, the
  // three variables bound to the empty text. Pending fields stay.
  void load();
  // setsr: configure: bind input, threshold and ratio (range -1..+1), store
  // the law (compress flag, range limit in dB and its reciprocal, gain offset
  // in dB, curve flag, curve exponent capped at 8), become active when the
  // input follows a slot other than "OFF" (never inactive), gain 0.
  void setsr(CoreStrg threshold, CoreStrg input, bool compress, CoreStrg ratio, bool curve, int16_t exponent,
             double rangelimit, double offset);
  // run: one control step: computes the gain when active, then publishes
  // flush(2 x gain - 1) into the slot, active or not.
  void run() noexcept;
  // The source texts of text_ and settx.
  static constexpr int32_t kThresholdText = 0;
  static constexpr int32_t kInputText = 1;
  static constexpr int32_t kRatioText = 2;
  // text_: the source text of the threshold (0), input (1) or ratio (2)
  // variable; the empty text for other types.
  CoreStrg text_(int32_t type) const;
  // settx: stores the pending threshold (0), input (1) or ratio (2) source
  // text; other types change nothing.
  void settx(int32_t type, const CoreStrg& text);

  // setprl, setpgo: store the pending range limit / gain offset (dB).
  void setprl(double v) noexcept { prange = v; }
  void setpgo(double v) noexcept { poffset = v; }
  // setpxw, setpcw: store the pending expander word (0 = compressor) / curve
  // word (-1 = no curve, else exponent + 1).
  void setpxw(int16_t w) noexcept { pexpand = w; }
  void setpcw(int16_t w) noexcept { pcurve = w; }
  // expwd: 1 when the expander law is in use, else 0.
  int16_t expwd() const noexcept { return compress == 0 ? 1 : 0; }
  // crvwd: 0 when the curve is off, else the curve exponent + 1.
  int16_t crvwd() const noexcept { return curve == 0 ? 0 : static_cast<int16_t>(exponent + 1); }
  // rebnd: setsr with the pending texts, the compressor law exactly when the
  // pending expander word is 0, the curve on exactly when the pending curve
  // word is not -1 with exponent word - 1, and the pending range limit and
  // gain offset.
  void rebnd();

  CoreStrg name;                      // "DNM1" or "DNM2"; owner tag of the variables
  CoreStrg pthresh, pinput, pratio;   // pending source texts
  double rangelimit = 0.0;            // dB above threshold the law acts on
  double gain = 0.0;                  // current linear gain factor
  double offset = 0.0;                // dB added above threshold
  double recip = 0.0;                 // 1 / range limit when above 0, else 0
  double prange = 0.0, poffset = 0.0; // pending range limit and gain offset
  int16_t exponent = -1;              // ratio-curve exponent, at most 8
  int16_t pexpand = 0, pcurve = -1;   // pending expander and curve words
  uint8_t active = 0;                 // computes only while set
  uint8_t compress = 1;               // 1: slope r (compressor); 0: slope 1/r (expander)
  uint8_t curve = 0;                  // ratio bent towards 1 near the threshold
  CoreHndl<CoreMvar> thresh, input, ratio;
  CoreHndl<CoreMslt> slot;            // output slot
};
