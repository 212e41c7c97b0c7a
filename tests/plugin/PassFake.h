#pragma once
// PassFake: a scripted instance whose audio block scales input channels 0
// and 1 by `gain` into its outputs (replacing or adding), without recording
// and without allocating, so that it can stand in an audio path under the
// allocation guard. Text settings can be scripted per call index (routing
// slots); `raise` makes the block throw; `blocks` counts blocks.
#include <atomic>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/core/InstanceFake.h"

class PassFake : public InstanceFake {
 public:
  double gain = 1.0;
  std::atomic<bool> raise{false};
  std::atomic<int64_t> blocks{0};
  std::map<std::pair<int32_t, int32_t>, std::string> slottxt;  // (code, index) -> text

  CoreStrg getbs(int32_t c, CoreCidx* ix) override {
    if (ix) {
      auto it = slottxt.find({c, ix->index});
      if (it != slottxt.end()) return CoreStrg(it->second.c_str());
      if (c == 276) return CoreStrg("NULL");
    }
    return InstanceFake::getbs(c, ix);
  }

  void prcss(const BlockCtx& b) override {
    blocks.fetch_add(1, std::memory_order_relaxed);
    if (raise.load()) throw std::runtime_error("instance fault");
    if (b.dbl())
      run<double>(b.in, b.out, b.frames, b.replacing);
    else
      run<float>(b.in, b.out, b.frames, b.replacing);
  }

 private:
  template <class T>
  void run(void* const* in, void* const* out, int32_t frames, bool replacing) {
    for (int c = 0; c < 2; ++c) {
      const T* x = static_cast<const T*>(in[c]);
      T* y = static_cast<T*>(out[c]);
      for (int32_t i = 0; i < frames; ++i) {
        const T v = static_cast<T>(x[i] * gain);
        y[i] = replacing ? v : y[i] + v;
      }
    }
  }
};
