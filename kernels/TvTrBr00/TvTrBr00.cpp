/*
 * Checks the creation arguments and keeps them in a heap object behind an opaque handle, which the
 * caller must give back to trrabridge_freei; neither the latency nor the samples depend on what is
 * stored.
 */
#include "TvTrBr00.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

struct Engine {
  int32_t setting1 = 0;
  int32_t flag = 0;
  int32_t setting2 = 0;
  double rate = 0.0;
  double amount = 0.0;
  int32_t maxframes = 1;
  // Owned by the engine and released in the destructor; stays null when doclen is 0.
  uint8_t* doc = nullptr;
  int32_t doclen = 0;
  ~Engine() { delete[] doc; }
};

}  // namespace

extern "C" {

int32_t trrabridge_initi(void** slot, int32_t setting1, int32_t flag, int32_t setting2, double rate, double amount,
                         int32_t maxframes, const uint8_t* doc, int32_t doclen, int32_t) {
  if (slot == nullptr) return -1;
  *slot = nullptr;
  // The negated comparison is also true for a NaN rate, and the finite check refuses infinity.
  if (!(rate > 0.0) || !std::isfinite(rate) || !std::isfinite(amount) || maxframes < 1 ||
      doclen < 0 || doclen > TVTRBR00_MAX_DOCUMENT || (doc == nullptr && doclen > 0))
    return -1;
  Engine* e = new (std::nothrow) Engine;
  if (e == nullptr) return -1;
  if (doclen > 0) {
    e->doc = new (std::nothrow) uint8_t[static_cast<size_t>(doclen)];
    if (e->doc == nullptr) {
      // The document pointer is still null here, so the destructor's delete[] does nothing.
      delete e;
      return -1;
    }
    std::memcpy(e->doc, doc, static_cast<size_t>(doclen));
  }
  e->setting1 = setting1;
  e->flag = flag;
  e->setting2 = setting2;
  e->rate = rate;
  e->amount = amount;
  e->maxframes = maxframes;
  e->doclen = doclen;
  *slot = e;
  return 0;
}

void trrabridge_getla(void* handle, int32_t* latency) {
  if (handle == nullptr || latency == nullptr) return;
  *latency = 0;
}

void trrabridge_prcss(void*, double**, int32_t, const void*) {
  // Transparent: the channels keep their samples.
}

void trrabridge_freei(void* handle) { delete static_cast<Engine*>(handle); }

}  // extern "C"
