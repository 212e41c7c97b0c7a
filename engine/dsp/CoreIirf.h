#pragma once
// CoreIirf: cascade filter on doubles for detector signals, one sample at a
// time. Kinds: 0 first-order high-pass sections, 1 a fixed third-order
// pole-zero filter rising towards high frequencies, 2 a cascade of biquad
// high-pass sections, 3 a cascade of biquad low-pass sections. No lock.
#include <cstdint>

#include "engine/dsp/CoreBiqd.h"
#include "engine/dsp/CorePzfl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreVect.h"

class CoreIirf {
 public:
  struct Section {
    double p0 = 0.0;  // first-order coefficients
    double p1 = 0.0;
    double x1 = 0.0;  // previous input
    double y = 0.0;   // output
    CoreBiqd biquad;
  };

  // The kinds (setmd).
  static constexpr int kFirstOrderHighPass = 0;
  static constexpr int kPoleZero = 1;
  static constexpr int kBiquadHighPass = 2;
  static constexpr int kBiquadLowPass = 3;

  // CoreIirf: order/2 sections, kind 0, no active section.
  explicit CoreIirf(int order);
  CoreIirf(const CoreIirf&) = delete;
  CoreIirf& operator=(const CoreIirf&) = delete;

  // setmd: choose the kind; 1 builds a new pole-zero filter when the kind
  // changes, any value other than 1..3 selects 0, the same kind again keeps
  // everything.
  void setmd(int kind);
  // setfc: set the cutoff frequency (Hz) at rate fs for a filter of the given
  // order (order/2 sections, limited to the constructed count); the damping
  // matters only for kind 0.
  void setfc(double freq, double damping, double fs, int order) noexcept;
  // tick_: filter one sample.
  double tick_(double x) noexcept;

  int32_t sections() const noexcept { return n_; }
  int32_t active() const noexcept { return active_; }
  int32_t kind() const noexcept { return kind_; }
  const Section& section(int i) const noexcept { return *secs_.at(static_cast<uint32_t>(i)); }
  const CoreHndl<CorePzfl>& pzfl() const noexcept { return pz_; }

 private:
  int32_t n_;
  int32_t active_ = 0;
  CoreVect<Section> secs_;
  int32_t kind_ = 0;
  CoreHndl<CorePzfl> pz_;
};
