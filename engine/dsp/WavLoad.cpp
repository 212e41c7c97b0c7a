#include "engine/dsp/WavLoad.h"

#include <algorithm>
#include <cmath>

#include "engine/dsp/CoreWavr.h"
#include "engine/dsp/CoreSrcv.h"

bool wavload(CoreStrg path, CoreHndl<CoreAbuf>& out, int32_t& outrate, CoreHndl<CorePool> pool, int32_t target,
             int32_t length, CoreHndl<CoreFsys> fsys) {
  if (!pool.valid()) pool = CoreHndl<CorePool>(new CorePool());
  if (!fsys.valid()) fsys = CoreHndl<CoreFsys>(new CoreFsys(pool));
  if (!out.valid()) out = CoreHndl<CoreAbuf>(new CoreAbuf());
  CoreWavr r(pool, fsys);
  if (target >= 1) r.setrt(target, false);
  r.open(path, false);
  outrate = r.isopen() && r.found() ? r.outrate() : -1;
  if (outrate >= 1) {
    const int64_t c = r.framesleft();
    // The ratio is a rounded fraction: a product that should be a whole
    // number may land just below it, so it is nudged by a few units of its
    // last place before it is cut.
    const double exact = static_cast<double>(c) * r.ratio();
    const int64_t d = static_cast<int64_t>(std::floor(exact * (1.0 + 1e-14)));
    const int64_t len = length >= 1 ? length : d;
    const int64_t tmpn = std::max(c, d);
    if (len <= CoreSrcv::kMaxSamples && tmpn <= CoreSrcv::kMaxSamples) {
      out->resze(pool, static_cast<int32_t>(len), 2);
      CoreAbuf tmp(pool, static_cast<int32_t>(tmpn), 2);
      r.read(static_cast<int32_t>(tmpn), tmp.chanl(0), tmp.chanl(1));
      out->copy_(tmp);
      out->shift(r.shift());
      return true;
    }
  }
  out->resze(out->pool().valid() ? out->pool() : pool, 0, 2);
  return false;
}
