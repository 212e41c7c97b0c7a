/*
 * Gathers the texts of a gain-curve set from a parameter document and passes them to a CoreDynx
 * unparsed, so the constructor does the lookups and setcv only forwards. Detector curves take a
 * separate route: treeMap has to fill the map before trees builds the attack and release curves
 * from it.
 */
#include "engine/processors/CurveKeys.h"

#include <string>

#include "engine/runtime/ListUtil.h"

CurveKeys::CurveKeys(const CoreXset& v) {
  input = v.gets(CoreStrg("RATIOINPUT"));
  offsets = v.gets(CoreStrg("THRESHOLDOFFSET"));
  weights = v.gets(CoreStrg("RATIOWEIGHT"));
  CoreVect<CoreStrg> entries;
  txtlist(v.gets(CoreStrg("RATIO")), entries);
  texts.resize(entries.count());
  for (uint32_t i = 0; i < entries.count(); ++i) {
    const std::string e(entries.at(i)->text());
    CoreStrg t = v.gets(CoreStrg(("RATIOOUTPUT" + e).c_str()));
    // The text NULL counts as no value here: entry 4 tries RATIOOUTPUT4, then RATIO4OUTPUT, and a
    // second NULL is stored as it stands.
    if (t == CoreStrg("NULL")) t = v.gets(CoreStrg(("RATIO" + e + "OUTPUT").c_str()));
    *texts.at(i) = t;
  }
}

void CurveKeys::setcv(CoreDynx& e, CoreDynx::Scope scope, uint8_t optc) const {
  e.setcv(input, texts, offsets, weights, scope, optc, 0);
}

void CurveKeys::treeMap(const CoreXset& v, CoreList<nmtext>& map) {
  v.readm(CoreStrg("DATTACK"), map);
  v.readm(CoreStrg("DRELEASE"), map);
}

void CurveKeys::trees(CoreDynx& e, int32_t b, CoreList<nmtext>& map, double knee) {
  CoreDenv& d = e.det(b);
  CoreEnvl* a = scfbuild(d.curves, map, CoreStrg("DATTACK"), CoreStrg("DATTACK"), CoreStrg("WEIGHT"),
                         CoreStrg("OUTPUT"), 100, 0);
  CoreEnvl* r = scfbuild(d.curves, map, CoreStrg("DRELEASE"), CoreStrg("DRELEASE"), CoreStrg("WEIGHT"),
                         CoreStrg("OUTPUT"), 100, 0);
  if (a == nullptr || r == nullptr) a = r = nullptr;
  e.setbd(b, a, r, knee);
}
