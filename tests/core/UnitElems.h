#pragma once
// UnitElems: element records of an engine instance's program made ready for
// the kernel-unit settings: a one-slot kernel node, lengths, head and fades.
#include <cstdint>

#include "engine/core/CorePrcs.h"

// leaf: a one-slot kernel node of the instance's program, enough for rate
// selection and fade tables.
inline CoreNode* leaf(CoreProg& prog) {
  static const int32_t minus[2] = {-1, -1};
  static const int32_t zero[2] = {0, 0};
  CoreStrg names[1] = {CoreStrg("")};
  double pos[1] = {0.0};
  CoreNode* kids[1] = {nullptr};
  return new CoreNode(prog.pool, prog.respool, nullptr, 1, 1, names, pos, kids, 0.0, 0.0, pos, 0.0, 1.0,
                      CoreStrg("leaf"), prog.sources, 0.5, CoreStrg("1"), 0, 0, zero, minus, 0, -1, -1,
                      CoreHndl<CoreBusx>(), -1, 0, nullptr, 0, 0, 0, 0);
}

// element: record i active (or not) with slow and fast lengths, a head of
// `offset`, a fade-in and a fast fade-out, and a kernel node.
inline CoreElem& elementPrcsUnitSet(CorePrcs& p, int32_t i, uint8_t active, int32_t slow, int32_t fast) {
  CoreElem& e = *p.program()->elems.at(static_cast<uint32_t>(i));
  e.flag = active;
  e.iVirn2dim = slow;
  e.iVirn3dim = fast;
  e.iVtoffset = 100;
  e.iVtfadein = 50;
  e.iVtfadeoutext = 300;
  if (!e.tree.valid()) e.tree = CoreHndl<CoreNode>(leaf(*p.program()));
  return e;
}

// sized: element record i with a kernel node and room for lengths up to
// 4000 samples (no head, no fades), its lengths in force at `slow`/`fast`.
inline CoreElem& sized(CorePrcs& p, int32_t i, int32_t slow, int32_t fast) {
  CoreElem& e = elementPrcsUnitSet(p, i, 1, slow, fast);
  e.iVtoffset = e.iVtfadein = 0;
  e.iVtfadeout = e.iVtfadeoutext = 0;
  e.maxtail = 4000;
  e.iVtlimitsize = slow;
  e.iVtlimitsizeext = fast;
  return e;
}
