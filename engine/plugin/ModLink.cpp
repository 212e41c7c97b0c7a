/*
 * Passes the module host's calls on to the engine object held in eng_, wrapping the two loose
 * indices in a CoreCidx and narrowing the command to 16 bits where the engine takes one. The code
 * and module calls catch CoreAnsx, so a refusal comes back as false or 0 instead of as an
 * exception. Connecting, disconnecting and the image call have no such guard, and whatever they
 * throw reaches the caller.
 */
#include "engine/plugin/ModLink.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/runtime/CoreAnsx.h"

bool ModLink::conct(const CoreStrg& server, int32_t port) { return eng_->conct(server, port); }

void ModLink::dscnt() { eng_->dscnt(); }

bool ModLink::cnctd() const { return eng_->remote(); }

int32_t ModLink::rmldm(const uint8_t* image, int32_t size) { return eng_->rmldm(image, size); }

bool ModLink::getbb(int32_t code, int32_t i0, int32_t i1, int16_t flags) {
  CoreCidx ix{i0, i1};
  try {
    return eng_->getbb(code, &ix, flags);
  } catch (const CoreAnsx&) {
    return false;  // a refused call serves nothing
  }
}

int64_t ModLink::getba(int32_t command, int32_t code, int32_t i0, int32_t i1) {
  CoreCidx ix{i0, i1};
  try {
    return eng_->getba(static_cast<int16_t>(command), code, &ix);
  } catch (const CoreAnsx&) {
    return 0;
  }
}

// With no return value to carry a refusal, a refused write is simply dropped.
void ModLink::setba(int32_t command, int32_t code, int64_t value, int32_t i0, int32_t i1) {
  CoreCidx ix{i0, i1};
  try {
    eng_->setba(static_cast<int16_t>(command), code, value, &ix);
  } catch (const CoreAnsx&) {
  }
}

bool ModLink::sdilo(int32_t /*command*/, int32_t served, int64_t instance, const int32_t* ints, int32_t nints,
                    const uint8_t* data, int32_t size, const CoreStrg& /*text*/, uint8_t* /*buffer*/,
                    int32_t /*bufsize*/) {
  int32_t v[4] = {0, 0, 0, 0};
  // Absent ints stay 0 and those past the fourth are ignored: two ints 5 and 7 go out as 5, 7, 0,
  // 0.
  for (int32_t i = 0; ints != nullptr && i < nints && i < 4; ++i) v[i] = ints[i];
  try {
    return eng_->sdilo(served, instance, v[0], v[1], v[2], v[3], data, size);
  } catch (const CoreAnsx&) {
    return false;
  }
}

bool ModLink::sdilo(int32_t /*command*/, int32_t served, int64_t instance, const float* in, int32_t n, float* out,
                    int32_t m) {
  // The link copies up to n values back; the caller's output holds m.
  std::vector<float> back(static_cast<std::size_t>(std::max(n, 0)), 0.0f);
  bool ok = false;
  try {
    ok = eng_->sdilo(served, instance, in, n, back.data(), m);
  } catch (const CoreAnsx&) {
    return false;
  }
  // Negative counts are taken as 0 and the smaller one wins: n = 6 with m = 4 copies 4 floats, and
  // a null out copies none. The copy does not depend on ok.
  const int32_t k = out != nullptr ? std::min(std::max(n, 0), std::max(m, 0)) : 0;
  if (k > 0) std::memcpy(out, back.data(), sizeof(float) * static_cast<std::size_t>(k));
  return ok;
}
