#pragma once
// ProcDrive: drives processors of the registry for the benchmarks: one
// processor through its callbacks on one second of stereo 48 kHz audio in
// 64-frame calls, and an oversampler alone on the same signal (its block
// callback doing nothing), whose time beside a processor's gives the
// oversampler's share.
#include <string>
#include <utility>
#include <vector>

#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/OvsmSetup.h"
#include "engine/runtime/CorePool.h"
#include "kernels/TvExBr00/TvExBr00.h"
#include "tests/support/Signals.h"

namespace procdrive {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

// One processor of the registry driven through its callbacks: CONST1 64
// frames, CONST2 the factor, further constants as given, the oversampling
// kernel as the first wave, an optional parameter document and further
// documents (2, 3, ...).
struct Ours {
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  std::vector<double> src[2], buf[2];
  bool ok = false;

  Ours(const char* name, int32_t factor, const std::vector<std::pair<int, double>>& consts, const std::string& doc,
       const std::vector<double>& l, const std::vector<double>& r, const std::vector<std::string>& more = {}) {
    def = CoreMreg::built(name);
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    *s.consts.at(0) = kBlock;
    *s.consts.at(1) = factor;
    for (const auto& c : consts) *s.consts.at(static_cast<uint32_t>(c.first - 1)) = c.second;
    const std::vector<double> k = testsig::ovsKernel(factor);
    CoreVect<double>& w = *s.waves.at(0);
    w.resize(static_cast<uint32_t>(k.size()));
    for (size_t i = 0; i < k.size(); ++i) *w.at(static_cast<uint32_t>(i)) = k[i];
    CoreVect<uint8_t>& d = *s.docs.at(0);
    d.resize(static_cast<uint32_t>(doc.size()));
    for (size_t i = 0; i < doc.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(doc[i]);
    for (size_t k = 0; k < more.size(); ++k) {
      CoreVect<uint8_t>& e = *s.docs.at(static_cast<uint32_t>(k + 1));
      e.resize(static_cast<uint32_t>(more[k].size()));
      for (size_t i = 0; i < more[k].size(); ++i) *e.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(more[k][i]);
    }
    s.rview();
    *s.params.at(0) = 0.5;  // threshold -6 dB
    *s.params.at(1) = 0.25;
    ok = def.valid() && def->init(&s) >= 0;
    if (ok) def->update(&s, def.get(), 0.5, 1);
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~Ours() {
    if (ok) def->release(&s, def.get());
  }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      def->process(&s, ch, kBlock, def.get());
    }
  }
};

inline int32_t idle(void*, double**, int32_t) { return 0; }

// An oversampler alone on the same signal: the outside one, or an own
// CoreOvsm as "basicsampledclipperfirz" sets it up (direct stages), its
// block callback doing nothing.
struct OvsOnly {
  void* outside = nullptr;
  CoreOvsm* own = nullptr;
  std::vector<double> src[2], buf[2];

  OvsOnly(bool ownOvsm, int32_t factor, const std::vector<double>& l, const std::vector<double>& r) {
    if (ownOvsm) {
      OvsmSetup o;
      o.rate = kRate;
      o.frames = kBlock;
      o.factor = factor;
      o.callback = &idle;
      o.outputs = 2;
      o.minimum = 4;
      const std::vector<double> k = testsig::ovsKernel(factor);
      int32_t latency = 0;
      own = o.build(CoreHndl<CorePool>(new CorePool()), k.data(), static_cast<int32_t>(k.size()), &latency);
    } else {
      extrbridge_hovri(&outside, 2, kBlock, kRate, factor, &idle, nullptr);
    }
    src[0] = buf[0] = l;
    src[1] = buf[1] = r;
  }
  ~OvsOnly() {
    delete own;
    extrbridge_hovrf(outside);
  }
  bool ok() const { return own != nullptr || outside != nullptr; }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      if (own != nullptr)
        own->procs(ch, kBlock);
      else
        extrbridge_hovrp(outside, ch, kBlock);
    }
  }
};

}  // namespace procdrive
