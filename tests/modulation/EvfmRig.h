#pragma once
// A follower "EVF1" (or a meter without controls) on its own pool and
// registry, with set-up arguments for a kind and fixed times in samples.
#include <memory>

#include "engine/modulation/CoreEvfm.h"

struct EvfmRig {
  CoreHndl<CorePool> pool{new CorePool};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  std::unique_ptr<CoreEvfm> f;

  explicit EvfmRig(int n = 1, bool controls = true) {
    const CoreStrg num(n);
    const CoreStrg user("test");
    f = std::make_unique<CoreEvfm>(pool, CoreStrg("EVF") + num, controls, reg, reg->find_(CoreStrg("EVF") + num, user),
                                   reg->find_(CoreStrg("EAT") + num, user), reg->find_(CoreStrg("ERT") + num, user),
                                   reg->find_(CoreStrg("ECT") + num, user));
  }
  static CoreEvfm::Args args(int16_t kind, int32_t atk, int32_t rel) {
    CoreEvfm::Args a;
    a.kind = kind;
    a.minatk = a.maxatk = atk;
    a.minrel = a.maxrel = rel;
    a.atksrc = a.relsrc = a.bussrc = a.datksrc = a.drelsrc = a.oatksrc = a.orelsrc = a.filttext = a.insrc = "OFF";
    a.outbal = 1.0;  // output only
    return a;
  }
  double slot(const char* name) { return reg->find_(CoreStrg(name), CoreStrg("test"))->value.load(); }
  void setSlot(const char* name, double v) { reg->find_(CoreStrg(name), CoreStrg("test"))->value.store(v); }
};
