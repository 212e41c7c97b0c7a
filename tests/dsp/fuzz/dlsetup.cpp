// libFuzzer target for the DL analysis's set-up documents. The input holds
// the four documents (ROM.XML with its DLSETUP, the template, the override
// and the routing document) separated by 0x01 bytes; they are packed with the
// two programs' models and a module image into a container written to a
// scratch folder outside every trusted folder. The analysis is built from
// it, sized for a rate, fed, asked to select a program and for a result.
// Nothing may crash, overrun or hang; the module never runs (untrusted).
//
// Built and run by scripts/fuzz.sh with the seeds in dlsetup.seeds/.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/dsp/CoreDlan.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/PlainContainer.h"

namespace {

const std::string& scratch() {
  static const std::string path = [] {
    char templ[] = "/tmp/tvfuzzdl.XXXXXX";
    const char* d = mkdtemp(templ);
    return std::string(d != nullptr ? d : "/tmp") + "/dl.bin";
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  std::vector<std::string> parts(4);
  size_t k = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0x01 && k < 3) {
      ++k;
      continue;
    }
    parts[k].push_back(static_cast<char>(data[i]));
  }
  const std::string c = plaincntr({{"ROM.XML", parts[0]},
                                   {"TMPL.XML", parts[1]},
                                   {"OVER.XML", parts[2]},
                                   {"ROUTE.XML", parts[3]},
                                   {"DLMODELX64.SO", "\x7f" "ELF not a module"},
                                   {"ROOM.MDL", "bands 3"},
                                   {"HALL.MDL", "mode fail-load"}});
  if (std::FILE* f = std::fopen(scratch().c_str(), "wb")) {
    std::fwrite(c.data(), 1, c.size(), f);
    std::fclose(f);
  }
  CoreHndl<CoreDlan> a(new CoreDlan(CoreStrg(scratch().c_str()), -6.0, 40000, CoreHndl<CorePool>(new CorePool()),
                                    CoreHndl<CoreModh>(new CoreModh()), {"/nonexistent-trusted-folder"}));
  a->setsr(1000);
  std::vector<float> x(64);
  for (size_t i = 0; i < x.size(); ++i) x[i] = (i % 3 == 0) ? 0.9f : 0.01f;
  const void* in[2] = {x.data(), x.data()};
  for (int i = 0; i < 2; ++i) a->feed_(in, 64, false, 2);
  a->selct(CoreStrg("Room"));
  (void)a->rsult();
  a->close();
  return 0;
}
