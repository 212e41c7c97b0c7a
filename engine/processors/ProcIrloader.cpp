#include "engine/processors/ProcIrloader.h"

#include <algorithm>
#include <cstring>

#include "engine/dsp/CoreAbuf.h"
#include "engine/dsp/CoreScnf.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/dsp/WavLoad.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcConst.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/NumUtil.h"
#include "engine/runtime/TextUtil.h"

namespace {

using IrRecord = ProcIrloader::Record;

void irDrop(CoreMstb& s) {
  delete static_cast<IrRecord*>(s.priv0);
  s.priv0 = nullptr;
  s.priv1 = nullptr;
}

// partitions: the convolvers' largest partition for a response of L samples:
// L itself when a power of two of at least 2, else the power of two with one
// binary digit more than L has; never below the block (rounded up to a power
// of two), which the engine refuses for a response shorter than one block.
int32_t partitions(int32_t L, int32_t block) {
  int32_t n = L;
  if (L < 2 || (L & (L - 1)) != 0) {
    int32_t b = 0;
    for (int32_t v = L; v > 0; v >>= 1) ++b;
    n = b < 31 ? int32_t{1} << b : L;
  }
  int32_t head = 1;
  while (head < block && head < (int32_t{1} << 30)) head <<= 1;
  return std::max(n, head);
}

}  // namespace

int32_t ProcIrloader::load(IrRecord& r, const Load& how, const CoreStrg& file) {
  r.silent = true;
  for (CoreHndl<CoreScnv>& c : r.conv) c = CoreHndl<CoreScnv>();
  const CoreStrg name = replch(file, '\\', '/');
  CoreHndl<CoreFsys> fsys = how.fsys.valid() ? how.fsys : CoreHndl<CoreFsys>(new CoreFsys(how.pool));
  CoreHndl<CoreAbuf> buf(new CoreAbuf());
  int16_t channels = 0;
  // The name comes from the program and is joined to the module folder, so
  // a name that could leave it is not read.
  if (name.size() > 0 && CoreFsys::confined(name)) {
    const CoreStrg path = how.folder + name;
    {
      CoreWavr w(how.pool, fsys);
      w.open(path, false);
      channels = w.isopen() && w.found() ? w.channels() : 0;
    }
    int32_t outrate = 0;
    if (channels > 0) wavload(path, buf, outrate, how.pool, how.rate, 0, fsys);
  }
  const int32_t L = buf->samples();
  if (L < 1 || buf->channels() < 1) {
    logmsg(CoreStrg("simpleirloader: impulse response not read, output silent: ") + file, 0, 1);
    return 0;
  }
  const int32_t peak = how.peak ? argmaxt(buf->chanl(0), L, 0.0) : 0;
  for (int16_t c = 0; c < 2; ++c) {
    auto* conv = new CoreScnf(how.pool, L, how.block, partitions(L, how.block), how.growth, how.variable);
    r.conv[c] = CoreHndl<CoreScnv>(conv);
    if (!conv->usable()) return -1;
    // A mono response feeds both channels.
    conv->setkn(buf->chanl(c < channels ? c : 0), 0);
  }
  r.silent = false;
  return peak;
}

int32_t ProcIrloader::init(void* state) {
  CoreMstb& s = CoreMstb::of(state);
  irDrop(s);
  const int32_t block = ProcConst::integer(s, 11);
  s.frames = block;
  s.subblk_on = 0;
  const bool variable = s.xparam == 1 && s.subblk;
  if (variable) {
    s.subblk_on = 1;
    s.frames = 1;
    s.wlen = block;
  }
  if (block < 1) {
    logmsg(CoreStrg("simpleirloader: block length below 1"), 0, 1);
    return -1;
  }
  auto* r = new IrRecord();
  s.priv0 = r;
  try {
    Load how;
    how.pool = s.pool;
    how.fsys = s.host;
    how.folder = s.folder;
    how.rate = s.rate;
    how.block = block;
    how.growth = ProcConst::integer(s, 13);
    // The partitioned engine has no fixed plan for single frames; the
    // variable-block plan does the same for calls of one frame.
    how.variable = variable || block == 1;
    how.peak = ProcConst::flag(s, 14);
    const CoreStrg file = s.texts.count() > 0 ? *s.texts.at(0) : CoreStrg("");
    const int32_t peak = load(*r, how, file);
    if (peak < 0) {
      logmsg(CoreStrg("simpleirloader: convolver refused block length ") + CoreStrg(block), 0, 1);
      irDrop(s);
      return -1;
    }
    return s.frames + peak - 1;
  } catch (...) {
    irDrop(s);
    throw;
  }
}

void ProcIrloader::release(void* state, const CoreMdef*) { irDrop(CoreMstb::of(state)); }

void ProcIrloader::update(void*, const CoreMdef*, double, int32_t) {}

bool ProcIrloader::outputs(void*, const CoreMdef*) { return false; }

void ProcIrloader::process(void* state, void* channels, int32_t frames, const CoreMdef*) {
  auto* r = static_cast<IrRecord*>(CoreMstb::of(state).priv0);
  auto** ch = static_cast<double**>(channels);
  if (r == nullptr || ch == nullptr || frames < 1) return;
  for (int c = 0; c < 2; ++c) {
    if (ch[c] == nullptr) continue;
    if (r->silent)
      std::fill(ch[c], ch[c] + frames, 0.0);
    else
      r->conv[c]->procd(ch[c], ch[c], frames, 0);
  }
}

CoreHndl<CoreMdef> ProcIrloader::def(const char* name) {
  if (name == nullptr || std::strcmp(name, "simpleirloader") != 0) return CoreHndl<CoreMdef>();
  return CoreHndl<CoreMdef>(
      new CoreMdef(CoreStrg(name), CoreStrg(name), &init, &release, &update, &outputs, &process));
}
