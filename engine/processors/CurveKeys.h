#pragma once
// CurveKeys: the keys of a parameter document that describe a gain-curve set
// (RATIOINPUT breakpoints, THRESHOLDOFFSET, RATIOWEIGHT positions and one
// curve text per RATIO entry: RATIOOUTPUT<entry>, else RATIO<entry>OUTPUT),
// and the DATTACK/DRELEASE curve trees of a detector band.
#include <cstdint>

#include "engine/blocks/CoreDynx.h"
#include "engine/documents/CoreXset.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

class CurveKeys {
 public:
  explicit CurveKeys(const CoreXset& v);

  // setcv: hands the set to an engine's CoreDynx::setcv.
  void setcv(CoreDynx& e, CoreDynx::Scope scope, uint8_t optc) const;

  // treeMap: every key naming DATTACK, then DRELEASE, into `map`.
  static void treeMap(const CoreXset& v, CoreList<nmtext>& map);
  // trees: both curve trees of detector b from `map`, attached with the knee
  // width; when either is missing neither is attached and the detector keeps
  // its fixed coefficients.
  static void trees(CoreDynx& e, int32_t b, CoreList<nmtext>& map, double knee);

  CoreStrg input, offsets, weights;
  CoreVect<CoreStrg> texts;
};
