/*
 * Builds a kernel-convolution engine from an instance's constants and document 0, then drives it
 * with the instance's parameters. Init reads the row settings, lets build wire a CoreVfir and
 * parks it in priv1. From there update turns parameters into coordinates and refreshes the
 * kernels, and the two process callbacks hand the channels to the engine. These callbacks do
 * nothing while priv1 is null. build, loadsets, offset and coords take what they need as
 * arguments, so they also serve processors with other row settings.
 */
#include "engine/processors/ProcSimplefir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/dsp/CoreScnf.h"
#include "engine/dsp/CoreScnp.h"
#include "engine/dsp/CoreSvaw.h"
#include "engine/dsp/KsetBuild.h"
#include "engine/processors/ProcConst.h"
#include "engine/processors/ProcJetcomp.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreThpl.h"
#include "engine/runtime/Logger.h"

namespace {

constexpr int32_t kChannels = 2;

// seconds: a key read as seconds (strtod; "NULL" and other text give 0).
double seconds(const CoreXset& view, const CoreStrg& key) { return std::strtod(view.gets(key).text(), nullptr); }

// samples: (int)(rate x seconds), saturated.
int32_t samples(int32_t rate, double secs) { return ProcConst::toint(static_cast<double>(rate) * secs); }

void firFail(const char* who, const std::string& why) { logmsg(CoreStrg((std::string(who) + ": " + why).c_str()), 0, 1); }

// create: the shared init; `linearRow`: the processor runs row 0 only.
int32_t create(void* state, bool linearRow, const char* who) {
  CoreMstb& s = CoreMstb::of(state);
  const ProcSimplefir::Rows r = ProcSimplefir::Rows::fromConsts(s);
  // The linear process runs row index 0, which exists in the engine only if the row range starts
  // at 1. A range of 2 to 3 would build indexes 1 and 2 and leave nothing to run.
  if (linearRow && r.first != 1) {
    firFail(who, "no linear row");
    return -1;
  }
  const CoreXset view = ProcJetcomp::settings(s);
  int32_t offset = 0;
  CoreVfir* e = ProcSimplefir::build(s, r, view, who, offset);
  if (e == nullptr) return -1;
  // The state owns the engine from here on; release deletes it.
  s.priv1 = e;
  // The instance gathers `frames` samples per call; the convolvers add no
  // delay of their own beyond it, the kernels their offset. The Volterra
  // process passes single-block input through unconvolved.
  const bool convolves = linearRow || r.block != 0;
  // With 1024 frames and an offset of 100 samples a convolving set-up reports 1023 + 100 = 1123,
  // while the pass-through case reports 1023.
  return s.frames - 1 + (convolves ? offset : 0);
}

}  // namespace

// Leaves variable, fadein, fadeout and split at their defaults, since no constant feeds them; a
// caller that wants them sets them before build.
ProcSimplefir::Rows ProcSimplefir::Rows::fromConsts(const CoreMstb& s) {
  Rows r;
  r.n = ProcConst::integer(s, 3);
  r.factor = ProcConst::val(s, 4);
  r.time = ProcConst::val(s, 5);
  r.first = ProcConst::integer(s, 6);
  r.last = ProcConst::integer(s, 7);
  // A first row of 0 also overrides constant 7, so the pair becomes 1 to 1 whatever last row was
  // given.
  if (r.first == 0) r.first = r.last = 1;
  r.breakpoints = ProcConst::flag(s, 8);
  r.block = ProcConst::integer(s, 11);
  r.maxbuf = ProcConst::integer(s, 12);
  r.growth = ProcConst::integer(s, 13);
  return r;
}

