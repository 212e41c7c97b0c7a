#pragma once
// CoreEnv_: envelope generator: a triggered five-stage contour (attack,
// decay, slope, sustain, release) run once per control tick and published
// as 2|output| - 1 into its own registry slot ("ENV1", "ENV2"). An
// activation source rising to 0 or more (re)starts it; a deactivation source
// rising to 0 or more, or held there when the envelope starts, requests the
// release, which begins once attack, decay and slope have run. A level
// source scales the levels and a time source the stage durations.
//
// The stage clock and bounds are 64-bit, so a sustain of any length keeps
// counting. No lock: run() executes on the control-step thread and
// allocates nothing; setsr() and clear() run while no control step does.
#include <cstdint>

#include "engine/modulation/CoreMsrc.h"
#include "engine/modulation/CoreMvar.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreMslt.h"
#include "engine/runtime/CoreStrg.h"

class CoreEnv_ {
 public:
  // Setup: one complete configuration, as setsr takes it; also the edit
  // copy that the settings layer fills field by field and applies whole.
  struct Setup {
    CoreStrg activ, deactiv;  // activation and deactivation source texts
    double levels[4] = {};    // start, attack, break, sustain
    int32_t times[4] = {};    // attack, decay, slope, release (samples)
    int16_t curves[4] = {};   // attack, decay, slope, release exponents
    double lfactor = 0.0;     // level factor
    CoreStrg lsource;         // level source text
    double tfactor = 0.0;     // time factor
    CoreStrg tsource;         // time source text
  };

  // CoreEnv_: the generator `name` with its four variables ("Activ Control",
  // "Deactiv Control", "Level Control", "Source Control", range -1..1, owner
  // `name`) publishing into `slot`; idle, without an activation source.
  CoreEnv_(CoreStrg name, CoreHndl<CoreMsrc> registry, CoreHndl<CoreMslt> slot);
  CoreEnv_(const CoreEnv_&) = delete;
  CoreEnv_& operator=(const CoreEnv_&) = delete;

  // setsr: stores levels, times, curves and factors; binds activation and
  // deactivation (range -1..1) and level and time (range 0..1); clears the
  // clock, the output and the four flags. The generator has an activation
  // source exactly when the activation text names a slot other than "OFF".
  void setsr(CoreStrg activ, CoreStrg deactiv, const double levels[4], const int32_t times[4],
             const int16_t curves[4], double lfactor, CoreStrg lsource, double tfactor, CoreStrg tsource);
  // setsr: the same with a whole configuration (the edit copy).
  void setsr(const Setup& s);
  // clear: the unloaded state: no activation source; output, factors,
  // levels, times and curves 0; the variables bound to the empty text.
  void clear();
  // run: one control tick of `samples` samples; publishes in every case.
  void run(double samples) noexcept;
  // The variables of getvr.
  static constexpr int32_t kActivation = 0;
  static constexpr int32_t kDeactivation = 1;
  static constexpr int32_t kLevel = 2;
  static constexpr int32_t kTime = 3;
  // The stages (stage()), in their order.
  static constexpr int16_t kAttack = 0;
  static constexpr int16_t kDecay = 1;
  static constexpr int16_t kSlope = 2;
  static constexpr int16_t kSustain = 3;
  static constexpr int16_t kRelease = 4;
  static constexpr int16_t kFinished = 5;

  // getvr: variable i (0 activation, 1 deactivation, 2 level, 3 time); an
  // empty handle for any other i.
  CoreHndl<CoreMvar> getvr(int32_t i) const;
  // settings: the configuration in use, the four variables' source texts as
  // bound.
  Setup settings() const;

  double output() const noexcept { return output_; }
  int16_t stage() const noexcept { return stage_; }
  bool running() const noexcept { return running_ != 0; }
  bool hasactiv() const noexcept { return hasactiv_ != 0; }

  CoreStrg name;
  Setup edit;  // edit copy: written by the settings layer, never read here

 private:
  // bind: binds the four variables to the given texts with their ranges.
  void bind(const CoreStrg& activ, const CoreStrg& deactiv, const CoreStrg& lsource, const CoreStrg& tsource);
  // advance: the next stage begins (the clock has passed the stage end, or
  // sustain is left for release).
  void advance() noexcept;

  int64_t clock_ = 0;       // samples since activation
  int16_t stage_ = 0;       // 0 attack .. 4 release, 5 finished
  int16_t curve_ = 0;       // exponent of the running stage
  int64_t start_ = 0;       // stage start on the clock
  int64_t end_ = 0;         // stage end on the clock
  int32_t times_[4] = {};   // attack, decay, slope, release
  int16_t curves_[4] = {};  // attack, decay, slope, release
  double lfactor_ = 0.0;
  double tfactor_ = 0.0;
  double output_ = 0.0;
  uint8_t activ_ = 0;       // activation seen at the last tick
  uint8_t deactiv_ = 0;     // deactivation seen at the last tick
  uint8_t running_ = 0;
  uint8_t release_ = 0;     // release requested
  double levels_[4] = {};   // start, attack, break, sustain
  double from_ = 0.0;       // stage start level
  double target_ = 0.0;     // stage target level
  uint8_t hasactiv_ = 0;
  CoreHndl<CoreMvar> vactiv_, vdeactiv_, vlevel_, vtime_;
  CoreHndl<CoreMslt> slot_;
};
