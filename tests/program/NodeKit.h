#pragma once
// NodeKit: builds kernel nodes for tests and benchmarks: a node description
// with the defaults of a plain kernel element (dividers -1, no bus, liquid
// bound to the constant 1), a pool, resource pool and source registry, and
// vector pairs taken from the pool.
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreBusx.h"
#include "engine/modulation/CoreMsrc.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/program/CoreNode.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreShrp.h"
#include "engine/runtime/CoreStrg.h"

struct NodeSpec {
  uint8_t leaf = 1;
  std::vector<double> pos;              // slot positions; their count is the slot count
  std::vector<double> pub;              // publication values (0 when not given)
  std::vector<CoreNode*> kids;          // children of an inner node
  double vmin = 0.0, vmax = 0.0;        // position range (the positions' range when both 0)
  double pubmin = 0.0, pubmax = 0.0;
  double liquid = 0.5;
  const char* liqsrc = "1";             // liquid amount: constant 1 x liquid
  int32_t imode = 0;
  int32_t nddiv = -1, chdiv = -1;
  CoreHndl<CoreBusx> busx;
  int16_t busidx = -1, busch = 0;
  int32_t fadeus = 0, fadecv = 0, tsdisp = 0;
  std::vector<int32_t> lenrt;           // two entries or none
  std::vector<int32_t> fadeout;         // two entries or none
  CoreKply* unit = nullptr;
};

class NodeKit {
 public:
  CoreHndl<CorePool> pool{new CorePool()};   // the nodes' pool
  CoreHndl<CorePool> spool{new CorePool()};  // the resource pool's
  CoreHndl<CoreShrp> shrp{new CoreShrp(spool)};
  CoreHndl<CoreMsrc> msrc{new CoreMsrc()};

  CoreNode* make(const NodeSpec& s) const {
    const int32_t n = static_cast<int32_t>(s.pos.size());
    std::vector<CoreStrg> names;
    for (int32_t k = 0; k < n; ++k) names.emplace_back(CoreStrg("S") + CoreStrg(k));
    std::vector<double> pub = s.pub;
    pub.resize(s.pos.size(), 0.0);
    std::vector<CoreNode*> kids = s.kids;
    kids.resize(s.pos.size(), nullptr);
    double lo = s.vmin;
    double hi = s.vmax;
    if (lo == 0.0 && hi == 0.0 && n > 0) {
      lo = hi = s.pos[0];
      for (double p : s.pos) {
        lo = p < lo ? p : lo;
        hi = p > hi ? p : hi;
      }
    }
    return new CoreNode(pool, shrp, s.unit, s.leaf, n, names.data(), s.pos.data(), kids.data(), lo, hi,
                        pub.data(), s.pubmin, s.pubmax, CoreStrg("node"), msrc, s.liquid,
                        CoreStrg(s.liqsrc), 0, 0, s.fadeout.empty() ? nullptr : s.fadeout.data(),
                        s.lenrt.empty() ? nullptr : s.lenrt.data(), s.imode, s.nddiv, s.chdiv, s.busx,
                        s.busidx, s.busch, nullptr, 0, s.fadeus, s.fadecv, s.tsdisp);
  }

  // source: sets the value of registry slot `name` (an LFO slot maps 1:1 to
  // a Control bound over -1..1).
  void source(const char* name, double v) const { msrc->find_(CoreStrg(name), CoreStrg(""))->value = v; }

  // vec: n doubles from `from` (the nodes' pool when none), filled by f(i).
  template <class F>
  double* vec(int32_t n, F f, CorePool* from = nullptr) const {
    CorePool* src = from != nullptr ? from : pool.get();
    auto* p = static_cast<double*>(src->alloc(0, n, CoreStrg("test")));
    for (int32_t i = 0; i < n; ++i) p[i] = f(i);
    return p;
  }
};