// views, holders and lengths run in parallel, so the last two need an element for each view. The
// jobs write their results through pointers into roots.
void ProcSimplefir::loadsets(CoreMstb& s, const std::vector<CoreXset>& views, const std::vector<CoreSvhl*>& holders,
                             int32_t rate, const std::vector<int32_t>& lengths, std::vector<CoreSvca*>& roots) {
  const size_t n = views.size();
  const CoreStrg prefix("H1H");
  std::vector<CoreList<nmtext>> maps(n);
  std::vector<std::unique_ptr<CoreSvaw>> jobs;
  CoreSema loading;
  // Sized before the loop takes the address of any element; growing the vector later would leave
  // the jobs with dangling pointers.
  roots.assign(n, nullptr);
  for (size_t j = 0; j < n; ++j) {
    views[j].readm(prefix, maps[j]);
    jobs.emplace_back(new CoreSvaw(s.pool, s.host, *holders[j], maps[j], rate, lengths[j], prefix, prefix,
                                   CoreStrg("WEIGHT"), CoreStrg("OUTPUT"), s.folder, &loading, &roots[j]));
  }
  // Declared after the jobs, the lock and the maps, so it is destroyed before them.
  CoreThpl workers;
  workers.init(static_cast<int32_t>(n));
  // Starts the count so that one completion per job lifts it to 1: with three jobs it goes from -2
  // over -1 and 0 to 1.
  workers.done().setCount(1 - static_cast<int32_t>(n));
  // The pool gets plain pointers; ownership stays in jobs, which lives until after the wait.
  for (auto& job : jobs) workers.post(job.get());
  workers.wait();
}

int32_t ProcSimplefir::offset(const CoreXset& view, int32_t rate) {
  const double o = static_cast<double>(rate) * seconds(view, CoreStrg("OFFSET"));
  // The sum amounts to o + 0.05 before truncation, which absorbs a small shortfall from rounding:
  // 479.97 becomes 480.02 and gives 480, while 479.9 becomes 479.95 and gives 479.
  return samples(1, ((o * 10.0) + 0.5) * 0.1);
}

CoreVfir* ProcSimplefir::build(CoreMstb& s, const Rows& r, const CoreXset& view, const char* who, int32_t& off) {
  if (r.first < 1 || r.last < r.first) {
    firFail(who, "rows " + std::to_string(r.first) + " to " + std::to_string(r.last) + " are no range");
    return nullptr;
  }
  if (r.n < 0 || r.n > CoreVfir::kMaxCoords) {
    firFail(who, "coordinate count " + std::to_string(r.n) + " outside 0 to 32");
    return nullptr;
  }
  off = offset(view, s.rate);
  // Row numbers are 1-based in the settings and 0-based in the engine. The unique_ptr frees a
  // half-built engine on each error return below.
  std::unique_ptr<CoreVfir> e(new CoreVfir(kChannels, r.n, r.first - 1, r.last - 1));
  // Every row loads its kernel nodes into this one holder, whichever row the range starts with.
  CoreSvhl& holder = e->row(0).nodes;
  int32_t firstBlock = 0;
  for (int32_t i = r.first - 1; i <= r.last - 1; ++i) {
    char pr[32];
    std::snprintf(pr, sizeof pr, "H%dH", i + 1);
    const CoreStrg prefix(pr);
    // Row index 0 uses the plain key "LENGTH"; index 1 reads "H2HLENGTH", and so on.
    const int32_t klen = samples(s.rate, seconds(view, i == 0 ? CoreStrg("LENGTH") : prefix + CoreStrg("LENGTH")));
    CoreList<nmtext> map;
    view.readm(prefix, map);
    CoreSvca* root = nullptr;
    if (r.breakpoints) {
      root = ksetbld1(s.pool, s.host, s.rate, klen, holder, map, prefix, prefix, CoreStrg("WEIGHT"),
                      CoreStrg("OUTPUT"), s.folder, 0, nullptr);
    } else {
      // Only row index 0 gets the fades; higher rows are built with 0 for both.
      root = ksetbld2(s.pool, s.host, s.rate, klen, holder, map, prefix, prefix, CoreStrg("OUTPUT"), s.folder, 0,
                      i == 0 ? r.fadein : 0, i == 0 ? r.fadeout : 0);
    }
    if (root == nullptr) {
      firFail(who, "row " + std::to_string(i + 1) + ": kernel set refused or absent");
      return nullptr;
    }
    e->setkn(i, root, s.pool, s.rate, r.factor, r.time, off);
    for (int32_t c = 0; c < kChannels; ++c) {
      CoreHndl<CoreScnv>& slot = e->row(i).convs.at(static_cast<uint32_t>(c));
      bool usable = false;
      if (r.block == 0) {
        int32_t H = 0;
        auto* p = new CoreScnp(s.pool, klen, &H);
        slot = CoreHndl<CoreScnv>(p);
        usable = p->usable();
        // Rows of different lengths can get different blocks, so the first built row's value is
        // kept for the frame count below.
        if (i == r.first - 1) firstBlock = H;
      } else {
        auto* p = new CoreScnf(s.pool, klen, r.block, r.maxbuf, r.growth, r.variable);
        slot = CoreHndl<CoreScnv>(p);
        // A negative block constant also lands in this branch, as only 0 selects the single-block
        // kind, hence the extra test.
        usable = p->usable() && r.block >= 1;
      }
      if (!usable) {
        firFail(who, "row " + std::to_string(i + 1) + ": convolver refuses block " + std::to_string(r.block));
        return nullptr;
      }
    }
  }
  // Runs once every row has its kernel set and both convolvers in place.
  e->alloc(r.split);
  // Only the first row runs with single-block convolvers: its block is the
  // processor's.
  s.frames = r.block == 0 ? firstBlock : r.block;
  // Ownership passes to the caller, which has to store or delete the engine.
  return e.release();
}

