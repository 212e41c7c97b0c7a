/*
 * Runs several kernel entries through one cascade engine, with a slice of the parameters steering
 * each entry. Init checks the constants, loads the entries' kernel sets in parallel, configures
 * each entry and finally the engine, in that order, since each pass uses the results of the one
 * before. The finished Cascade goes into priv1, where update, process and release find it. update
 * compares parameters with their last values, so that only entries with a change are marked
 * pending.
 */
#include "engine/processors/ProcSimplefircore6.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/blocks/CoreFcas.h"
#include "engine/documents/CoreXset.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/processors/ProcSimplefir.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/TableUtil.h"

namespace {

constexpr const char* kCore6Who = "simplefircore6";
// Bounds both the entry count and the number of the engine document.
constexpr int32_t kMaxEntries = 10;
constexpr int32_t kMaxChannels = 6;
constexpr int32_t kParams = 32;

// Cascade: the engine and the last value of every entry parameter.
struct Cascade {
  explicit Cascade(CoreHndl<CorePool> pool) : engine(pool) {}
  CoreFcas engine;
  // Flat, n + 1 values per entry: value k of entry j sits at j (n + 1) + k, the same index as its
  // parameter.
  std::vector<double> last;
};

Cascade* cascade(void* state) { return static_cast<Cascade*>(CoreMstb::of(state).priv1); }

// Returns -1 so that init can log and fail in one statement.
int32_t core6Fail(const std::string& why) {
  logmsg(CoreStrg((std::string(kCore6Who) + ": " + why).c_str()), 0, 1);
  return -1;
}

double number(const CoreXset& v, const char* key) { return std::strtod(v.gets(CoreStrg(key)).text(), nullptr); }

// core6Samples: integer part of seconds x rate, saturated.
int32_t core6Samples(double secs, int32_t rate) { return ProcConst::toint(secs * rate); }

// An index beyond the parameter list reads as 0, so the fixed elements 29 to 31 can be asked for
// even when fewer parameters exist.
double core6Param(const CoreMstb& s, int32_t i) {
  return i >= 0 && static_cast<uint32_t>(i) < s.params.count() ? *s.params.at(static_cast<uint32_t>(i)) : 0.0;
}

// True means failure, with the cause in why; in a chain of || the first value out of range is the
// one reported.
bool outside(int32_t v, int32_t lo, int32_t hi, const char* what, std::string& why) {
  if (v >= lo && v <= hi) return false;
  why = std::string(what) + " " + std::to_string(v) + " outside " + std::to_string(lo) + " to " + std::to_string(hi);
  return true;
}

}  // namespace

