/*
 * Filters one sample at a time through the kind chosen by setmd. setfc writes coefficients only
 * for the current kind, so it has to follow a change of kind; tick_ then passes the sample through
 * the active sections in turn, each fed by the one before. With no active section the input comes
 * back unchanged.
 */
#include "engine/dsp/CoreIirf.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/Denormal.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {
constexpr double kIirfPi = 3.14159265358979323846;
constexpr double kButterQ = 0.707106781185;
constexpr double kPzZeros[3] = {0.99572754, 0.94790649, 0.53567505};
constexpr double kPzPoles[3] = {0.98443604, 0.83392334, 0.07568359};
}  // namespace

CoreIirf::CoreIirf(int order) : n_(std::max(order / 2, 0)) {
  secs_.resize(static_cast<uint32_t>(n_));
  // Order 1 gives 1 / 2 = 0 active sections, so a new filter passes its input through.
  setfc(0.0, 0.0, 44100.0, 1);
}

void CoreIirf::setmd(int kind) {
  if (kind != kPoleZero && kind != kBiquadHighPass && kind != kBiquadLowPass) kind = kFirstOrderHighPass;
  if (kind == kind_) return;
  if (kind == kPoleZero) pz_ = CoreHndl<CorePzfl>(new CorePzfl(kPzZeros, 3, kPzPoles, 3));
  kind_ = kind;
}

void CoreIirf::setfc(double freq, double damping, double fs, int order) noexcept {
  const int S = order / 2;
  switch (kind_) {
    case kFirstOrderHighPass: {
      active_ = std::clamp(S, 0, n_);
      const double K = std::tan(kIirfPi * freq / fs);
      // At freq 0, K and v are 0 and both coefficients become 1, so a section starting from zero
      // returns its input.
      const double v = K * (numSqrt2 * (1.0 - damping) + K);
      for (int i = 0; i < active_; ++i) {
        Section& s = *secs_.at(static_cast<uint32_t>(i));
        s.p0 = flushd(1.0 / (v + 1.0));
        s.p1 = flushd(1.0 - v);
      }
      break;
    }
    case kBiquadHighPass:
    case kBiquadLowPass: {
      active_ = std::clamp(S, 0, n_);
      // Normalised frequency is capped at 0.5, half the sample rate.
      const double fn = std::min(freq / fs, 0.5);
      for (int i = 0; i < active_; ++i) {
        CoreBiqd& b = secs_.at(static_cast<uint32_t>(i))->biquad;
        b.rate = fs;
        b.freq = fn;
        b.type = kind_ == kBiquadHighPass ? CoreBiqd::kHighPass : CoreBiqd::kLowPass;
        b.q = kButterQ;
        b.gain = 0.0;
        b.dsgnb();
        // Each call restarts the biquads' history, whereas the first-order sections keep x1 and y.
        b.clear();
      }
      break;
    }
    default:
      break;  // the pole-zero filter is fixed
  }
}

double CoreIirf::tick_(double x) noexcept {
  switch (kind_) {
    case kPoleZero:
      return pz_.valid() ? pz_->tick_(x) : x;
    case kBiquadHighPass:
    case kBiquadLowPass:
      for (int i = 0; i < active_; ++i) x = flushd(secs_.at(static_cast<uint32_t>(i))->biquad.tickt(x));
      return x;
    default:
      for (int i = 0; i < active_; ++i) {
        Section& s = *secs_.at(static_cast<uint32_t>(i));
        // Needs the previous input, so x1 is replaced only afterwards.
        s.y = flushd((s.y * s.p0 + x - s.x1) * s.p1);
        s.x1 = x;
        x = s.y;
      }
      return x;
  }
}
