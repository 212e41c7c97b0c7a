// libFuzzer target for container loading. The first input byte chooses the
// container version (its signature is put in front of the rest, so the
// fuzzer spends its time on headers, tables of contents and entries rather
// than on finding a signature), whether the image is terminated as
// unpacking does, and whether a consistent version-3 header is made around
// the rest (two bytes of table length, then table and data), so that tables
// of contents and entries are reached without guessing header arithmetic. The image is loaded from memory into a fresh manager; an
// item that loads is saved as a version-2 image and must load back to the
// same bytes. Nothing may crash, overrun or leak.
//
// Built and run by scripts/fuzz.sh with the dictionary container.dict.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/documents/CoreFsys.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"

namespace {

const char* const kSigs[4] = {"Talvon2 ", "T4ffsng ", "Talvon4 ", "Tlv4__2 "};

CoreHndl<CorePool>& pool() {
  static CoreHndl<CorePool> p(new CorePool());
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const unsigned mode = data[0];
  std::string img(kSigs[mode & 3], 8);
  if ((mode & 64) != 0 && size >= 3) {
    const std::size_t rest = size - 3;
    std::size_t toc = static_cast<std::size_t>(data[1]) | static_cast<std::size_t>(data[2]) << 8;
    if (toc > rest) toc = rest;
    auto le32 = [&img](std::size_t v) {
      for (int b = 0; b < 4; ++b) img.push_back(static_cast<char>((v >> (8 * b)) & 255));
    };
    img = kSigs[2];
    le32(24 + toc);         // data start
    le32(rest - toc);       // data length
    le32(0);                // checksum
    img.append(4, '\0');    // kind 0, plain table
    img.append(reinterpret_cast<const char*>(data + 3), rest);
  } else {
    img.append(reinterpret_cast<const char*>(data + 1), size - 1);
  }
  const bool term = (mode & 4) != 0;
  const bool single = (mode & 8) != 0;

  CoreFsys fs(pool(), CoreStrg(""), single);
  fs.load(CoreStrg("0"), CoreStrg((mode & 16) != 0 ? "A" : "0"), (mode & 32) != 0, CoreHndl<CoreFsys>(), false,
          reinterpret_cast<const uint8_t*>(img.data()), static_cast<int32_t>(img.size()), term);

  // Save the first item held in memory and read it back.
  uint8_t* bytes = nullptr;
  int32_t n = 0;
  CoreStrg name;
  for (int32_t row = 0; row < fs.count(); ++row) {
    int32_t id = -1;
    const CoreStrg nm = fs.rowit(row, id);
    if (fs.inmem(id)) {
      n = fs.datap(id, bytes);
      name = nm;
      break;
    }
  }
  // Items named "" are not found by name (they would match every name).
  if (bytes == nullptr || name.size() <= 0) return 0;
  fs.cmpal();
  CoreHndl<CoreBstr> strm(new CoreBstr());
  if (!fs.save(CoreStrg("0"), strm, 1, 2)) return 0;
  CoreFsys back(pool());
  if (!back.load(CoreStrg("0"), CoreStrg("0"), false, CoreHndl<CoreFsys>(), false, strm->mem.at(0),
                 static_cast<int32_t>(strm->mem.count()), true)) {
    // A name the loader refuses (one that would leave a folder) is the only
    // reason a saved item may not come back.
    if (CoreFsys::confined(name)) std::abort();
    return 0;
  }
  uint8_t* again = nullptr;
  const int32_t m = back.datap(back.getid(name), again);
  if (m != n || (n > 0 && std::memcmp(again, bytes, static_cast<std::size_t>(n)) != 0)) std::abort();
  return 0;
}
