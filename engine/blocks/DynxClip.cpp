/*
 * Scales each sample of two channels by a gain read from a sampled curve at the sample's own
 * level. cfclp fills the value tables from texts, prime sizes the curve copies once the grid
 * exists, and updcl turns control values into the gains, offsets and knee that the stages read
 * from the shared engine state, so it has to run before the first block. clphalf looks the curve
 * up per sample, pclps uses a shaper tabulated from the same curve, and pclpz repeats clphalf's
 * gain reading for the meters alone.
 */
#include "engine/blocks/DynxClip.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

double valueAt(const CoreVect<double>& t, double x) {
  // An empty table is passed as null with count 0, so its first element is never asked for.
  return tablerp(t.count() > 0 ? t.at(0) : nullptr, static_cast<int>(t.count()), x);
}

// Slots and defaults of the tables read with numlistn.
struct Deflt {
  int32_t slot;
  double value;
};
constexpr Deflt kDefaults[] = {{28, 1.0}, {29, 0.0}, {31, 0.0}, {47, 1.0}, {49, 0.0}, {50, 0.0}};

// Mid/side split of sample i of two channels; the returned pair in r0, r1.
void split(const CoreDynx& e, double* const* ch, int32_t i, double& r0, double& r1) noexcept {
  // Weights 0 and 1 are the mid and side shares to process, 2 and 3 the shares that go past. Each
  // pair adds up to 1, so the parts sum to the input. With weights 1, 0, 0, 1 the samples 0.8 and
  // 0.2 become 0.5 and 0.5, with 0.3 and -0.3 left over.
  const double S = ch[0][i] + ch[1][i], D = ch[0][i] - ch[1][i];
  ch[0][i] = (D * e.msw[1] + S * e.msw[0]) * 0.5;
  ch[1][i] = (S * e.msw[0] - D * e.msw[1]) * 0.5;
  r0 = (D * e.msw[3] + S * e.msw[2]) * 0.5;
  r1 = (S * e.msw[2] - D * e.msw[3]) * 0.5;
}

// Zero belongs to the non-negative half, so calls with 1 and -1 divide the samples without
// overlap. Any other value of half skips nothing.
bool skipped(int32_t half, double x) noexcept { return (half == 1 && x < 0.0) || (half == -1 && x >= 0.0); }

// The working curve's slopes after a change of its values.
void slopes(CoreDynx& e) noexcept {
  const CoreVect<double>& grid = e.table(17);
  const CoreVect<double>& work = e.table(18);
  CoreVect<double>& s = e.table(20);
  for (uint32_t j = 0; j < s.count() && j + 1 < work.count() && j + 1 < grid.count(); ++j) {
    // Grid points that coincide get slope 0, which avoids a division by zero.
    const double dx = *grid.at(j + 1) - *grid.at(j);
    *s.at(j) = dx != 0.0 ? (*work.at(j + 1) - *work.at(j)) / dx : 0.0;
  }
}

void copyInto(CoreVect<double>& to, const CoreVect<double>& from) noexcept {
  // Copies as many values as both tables hold and never resizes, so control updates do not
  // allocate.
  for (uint32_t j = 0; j < to.count() && j < from.count(); ++j) *to.at(j) = *from.at(j);
}

// The wet sample after the gain: the hook, curve-mode-1 compensation and
// the final gain.
double finish(CoreDynx& e, double y, int32_t j, DynxClip::Hook hook, void* ctx) noexcept {
  // The hook sees the sample with the drive still in it; the compensation, which divides drive and
  // ceiling gain out, has to follow it.
  if (hook != nullptr) hook(ctx, &y, j);
  if (e.curvemode == 1) y *= e.curvecomp;
  return y * e.finalgain;
}

}  // namespace

