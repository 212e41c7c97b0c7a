// A loadable library that uses the global constants: one of its static
// objects reads them while the library's own static initialisers run.
#include <string>

#include "engine/vocabulary/VocabPass.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

struct Reader {
  std::string product{txtProductName.text()};
  std::string identity{txtBuildIdentity.text()};
  int len = txtProductName.len();
};
Reader seenAtInit;

}  // namespace

#define PROBE_API extern "C" __attribute__((visibility("default")))

// vocabProbeSeen: what the static object saw: 0 product name, 1 build identity.
PROBE_API const char* vocabProbeSeen(int which) {
  return which == 0 ? seenAtInit.product.c_str() : seenAtInit.identity.c_str();
}
PROBE_API int vocabProbeSeenLen() { return seenAtInit.len; }
// vocabProbeNow: a constant read now: 0 product name, 1 an array element, 2 the
// copy of the family word.
PROBE_API const char* vocabProbeNow(int which) {
  switch (which) {
    case 0: return txtProductName.text();
    case 1: return menuMode[1].text();
    default: return kwKavroCopy.text();
  }
}
PROBE_API int vocabProbeBuilt() { return vocabbuilt() ? 1 : 0; }
