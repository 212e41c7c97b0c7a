/*
 * Runs audio through the fitters' sections and adds a correction FIR, so that the sum reproduces
 * the entries' combined kernel. The correction is that kernel minus the response of the cascaded
 * sections. The fitters have to be set up between setch and confg, which reads their sizes,
 * offsets and normalisations. updte selects length, mode and width; procs advances the Q searches
 * and calls rbcor once one finishes. The delay lines keep the section path, the correction path
 * and the mid/side bypass aligned.
 */
#include "engine/blocks/CoreFiir.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreScnf.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

// fiirSamples: int(int(s x 1000000) x rate / 1000000), saturated.
int32_t fiirSamples(double s, int32_t rate) {
  // Cutting to whole microseconds first matters for tiny times: 0.0000209 s counts as 20, which at
  // 48000 Hz is 0.96 and so 0 samples. The clamps keep the integer conversion in range.
  const double us = std::trunc(std::clamp(s * 1000000.0, -9.0e15, 9.0e15));
  const double v = std::trunc(us * rate / 1000000.0);
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

double tableread(CoreVect<double>& t, double x) {
  return t.count() > 0 ? tablerp(t.at(0), static_cast<int>(t.count()), x) : 0.0;
}

}  // namespace

CoreFiir::CoreFiir(CoreHndl<CorePool> p) : pool(p) {}

CoreFiir::~CoreFiir() {
  for (uint32_t i = 0; i < fitters.count(); ++i) {
    if (fitters.at(i)->valid()) (*fitters.at(i))->clear();
  }
}

void CoreFiir::setch(int32_t ch, int32_t r, int32_t n) {
  channels = ch;
  rate = r;
  entries = n;
  fitters.resize(static_cast<uint32_t>(std::max(n, 0)));
  for (int32_t i = 0; i < n; ++i) *fitters.at(static_cast<uint32_t>(i)) = CoreHndl<CoreFfit>(new CoreFfit(pool, i));
  convs.assign(static_cast<size_t>(std::max(ch, 0)), CoreHndl<CoreScnv>());
}

void CoreFiir::mkconv() {
  for (auto& c : convs) {
    // A convolver's length is fixed when it is built, so a new LC needs new objects. Every channel
    // gets the same correction.
    c = CoreHndl<CoreScnv>(new CoreScnf(pool, LC, B, maxbuffer, hint, false));
    c->setkn(correction.data(), 0);
  }
}

void CoreFiir::setln(double L) {
  LC = std::max(B, fiirSamples(L, rate));
  // The kernel reads the responses from `start` on: no further than NA.
  if (active != 0) LC = std::min(LC, NA - start);
  // The convolvers start with a zero correction, so only the sections are heard until rbcor loads
  // a real one.
  correction.assign(static_cast<size_t>(std::max(LC, 0)), 0.0);
  mkconv();
}

int32_t CoreFiir::confg(const Config& c, const char** why) {
  // A negative result means failure with the cause in `why`; otherwise it is the latency in
  // samples, 0 when inactive.
  active = correcting = c.active ? 1 : 0;
  ms = 0;
  const int32_t result = active != 0 ? confact(c, why) : 0;
  if (result < 0) return result;
  xy.setup(pool, c.xy, rate, c.xydim);
  return result;
}

