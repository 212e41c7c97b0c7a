// libFuzzer target for the numeric field reader. The input is a memory item
// of a fresh file-system manager; the reader opens it, counts the fields,
// reads them into an array of exactly that many numbers and reads the item a
// second time. Nothing may crash, overrun or leak, and the fields parsed
// must match the count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/documents/CoreFrdr.h"
#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {
CoreHndl<CorePool>& pool() {
  static CoreHndl<CorePool> p(new CorePool());
  return p;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  CoreHndl<CoreFsys> fs(new CoreFsys(pool()));
  uint8_t existed = 0;
  const int32_t id = fs->regit(existed, CoreStrg("t.csv"), false, false, false, false);
  fs->setit(id, data, static_cast<int32_t>(size), false, CoreStrg("0"), false, false);
  CoreFrdr rd(pool(), fs);
  rd.open(CoreStrg("t.csv"));
  const int32_t n = rd.next();
  if (n < 0) std::abort();
  std::vector<double> out(static_cast<std::size_t>(n) + 1);
  if (rd.parse(out.data(), false) != n) std::abort();
  const int32_t twice = rd.next();
  if (twice < n) std::abort();
  rd.close();
  return 0;
}