int32_t DynxClip::cfclp(CoreDynx& e, const Config& c) {
  e.rate = c.rate;
  e.driveaudio = c.driveaudio;
  e.automakeup = c.automakeup;
  e.curveout = c.curveout;
  e.curvescale = c.curvescale;
  e.ceilext = c.ceilext;
  e.adaaon = c.adaa;
  e.shapermode = c.shapermode;
  e.ceilgain = 1.0;
  // Both arrays get their full slot count before any text is read, because the lines below write
  // into the slots directly.
  e.tables.resize(CoreDynx::kSlots);
  e.current.resize(CoreDynx::kSlots);
  for (int32_t k : {1, 0, 6, 7, 10, 26, 25}) numlist(c.text[k], e.table(k));
  // Slot 27 is read apart from the other defaults, since the answer of numlistn also decides
  // whether mid/side is on.
  e.msOn = numlistn(c.text[27], e.table(27), 0.0) ? 1 : 0;
  for (const Deflt& d : kDefaults) numlistn(c.text[d.slot], e.table(d.slot), d.value);
  e.msActive = 0;
  e.hook = nullptr;
  e.hookctx = nullptr;
  e.meterinv = e.rms = e.tscale = e.hold = e.band = 0;
  for (uint8_t& g : e.groups) g = 0;
  e.holdlen = 0;
  e.optc = e.optd = 0;
  e.metermode = 0;
  e.mingain = e.maxgain = 1.0;
  e.lastcurve = 0.0;
  e.cur(30) = c.driveoffset;
  e.adaa.reset();
  if (!c.adaa) return 0;
  e.adaa = CoreHndl<CoreAdaa>(new CoreAdaa(c.prefilter));
  if (c.shapermode == 0 || c.shapermode == 3) {
    // The shaper is prepared first, because its latency sets the length of both delay lines.
    e.adaa->prepr(e.pool, c.shaperprep);
    // The dry paths wait for the shaper: its line plus the 3 samples of its
    // filter and antiderivative.
    for (CoreHndl<CoreDlym>* d : {&e.delay, &e.drydelay}) {
      *d = CoreHndl<CoreDlym>(new CoreDlym(e.pool, 2));
      (*d)->setdl(e.adaa->latency() + 3);
      (*d)->clear();
    }
  }
  return 3;
}

void DynxClip::prime(CoreDynx& e) {
  const uint32_t n = e.table(17).count();
  // Slots 58 and 59 hold the scope's shortened curve, 63 and 64 the shaper's. A grid of another
  // size needs a new call. While they are empty, updcl works out a length of 0 and sends the full
  // curve.
  for (int32_t k : {58, 59, 63, 64}) e.table(k).resize(n);
}

double DynxClip::gainAt(CoreDynx& e, double L) noexcept {
  // Beyond the knee the gain falls as fast as the level rises, so the output stands still. With
  // the knee at -6 dB and gain -2 dB, level 0 gets -8 dB, and both levels come out at -8 dB.
  if (e.ceilext && L >= e.cur(54)) return e.cur(55) - (L - e.cur(54));
  return e.curvedb(L);
}