int32_t CoreFiir::confact(const Config& c, const char** why) {
  B = c.B;
  maxbuffer = c.maxbuffer;
  hint = c.hint;
  NA = 0;
  offsetsum = 0;
  G = 1.0;
  numlist(c.lengths, tables[0]);
  numlist(c.listening, tables[1]);
  ms = c.ms ? 1 : 0;
  numlistn(c.widths, tables[2], 0.0);
  mode = 0;
  for (uint32_t i = 0; i < fitters.count(); ++i) {
    CoreFfit& f = **fitters.at(i);
    NA = std::max(NA, f.asize);
    // Cascaded kernels add their delays, so the combined kernel is centred on this sum.
    offsetsum += f.offset - f.latency;
    G = f.normalisation * G;
  }
  firresp.assign(static_cast<size_t>(NA), 0.0);
  secresp.assign(static_cast<size_t>(NA), 0.0);
  LI = std::max(fiirSamples(c.fadein, rate), 0);
  // Negating before the truncation and adding 1 keeps at least one sample: 0.01 s at 48000 Hz
  // gives 481, a fade-out of 0 gives 1. The last correction value is therefore faded to exactly 0.
  LO = std::max(1 - fiirSamples(-c.fadeout, rate), 1);
  goffset = fiirSamples(c.offset, rate);
  fadeout.assign(static_cast<size_t>(LO), 0.0);
  fadecrv(LO, fadeout.data(), 1);
  fadeout.back() = 0.0;
  fadein.assign(static_cast<size_t>(LI), 0.0);
  if (LI > 0) {
    fadecrv(LI, fadein.data(), 1);
    fadeinv(LI, fadein.data());
  }
  // An offset sum of 512 with a global offset of 128 starts at 384; the skipped samples are the
  // latency saved.
  start = std::max(0, offsetsum - goffset);
  if (offsetsum < 0 || offsetsum >= NA || start + goffset >= NA) {
    *why = "the entries' offset sum or the offset lies outside the analysis size";
    return -1;
  }
  // This guarantees that the cap in setln never pushes LC below B.
  if (NA - start < B) {
    *why = "fewer response samples than one correction block from the start on";
    return -1;
  }
  setln(tables[0].count() > 0 ? *tables[0].at(0) : 0.0);
  for (auto& cv : convs) {
    // mkconv creates nothing but CoreScnf objects, which makes this cast valid.
    if (!static_cast<CoreScnf*>(cv.get())->usable()) {
      *why = "a correction convolver refuses its block";
      return -1;
    }
  }
  copy = CoreHndl<CoreAbuf>(new CoreAbuf(pool, B, static_cast<int16_t>(channels)));
  side = CoreHndl<CoreAbuf>(new CoreAbuf(pool, B, 2));
  dsec = CoreHndl<CoreDlym>(new CoreDlym(pool, channels));
  dcor = CoreHndl<CoreDlym>(new CoreDlym(pool, channels));
  dside = CoreHndl<CoreDlym>(new CoreDlym(pool, 2));
  bufA.assign(static_cast<size_t>(NA), 0.0);
  bufB.assign(static_cast<size_t>(NA), 0.0);
  plan = CoreHndl<CoreFftp>(new CoreFftp(pool.get()));
  plan->init_(NA);
  ovslat = 0;
  ovsm = c.ovsm;
  oversampled = ovsm.valid() && c.factor >= 1 ? 1 : 0;
  if (oversampled != 0) {
    ovslat = c.ovslat;
    for (uint32_t i = 0; i < fitters.count(); ++i) (*fitters.at(i))->ovsrate = rate * c.factor;
  }
  goffcopy = goffset;
  dsec->setdl(goffset);
  dcor->setdl(ovslat);
  dside->setdl(goffset + ovslat);
  // The total latency holds both the global offset and the oversampling delay, whichever mode
  // runs.
  return goffset + ovslat;
}

void CoreFiir::updte(double a, double b, double c) {
  if (active == 0) return;
  const double len = tableread(tables[0], a);
  mapped[0] = len;
  const double lst = tables[1].count() > 0 ? tabnear(tables[1], b) : 0.0;
  mapped[1] = lst;
  mode = static_cast<int32_t>(lst);
  bool moved = false;
  if (len != lastv[0]) {
    lastv[0] = len;
    // This allocates and leaves zero corrections behind. setmd marks the fitters changed, so that
    // refit starts new searches and procs rebuilds the correction when one finishes.
    setln(len);
    for (uint32_t i = 0; i < fitters.count(); ++i) {
      (*fitters.at(i))->changed = 1;
      (*fitters.at(i))->setmd(mode);
    }
    moved = true;
  }
  if (lst != lastv[1]) {
    lastv[1] = lst;
    for (uint32_t i = 0; i < fitters.count(); ++i) (*fitters.at(i))->setmd(mode);
    moved = true;
  }
  // In mode 3 the sections run inside ovsm and leave out ovslat here; in other modes the delay
  // line supplies it. With goffset 128 and ovslat 32 that is 128 or 160.
  if (moved) dsec->setdl(goffcopy + (mode == 3 ? 0 : ovslat));
  if (ms != 0) {
    const double wid = tableread(tables[2], c);
    mapped[2] = wid;
    // Through and bypass shares add up to 1 for mid and for side. Width 0 filters everything; -0.5
    // gives t = 0.25, so half of the side goes around the filter; 1 sends all of mid around it.
    double t = (wid + 1.0) / 2.0;
    if (std::fpclassify(t) == FP_SUBNORMAL) t = 0.0;
    if (t <= 0.5) {
      gains[0] = 1.0, gains[1] = 2.0 * t, gains[2] = 0.0, gains[3] = 1.0 - 2.0 * t;
    } else {
      gains[0] = 1.0 - 2.0 * (t - 0.5), gains[1] = 1.0, gains[2] = 2.0 * (t - 0.5), gains[3] = 0.0;
    }
  }
}

