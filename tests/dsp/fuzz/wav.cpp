// libFuzzer target for the WAV reader. The input, after its first byte, is a
// file image held as a memory item of a fresh file-system manager; the first
// byte chooses a target rate (none, 48000 or 22050), whether a residual
// ratio is used and the read size. The reader opens the image and reads it
// to the end. Nothing may crash, overrun, hang or deliver more frames than
// the image holds.
//
// Built and run by scripts/fuzz.sh with the seeds in wav.seeds/.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreWavr.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {
CoreHndl<CorePool>& pool() {
  static CoreHndl<CorePool> p(new CorePool());
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const unsigned mode = data[0];
  CoreHndl<CoreFsys> fs(new CoreFsys(pool()));
  uint8_t existed = 0;
  const int32_t id = fs->regit(existed, CoreStrg("f.wav"), false, false, false, false);
  fs->setit(id, data + 1, static_cast<int32_t>(size - 1), false, CoreStrg("0"), false, false);
  CoreWavr rd(pool(), fs);
  if (mode & 1) rd.setrt((mode & 2) ? 48000 : 22050, (mode & 4) != 0);
  if (mode & 8) {
    rd.rmode = 0;
    rd.rnum = 3;
    rd.rden = 2;
    rd.speed = 1.5;
  }
  rd.open(CoreStrg("f.wav"), false);
  const int32_t chunk = 1 + static_cast<int32_t>((mode >> 4) * 97);
  // Room for the frames read from the file and for the converted ones.
  std::vector<double> l(static_cast<size_t>(chunk) * 16 + 16), r(l.size());
  int64_t total = 0;
  for (int guard = 0; guard < (1 << 20); ++guard) {
    int32_t n = 0;
    try {
      n = rd.read(chunk, l.data(), r.data());
    } catch (const CoreAnsx&) {
      break;  // a stage too large for the converter's cap
    }
    if (n <= 0) break;
    total += n;
  }
  if (!rd.converting() && total > static_cast<int64_t>(size)) std::abort();
  return 0;
}