void DynxClip::updcl(CoreDynx& e, const double* c, double* result) noexcept {
  if (e.current.count() == 0 || e.table(17).count() == 0) return;
  e.cur(0) = valueAt(e.table(0), c[3]);
  e.cur(6) = valueAt(e.table(6), c[2]);
  e.cur(7) = valueAt(e.table(7), c[0]);
  // Modes are discrete, so the nearest entry is taken; interpolating could yield a mode that is
  // not in the table.
  e.cur(10) = tabnear(e.table(10), c[4]);
  e.listen = static_cast<int32_t>(e.cur(10));
  e.cur(29) = tabnear(e.table(29), c[9]);
  e.curvemode = static_cast<int32_t>(e.cur(29));
  e.cur(26) = valueAt(e.table(26), c[5]);
  e.cur(25) = valueAt(e.table(25), c[6]);
  e.cur(49) = valueAt(e.table(49), c[12]);
  e.cur(31) = valueAt(e.table(31), c[10]);
  e.cur(50) = valueAt(e.table(50), c[13]);
  if (e.msOn) {
    e.cur(27) = valueAt(e.table(27), c[7]);
    double P = (e.cur(27) + 1.0) * 0.5;
    // Zero, subnormal, infinite and NaN positions all become 0, so the weights stay finite.
    if (!std::isnormal(P)) P = 0.0;
    e.msActive = P != 0.5 ? 1 : 0;
    double* w = e.msw;
    if (P <= 0.5) {
      // Up to the middle the mid is processed in full and the side in part, above it the other way
      // round. Balance -0.5 gives P = 0.25 and weights 1, 0.5, 0, 0.5. At exactly 0.5 nothing goes
      // past, and the stages skip the split.
      w[0] = 1.0, w[1] = 2.0 * P, w[2] = 0.0, w[3] = 1.0 - 2.0 * P;
    } else {
      w[0] = 1.0 - (P - 0.5) * 2.0, w[1] = 1.0, w[2] = (P - 0.5) * 2.0, w[3] = 0.0;
    }
  }
  const double A = valueAt(e.table(28), c[8]);
  e.cur(28) = A;
  e.cur(25) *= A;
  e.cur(0) *= A;
  e.cur(6) *= A;
  // The factor scales the drive but not its offset: offset 3 dB, drive 6 dB and factor 0.5 give 6
  // dB. The dB values are scaled here, before they are turned into linear gains.
  e.cur(26) = e.cur(30) + A * e.cur(26);
  e.cur(60) = e.cur(61) = e.cur(26);
  e.makeup = CoreDynx::lin(e.cur(6));
  e.drive = CoreDynx::lin(e.cur(26));
  e.outgain = CoreDynx::lin(e.cur(25));
  e.finalgain = CoreDynx::lin(e.cur(49));
  e.mix = e.cur(7) * 0.01;
  e.dry = 1.0 - e.mix;
  if (e.ncurves >= 2) {
    e.mrpcv(c[1]);
    // The morphed curve is kept unscaled in slot 48, as the base for the scaling further down.
    if (e.curvescale) copyInto(e.table(48), e.table(18));
  }
  if (e.automakeup) {
    const double R = e.cur(21);
    // This replaces the threshold set above. With value 21 at -20 and knee 0.5 the threshold
    // becomes -10, so a driven level of 0 dB is looked up at -20 + 10 = -10. The gain H is read at
    // that very point, and the ceiling gain of -H brings it back to 0 dB.
    e.cur(0) = (1.0 - e.cur(31)) * R;
    const double H = e.curvedb(e.cur(31) * R);
    const double J = e.curvedb(0.0);
    e.cur(62) = -H;
    const double K = H - J;
    e.ceilgain = CoreDynx::lin(-H);
    e.drive *= CoreDynx::lin(K);
    e.cur(60) += K;
    e.cur(61) += K;
  } else {
    e.ceilgain = 1.0;
    e.cur(62) = 0.0;
  }
  e.msret = e.outgain;
  // Taken after auto-makeup, which may have changed both factors.
  e.curvecomp = 1.0 / (e.ceilgain * e.drive);
  if (e.curvescale) {
    CoreVect<double>& work = e.table(18);
    // Scaling starts from the stored base each time. Otherwise a factor of 0.5 would make the
    // curve 0.25 after two updates.
    copyInto(work, e.table(48));
    e.cur(47) = valueAt(e.table(47), c[11]);
    for (uint32_t j = 0; j < work.count(); ++j) *work.at(j) *= e.cur(47);
    slopes(e);
  }
  if (e.curveout && result != nullptr) *result = -e.curvedb(e.cur(21) - e.cur(0));
  const CoreVect<double>& grid = e.table(17);
  const CoreVect<double>& work = e.table(18);
  const uint32_t n = std::min(grid.count(), work.count());
  uint32_t E = 0;
  double F = 0.0;
  if (e.ceilext && n > 0) {
    // Slots 60 and 61 cancel out, so a grid level plus its gain plus shift is the output level in
    // dB after the ceiling correction.
    const double shift = e.cur(61) - (e.cur(60) - e.cur(0) + e.cur(21)) + e.cur(62);
    for (E = 0;; ++E) {
      // The search stops at the first grid point whose output reaches 0 dB. With shift 0, level -6
      // with gain 4 gives -2 and goes on; level 0 with gain 1 gives 1, so the knee is 0 and its
      // gain is lowered by 1 to 0. If no point gets there, the last one serves, with its gain
      // unchanged.
      F = *grid.at(E) + *work.at(E) + shift;
      if (F >= 0.0 || E + 1 >= n) break;
    }
    if (F <= 0.0) F = 0.0;
    e.cur(54) = *grid.at(E);
    e.cur(55) = *work.at(E) - F;
  }
  // Truncated copies up to the knee, the last point lowered to the ceiling.
  const uint32_t m = std::min({E + 1, n, e.table(58).count(), e.table(63).count()});
  auto truncate = [&](int32_t kg, int32_t kc) {
    CoreVect<double>& g = e.table(kg);
    CoreVect<double>& v = e.table(kc);
    for (uint32_t j = 0; j < m; ++j) {
      *g.at(j) = *grid.at(j);
      *v.at(j) = *work.at(j);
    }
    if (m > 0) *v.at(m - 1) -= F;
  };
  if (e.scope.valid()) {
    if (e.optd && m > 0) {
      truncate(58, 59);
      e.cur(53) = 0.0;
      e.scope.write(e.scope.ctx, 0, e.table(58).at(0), static_cast<int32_t>(m));
      e.scope.write(e.scope.ctx, 1, e.table(59).at(0), static_cast<int32_t>(m));
    } else if (n > 0) {
      e.scope.write(e.scope.ctx, 1, work.at(0), static_cast<int32_t>(n));
    }
  }
  // The shaper's table is made again in every update, after scaling and knee search, so it matches
  // the curve that clphalf reads.
  if (e.adaa.valid()) {
    if (e.optd && m > 0) {
      truncate(63, 64);
      e.adaa->tabln(e.shapermode, e.table(63).at(0), e.table(64).at(0), m);
    } else if (n > 0) {
      e.adaa->tabln(e.shapermode, grid.at(0), work.at(0), n);
    }
  }
  // Drive and curve offset merge into one input factor, which value 57 divides out again. A drive
  // of 6 dB with an offset of -10 dB gives -4 dB: about 0.631 in and 1.585 out, times the ceiling
  // gain.
  e.cur(56) = CoreDynx::lin(CoreDynx::todb(e.drive) + e.cur(21) - e.cur(0));
  e.cur(57) = e.ceilgain / e.cur(56);
}