int32_t ProcSimplefircore6::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  const int32_t n = ProcConst::integer(s, 3);
  const int32_t channels = ProcConst::integer(s, 6);
  const int32_t entries = ProcConst::integer(s, 7);
  const int32_t edoc = ProcConst::integer(s, 8);
  const int32_t block = ProcConst::integer(s, 11);
  std::string why;
  if (outside(n, 0, CoreVfir::kMaxCoords, "coordinate count", why) ||
      outside(entries, 1, kMaxEntries, "entry count", why) ||
      outside(edoc, 1, kMaxEntries, "engine document", why) ||
      outside(channels, 1, kMaxChannels, "channel count", why)) {
    return core6Fail(why);
  }
  // Both factors are bounded by now, so the product cannot overflow. Eight entries with n = 3 use
  // exactly 32 elements; seven with n = 4 would need 35 and are refused.
  if (entries * (n + 1) > kParams) {
    return core6Fail(std::to_string(entries) + " entries of " + std::to_string(n + 1) + " parameters overflow the " +
                std::to_string(kParams) + " parameters");
  }
  s.frames = block;
  // Stores two 32-bit integers back to back in the state's scratch: the entry count, then n.
  std::memcpy(s.pscal, &entries, sizeof entries);
  std::memcpy(s.pscal + sizeof entries, &n, sizeof n);

  // Held locally until everything has succeeded, so each failing return frees the cascade and
  // leaves priv1 untouched.
  auto c = std::make_unique<Cascade>(s.pool);
  CoreFcas& e = c->engine;
  // Has to come before the entries are used below, as it passes their number and coordinate count
  // to the engine.
  e.setch(channels, s.rate, entries, n);

  // Loading pass: one kernel-set job per entry, on one worker each.
  std::vector<CoreXset> views;
  std::vector<int32_t> klen;
  std::vector<CoreSvhl*> holders;
  std::vector<CoreSvca*> roots;
  for (int32_t j = 0; j < entries; ++j) {
    views.push_back(ProcJetcomp::settings(s, static_cast<uint32_t>(j)));
    klen.push_back(core6Samples(number(views.back(), "LENGTH"), s.rate));
    holders.push_back(&e.entry(j).row(0).nodes);
  }
  // Returns only when all jobs are done, so roots can be read without a lock.
  ProcSimplefir::loadsets(s, views, holders, s.rate, klen, roots);

  // Configuration pass.
  for (int32_t j = 0; j < entries; ++j) {
    const auto u = static_cast<size_t>(j);
    if (roots[u] == nullptr) return core6Fail("entry " + std::to_string(j + 1) + ": kernel set refused or absent");
    const int32_t off = ProcSimplefir::offset(views[u], s.rate);
    e.entry(j).setkn(0, roots[u], s.pool, s.rate, ProcConst::val(s, 4), ProcConst::val(s, 5), off);
    // The factor is ln(10) / 20, which turns decibels into a linear gain: 6 dB gives exp(0.6908),
    // about 1.995, and 0 dB gives 1.
    e.record(j) = {off, klen[u], std::exp(number(views[u], "GAINPADOUT") * 0.1151292546497)};
  }

  // Engine pass.
  const CoreXset ev = ProcJetcomp::settings(s, static_cast<uint32_t>(edoc - 1));
  const bool variable = s.xparam == 1 && s.subblk != 0;
  s.subblk_on = variable ? 1 : 0;
  if (variable) {
    // A frame count of 1 removes the gathering delay from the latency returned below; the block
    // size is kept in wlen instead.
    s.frames = 1;
    s.wlen = block;
  }
  CoreFcas::Config cfg;
  cfg.midside = ProcConst::flag(s, 9);
  cfg.lengths = ev.gets(CoreStrg("LENGTH"));
  cfg.listening = ev.gets(CoreStrg("LISTENING"));
  cfg.widths = ev.gets(CoreStrg("MS"));
  cfg.offset = number(ev, "OFFSET");
  cfg.fadein = number(ev, "FADEIN");
  cfg.fadeout = number(ev, "FADEOUT");
  cfg.block = block;
  cfg.maxbuf = ProcConst::integer(s, 12);
  cfg.hint = ProcConst::integer(s, 13);
  // The partitioned engine has no fixed plan for single frames; the
  // variable-block plan does the same for calls of one frame.
  cfg.zeroLatency = variable || block == 1;
  int32_t goffset = 0;
  if (!e.confg(cfg, goffset)) return core6Fail(e.why());
  // A start value no ordinary parameter has, so the first update treats each one as changed and
  // sets up every entry.
  c->last.assign(static_cast<size_t>(entries * (n + 1)), 10000000.0);
  s.priv1 = c.release();
  // A block of 512 with an offset of 100 samples gives 611; in variable mode the same offset gives
  // 100.
  return s.frames - 1 + goffset;
}

void ProcSimplefircore6::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete cascade(state);
  s.priv1 = nullptr;
  s.priv0 = nullptr;
}

void ProcSimplefircore6::update(void* state, const CoreMdef*, double, int32_t) {
  Cascade* c = cascade(state);
  if (c == nullptr) return;
  CoreMstb& s = CoreMstb::of(state);
  CoreFcas& e = c->engine;
  // Length selector, listening selector and mid/side width, passed on each update whether changed
  // or not.
  e.updte(core6Param(s, 31), core6Param(s, 30), core6Param(s, 29));
  int32_t i = 0;
  for (int32_t j = 0; j < e.entries; ++j) {
    CoreVfir& v = e.entry(j);
    // i keeps counting across entries while k restarts. With 3 coordinates, entry 1 covers
    // elements 4 to 7, and element 7 (k = 3) is its listening selector.
    for (int32_t k = 0; k <= e.coords; ++k, ++i) {
      const double x = core6Param(s, i);
      double& last = c->last[static_cast<size_t>(i)];
      const bool changed = x != last;
      if (changed) {
        // Set for a changed selector as well as for a changed coordinate.
        v.pending = 1;
        last = x;
      }
      if (k < e.coords) {
        *v.coords.at(static_cast<uint32_t>(k + 1)) = x;
      } else if (changed) {
        // An empty listening list selects 0, so tabnear is called only with a table that has
        // entries.
        const double l = v.listening().count() > 0 ? tabnear(v.listening(), x) : 0.0;
        int32_t& own = *e.listen.at(static_cast<uint32_t>(j));
        own = static_cast<int32_t>(l);
        // An own value of 100 overrides the entry's mode; with any other value it returns to lreq.
        v.lmode = own == 100 ? 100 : v.lreq;
      }
    }
  }
}

void ProcSimplefircore6::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (Cascade* c = cascade(state)) c->engine.procs(static_cast<double**>(channels), frames);
}

CoreHndl<CoreMdef> ProcSimplefircore6::def(const char* name) {
  if (name == nullptr || std::strcmp(name, kCore6Who) != 0) return CoreHndl<CoreMdef>();
  auto noOutputs = [](void*, const CoreMdef*) { return false; };
  return CoreHndl<CoreMdef>(
      new CoreMdef(CoreStrg(kCore6Who), CoreStrg(kCore6Who), &init, &release, &update, +noOutputs, &process));
}