void CoreFiir::rbcor() noexcept {
  if (NA <= 0 || entries < 1) return;
  std::fill(firresp.begin(), firresp.end(), 0.0);
  (*fitters.at(0))->firrf(firresp.data(), NA);
  if (entries > 1 && plan->ready()) {
    std::copy(firresp.begin(), firresp.end(), bufB.begin());
    // Multiplying NA-point spectra convolves circularly: whatever runs past NA wraps to the front.
    plan->fwd(bufB.data());
    for (int32_t i = 1; i < entries; ++i) {
      (*fitters.at(static_cast<uint32_t>(i)))->firrf(bufA.data(), NA);
      plan->fwd(bufA.data());
      // b := a x b over the packed spectrum (bins 0 and N/2 are real).
      bufB[0] *= bufA[0];
      bufB[1] *= bufA[1];
      for (int32_t k = 2; k + 1 < NA; k += 2) {
        const double re = bufA[k] * bufB[k] - bufA[k + 1] * bufB[k + 1];
        const double im = bufA[k] * bufB[k + 1] + bufA[k + 1] * bufB[k];
        bufB[k] = re;
        bufB[k + 1] = im;
      }
    }
    plan->inv(bufB.data());
    std::copy(bufB.begin(), bufB.end(), firresp.begin());
  }
  std::fill(secresp.begin(), secresp.end(), 0.0);
  // The section path runs goffset samples late: its impulse sits there
  // relative to the first corrected sample (the offset sum itself unless
  // the offset exceeds it).
  secresp[static_cast<size_t>(start + goffset)] = 1.0;
  // Each fitter works on the previous one's output in place, which leaves the response of the
  // whole cascade. NA is the largest asize, so no fitter runs past the buffer.
  for (int32_t i = 0; i < entries; ++i) (*fitters.at(static_cast<uint32_t>(i)))->iirim(secresp.data());
  if (xy.on()) {
    // The display shows the FIR the engine reproduces (mode 0) or the
    // bypass (mode 100); other modes leave it silent.
    double* b = xy.buffer();
    std::fill(b, b + xy.size(), 0.0);
    double x = 1.0;
    if (mode == 0) {
      std::copy(firresp.begin(), firresp.begin() + std::min(NA, xy.size()), b);
      x = G;
    } else if (mode == 100) {
      b[0] = 1.0;
    }
    xy.publish(x);
  }
  for (int32_t k = 0; k < LC; ++k) {
    // With a kernel value of 0.2, G = 4 and a section value of 0.5 the correction is 0.3, and both
    // paths together give 0.8 again.
    correction[k] = firresp[static_cast<size_t>(start + k)] * G - secresp[static_cast<size_t>(start + k)];
  }
  for (int32_t k = 0; k < std::min(LI, LC); ++k) correction[k] *= fadein[k];
  // The fade-out is aligned to the end. With LO 481 and LC 256 it begins at m = 225, which lands
  // on index 0, and ends on index 255.
  for (int32_t m = std::max(0, LO - LC); m < LO; ++m) correction[LC - LO + m] *= fadeout[m];
  for (auto& cv : convs) cv->setkn(correction.data(), 0);
}

int32_t CoreFiir::ovscb(void* context, double** ch, int32_t n) {
  // The context has to be the CoreFiir itself; the fitters then filter the block one after another
  // in place.
  auto* e = static_cast<CoreFiir*>(context);
  for (uint32_t i = 0; i < e->fitters.count(); ++i) (*e->fitters.at(i))->procs(ch, n);
  return 0;
}