void DynxClip::clphalf(CoreDynx& e, double* const* ch, int32_t n, int32_t half, Hook hook, void* ctx) noexcept {
  if (e.current.count() == 0 || e.table(17).count() == 0) return;
  const bool ms = e.msOn && e.msActive;
  const double off = e.cur(21) - e.cur(0);
  const double wet = e.makeup * e.mix;
  for (int32_t i = 0; i < n; ++i) {
    double r0 = 0.0, r1 = 0.0;
    if (ms) split(e, ch, i, r0, r1);
    for (int32_t j = 0; j < 2; ++j) {
      const double x = ch[j][i];
      if (skipped(half, x)) continue;
      const double L = CoreDynx::todb(std::fabs(x) * e.drive) + off;
      // The curve can only turn a sample down; gains above 1 are capped before makeup and ceiling
      // gain are applied.
      const double o = std::min(CoreDynx::lin(gainAt(e, L)), 1.0);
      e.lastcurve = L;
      // The meter value includes the mix: gain 0.5 at half mix counts as 0.75. The stages only
      // ever lower it.
      e.mingain = std::min(e.mingain, 1.0 - (1.0 - o) * e.mix);
      // The level above includes the drive in either case; this flag decides whether the audio is
      // multiplied by it too.
      const double a = e.driveaudio ? x * e.drive : x;
      double y;
      if (e.listen == 1 || e.listen == 100)
        y = a;
      else if (e.listen == 2)
        y = (1.0 - o * wet + e.dry) * a * e.outgain;
      else
        y = finish(e, (o * wet * e.ceilgain + e.dry) * a * e.outgain, j, hook, ctx);
      ch[j][i] = y;
    }
    if (ms) {
      ch[0][i] += r0 * e.msret;
      ch[1][i] += r1 * e.msret;
    }
  }
}

void DynxClip::pclps(CoreDynx& e, double* const* ch, int32_t n, Hook hook, void* ctx) noexcept {
  CoreAdaa* s = e.adaa.get();
  CoreDlym* dl = e.delay.get();
  CoreDlym* dd = e.drydelay.get();
  if (s == nullptr || dl == nullptr || dd == nullptr || e.current.count() == 0) return;
  const bool ms = e.msOn && e.msActive;
  const bool shaped = e.shapermode == 0 || e.shapermode == 3;
  const double scale = e.cur(56);
  const double wet = e.makeup * e.cur(57) * e.mix * e.outgain, dry = e.dry * e.outgain;
  for (int32_t i = 0; i < n; ++i) {
    double r[2] = {0.0, 0.0};
    if (ms) split(e, ch, i, r[0], r[1]);
    for (int32_t j = 0; j < 2; ++j) {
      if (shaped) {
        const double x = ch[j][i];
        // Shaper and dry delay both run before the listening mode is looked at, so their histories
        // stay in step when a mode drops one of the results.
        double d = s->tick_(j, x * scale, nullptr);
        double a = dl->tick_(j, x);
        if (e.driveaudio) {
          d *= e.drive;
          a *= e.drive;
        }
        double y;
        if (e.listen == 1 || e.listen == 100)
          y = a;
        else if (e.listen == 2)
          y = 0.0;
        else
          y = finish(e, d * wet + a * dry, j, hook, ctx);
        ch[j][i] = y;
      }
      // The share that went past the shaper is delayed as well, so that it lines up with the
      // processed part it is added to.
      if (ms) ch[j][i] += dd->tick_(j, r[j] * e.msret);
    }
  }
}

void DynxClip::pclpz(CoreDynx& e, const double* const* ch, int32_t n, int32_t half) noexcept {
  if (e.current.count() == 0 || e.table(17).count() == 0) return;
  const bool ms = e.msOn && e.msActive;
  const double off = e.cur(21) - e.cur(0);
  for (int32_t i = 0; i < n; ++i) {
    // Works on copies, so the audio stays untouched. The split repeats clphalf's for the processed
    // share alone, since the remainder has no effect on the meters.
    double v[2] = {ch[0][i], ch[1][i]};
    if (ms) {
      const double S = v[0] + v[1], D = v[0] - v[1];
      v[0] = (D * e.msw[1] + S * e.msw[0]) * 0.5;
      v[1] = (S * e.msw[0] - D * e.msw[1]) * 0.5;
    }
    for (double x : v) {
      if (skipped(half, x)) continue;
      const double L = CoreDynx::todb(std::fabs(x) * e.drive) + off;
      const double m = CoreDynx::lin(gainAt(e, L));
      e.lastcurve = L;
      e.mingain = std::min(e.mingain, 1.0 - (1.0 - std::min(m, 1.0)) * e.mix);
    }
  }
}
