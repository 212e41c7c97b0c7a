/*
 * Filters audio in place through a chain of bands, each with one section per channel. Init builds
 * the bank in priv0 and configures band i from document i. Update reads four positions per band,
 * looks them up in the tables parsed from that document and passes the results to the band's
 * sections. Processing runs the bands one after another, so each works on what the one before it
 * left.
 */
#include "engine/processors/ProcSimplefilter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/blocks/CoreFsec.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcGuard.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/ListUtil.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TableUtil.h"

namespace {

// One band: a section per channel, the four parameter tables and the last
// values they gave.
struct CoreFbnd {
  // This order matches the four parameters per band in update. confg takes its texts in another
  // order, with gain before q, so arguments cannot be swapped freely between the two.
  enum Table { kFreq = 0, kQ = 1, kGain = 2, kListen = 3 };
  int32_t count = 0;  // sections
  int32_t rate = 0;
  int32_t index = 0;
  int32_t kind = 0;
  CoreVect<CoreHndl<CoreFsec>> secs;
  CoreVect<double> tables[4];
  double values[4] = {};
  int32_t listening = 0;
  CoreHndl<CorePool> pool;

  int32_t confg(int32_t n, int32_t r, int32_t k, double T, const CoreStrg& freq, const CoreStrg& gain,
                const CoreStrg& q, const CoreStrg& listen) {
    count = n;
    rate = r;
    kind = k;
    numlistn(freq, tables[kFreq], 0.0);
    numlistn(q, tables[kQ], 0.0);
    numlistn(gain, tables[kGain], 0.0);
    numlistn(listen, tables[kListen], 0.0);
    listening = 0;
    secs.resize(static_cast<uint32_t>(n));
    int32_t sum = 0;
    for (int32_t j = 0; j < n; ++j) {
      // pool and index must already be set on the band; CoreFbnk::setup does that before confg is
      // called.
      auto* s = new CoreFsec(pool, index);
      *secs.at(static_cast<uint32_t>(j)) = CoreHndl<CoreFsec>(s);
      sum += s->setup(rate, kind, T, 0.0);
    }
    return sum;
  }

  double lerp(Table t, double p) const {
    const CoreVect<double>& v = tables[t];
    // Interpolates between table entries; an empty table gives 0.0 instead of reading its first
    // element.
    return v.count() ? tablerp(v.at(0), static_cast<int>(v.count()), p) : 0.0;
  }

  void updte(double fp, double qp, double gp, double lp) noexcept {
    values[kFreq] = lerp(kFreq, fp);
    values[kQ] = lerp(kQ, qp);
    values[kGain] = lerp(kGain, gp);
    // Takes the nearest entry where the others interpolate, because this is a mode: between 0 and
    // 2 interpolation could give 1, which the table does not hold.
    values[kListen] = tabnear(tables[kListen], lp);
    listening = static_cast<int32_t>(truncsat(values[kListen], INT32_MIN, INT32_MAX));
    for (int32_t j = 0; j < count; ++j) {
      CoreFsec& s = **secs.at(static_cast<uint32_t>(j));
      s.chnge(values[kFreq], values[kQ], values[kGain]);
      // Any listening value other than 0 after truncation switches the band's sections off; 0.5
      // truncates to 0 and keeps them on.
      s.enabled = listening == 0 ? 1 : 0;
    }
  }
};

// The bank of bands, in chain order.
struct CoreFbnk {
  CoreVect<CoreHndl<CoreFbnd>> bands;
  CoreHndl<CorePool> pool;
  int32_t count = 0;

  void setup(int32_t n) {
    // A negative count gives an empty bank, which passes audio through unchanged.
    count = std::max(0, n);
    bands.resize(static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      auto* b = new CoreFbnd();
      *bands.at(static_cast<uint32_t>(i)) = CoreHndl<CoreFbnd>(b);
      b->index = i;
      b->pool = pool;
    }
  }

  void procs(double** ch, int32_t frames) noexcept {
    for (int32_t i = 0; i < count; ++i) {
      CoreFbnd& b = **bands.at(static_cast<uint32_t>(i));
      for (int32_t j = 0; j < b.count; ++j)
        if (ch[j] != nullptr) (*b.secs.at(static_cast<uint32_t>(j)))->prsmo(ch[j], ch[j], frames);
    }
  }
};

CoreFbnk* bank(const CoreMstb& s) { return static_cast<CoreFbnk*>(s.priv0); }

// Used by release and as init's cleanup. Deleting null does nothing, so it may run when no bank
// was built.
void filtDrop(CoreMstb& s) {
  delete bank(s);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

int32_t filtBuild(CoreMstb& s) {
  s.frames = std::max(1, ProcConst::integer(s, 1));
  const int32_t nb = ProcConst::integer(s, 2);
  const int32_t n = std::max(0, ProcConst::integer(s, 3));
  const double T = ProcConst::val(s, 4);
  // Checked before the bank is allocated.
  if (nb > ProcSimplefilter::kBands || n > ProcSimplefilter::kSections) return -1;
  auto* b = new CoreFbnk();
  // Stored before the bands are built, so filtDrop can find the bank if a later step fails.
  s.priv0 = b;
  b->pool = s.pool;
  b->setup(nb);
  int32_t sum = 0;
  for (int32_t i = 0; i < b->count; ++i) {
    const CoreXset v = ProcJetcomp::settings(s, static_cast<uint32_t>(i));
    auto key = [&](const char* k) { return v.gets(CoreStrg(k)); };
    // Text without a leading number gives 0. key returns a temporary, so its text pointer must be
    // used within this statement and not kept.
    const int32_t kind = static_cast<int32_t>(std::strtol(key("TYPE").text(), nullptr, 10));
    sum += (*b->bands.at(static_cast<uint32_t>(i)))
               ->confg(n, s.rate, kind, T, key("FREQUENCY"), key("GAIN"), key("Q"), key("LISTENING"));
  }
  s.subblk_on = 0;
  // The instance gathers frames - 1 samples in front of the bank.
  return sum + s.frames - 1;
}

}  // namespace

int32_t ProcSimplefilter::init(void* state) {
  return ProcGuard::init(CoreMstb::of(state), &filtBuild, &filtDrop);
}

void ProcSimplefilter::release(void* state, const CoreMdef*) { filtDrop(CoreMstb::of(state)); }

void ProcSimplefilter::update(void* state, const CoreMdef*, double, int32_t) {
  CoreMstb& s = CoreMstb::of(state);
  CoreFbnk* b = bank(s);
  // With fewer than four parameters per band the whole update is skipped and the old values stay.
  // Band 2 reads parameters 8 to 11.
  if (b == nullptr || s.params.count() < 4 * static_cast<uint32_t>(b->count)) return;
  const double* p = s.params.at(0);
  for (int32_t i = 0; i < b->count; ++i)
    (*b->bands.at(static_cast<uint32_t>(i)))->updte(p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]);
}

bool ProcSimplefilter::outputs(void*, const CoreMdef*) { return false; }

void ProcSimplefilter::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  CoreFbnk* b = bank(CoreMstb::of(state));
  auto** ch = static_cast<double**>(channels);
  // Without a bank, channels or frames the audio is left as it is.
  if (b == nullptr || ch == nullptr || frames < 1) return;
  b->procs(ch, frames);
}

CoreHndl<CoreMdef> ProcSimplefilter::def(const char* name) {
  const char* n = name != nullptr ? name : "";
  if (std::strcmp(n, "simplefilter") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(n), CoreStrg(n), &init, &release, &update, &outputs, &process));
}