void CoreFiir::procs(double* const* ch, int32_t frames) noexcept {
  if (ms != 0 && frames > 0 && channels >= 2) {
    double* s0 = side->chanl(0);
    double* s1 = side->chanl(1);
    for (int32_t j = 0; j < frames && j < B; ++j) {
      // M and S are plain sum and difference, hence the division by 2. At width -1 an input of 1
      // and 0 sends 0.5 and 0.5 through the filter and 0.5 and -0.5 around it, which add up to the
      // input.
      const double M = ch[0][j] + ch[1][j], S = ch[0][j] - ch[1][j];
      s0[j] = (S * gains[3] + M * gains[2]) / 2.0;
      s1[j] = (M * gains[2] - S * gains[3]) / 2.0;
      ch[0][j] = (S * gains[1] + M * gains[0]) / 2.0;
      ch[1][j] = (M * gains[0] - S * gains[1]) / 2.0;
    }
  }
  const int32_t n = active != 0 ? std::min(frames, B) : frames;
  if (active != 0) {
    // The correction runs in parallel with the sections, so it needs the input saved before they
    // overwrite it.
    for (int32_t c = 0; c < channels; ++c) std::copy(ch[c], ch[c] + n, copy->chanl(static_cast<int16_t>(c)));
  }
  bool finished = false;
  if (mode == 3 && oversampled != 0) {
    // qstep stands first in the `||`, so every fitter advances its search even after another has
    // finished.
    for (uint32_t i = 0; i < fitters.count(); ++i) finished = (*fitters.at(i))->qstep(frames) || finished;
    ovsm->procs(const_cast<double**>(ch), frames);
  } else {
    for (uint32_t i = 0; i < fitters.count(); ++i) {
      CoreFfit& f = **fitters.at(i);
      // Searching before filtering lets a newly found Q act on this same block.
      finished = f.qstep(frames) || finished;
      f.procs(ch, frames);
    }
  }
  if (active == 0) return;
  // The correction is switched on or off only when a search ends; until then the earlier setting
  // holds.
  if (finished) {
    if (mode == 0 || mode == 100) {
      correcting = 1;
    } else if (mode >= 1 && mode <= 3) {
      correcting = 0;
      if (xy.on()) {
        // Sections only: the display shows the cascaded sections.
        std::fill(secresp.begin(), secresp.end(), 0.0);
        secresp[static_cast<size_t>(offsetsum)] = 1.0;
        for (uint32_t i = 0; i < fitters.count(); ++i) (*fitters.at(i))->iirim(secresp.data());
        double* b = xy.buffer();
        const int32_t m = std::min(NA, xy.size());
        std::copy(secresp.begin(), secresp.begin() + m, b);
        std::fill(b + m, b + xy.size(), 0.0);
        xy.publish(1.0);
      }
    }
  }
  if (correcting != 0) {
    if (finished) rbcor();
    for (int32_t c = 0; c < channels; ++c) {
      double* x = copy->chanl(static_cast<int16_t>(c));
      // The convolver is handed B samples whatever n is, so a call has to bring B frames for the
      // copy to hold this call's input alone.
      convs[static_cast<size_t>(c)]->procd(x, x, B, 0);
      for (int32_t j = 0; j < n; ++j) ch[c][j] = dsec->tick_(c, ch[c][j]) + dcor->tick_(c, x[j]);
    }
  } else {
    for (int32_t c = 0; c < channels; ++c) {
      // The section path keeps its delay without the correction, so the latency does not change
      // with the mode.
      for (int32_t j = 0; j < n; ++j) ch[c][j] = dsec->tick_(c, ch[c][j]);
    }
  }
  if (ms != 0) {
    for (int32_t c = 0; c < 2 && c < channels; ++c) {
      const double* s = side->chanl(static_cast<int16_t>(c));
      // The bypassed share is delayed by the full latency, so it meets the filtered share in step.
      for (int32_t j = 0; j < n; ++j) ch[c][j] += dside->tick_(c, s[j]);
    }
  }
}