CoreVfir* ProcSimplefir::engine(void* state) { return static_cast<CoreVfir*>(CoreMstb::of(state).priv1); }

// Coordinate 0 is never written here; parameter element k - 1 goes to coordinate k. A skipped
// coordinate keeps its present value, so a caller that supplies it itself must do so before the
// call, because the kernels are refreshed at the end.
void ProcSimplefir::coords(CoreMstb& s, CoreVfir& e, int32_t skip) {
  // The smallest of the three counts keeps both arrays in range: 4 coordinates, 32 parameters and
  // 5 slots give 4.
  const uint32_t n = std::min({e.n, s.params.count(), e.coords.count() - 1});
  for (uint32_t k = 1; k <= n; ++k) {
    if (static_cast<int32_t>(k) != skip) *e.coords.at(k) = *s.params.at(k - 1);
  }
  for (int32_t i = std::max(e.first, 0); i <= e.last; ++i) e.updkn(e.coords.at(0), i);
}

int32_t ProcSimplefir::initLinear(void* state) { return create(state, true, "simplefir"); }

int32_t ProcSimplefir::initVolterra(void* state) { return create(state, false, "simplefirvolterra"); }

// Clearing the pointers makes a repeated call harmless, as deleting null does nothing.
void ProcSimplefir::release(void* state, const CoreMdef*) {
  CoreMstb& s = CoreMstb::of(state);
  delete static_cast<CoreVfir*>(s.priv1);
  s.priv1 = nullptr;
  s.priv0 = nullptr;
}

// Ignores which parameter changed: all coordinates are copied and all built rows refreshed on each
// call.
void ProcSimplefir::update(void* state, const CoreMdef*, double, int32_t) {
  if (CoreVfir* e = engine(state)) coords(CoreMstb::of(state), *e, -1);
}

void ProcSimplefir::linear(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (CoreVfir* e = engine(state)) e->procd(static_cast<double**>(channels), frames, 0);
}

void ProcSimplefir::volterra(void* state, void* channels, int32_t frames, const CoreMdef*) {
  if (CoreVfir* e = engine(state)) e->procv(static_cast<double**>(channels), frames);
}

CoreHndl<CoreMdef> ProcSimplefir::def(const char* name) {
  // strcmp must not be given a null pointer, so this test comes first.
  if (name == nullptr) return CoreHndl<CoreMdef>();
  const bool lin = std::strcmp(name, "simplefir") == 0;
  if (!lin && std::strcmp(name, "simplefirvolterra") != 0) return CoreHndl<CoreMdef>();
  auto noOutputs = [](void*, const CoreMdef*) { return false; };
  // Both names share release and update; only init and process differ. The plus sign turns the
  // captureless lambda into a plain function pointer.
  return CoreHndl<CoreMdef>(new CoreMdef(CoreStrg(name), CoreStrg(name), lin ? &initLinear : &initVolterra,
                                         &release, &update, +noOutputs, lin ? &linear : &volterra));
}
