// The skin body of the current program: SKINn of the program's property
// document (a file named after the slot's program file in the property
// folder), else the configured default body.
#include "engine/core/CorePrcs.h"
#include "engine/documents/CoreXml_.h"
#include "engine/runtime/PathUtil.h"

CoreStrg CorePrcs::skbdy(int32_t n) {
  if (!plib.valid() || curslot < 0) return cfg.SKINBODYNAME;
  const CoreStrg file = plib->filnm(curslot, 0);
  if (file == CoreStrg("0") || file.size() == 0) return cfg.SKINBODYNAME;
  const CoreStrg path =
      pathrpl(cfg.DATAPATH + cfg.PROPERTYSUBPATH + filename(file, true), CoreStrg(".XML"));
  CoreXml_ doc;
  const CoreXmln* root = doc.rdfil(path, false);
  if (root == nullptr) return cfg.SKINBODYNAME;
  const CoreXmln* sec = root->name == CoreStrg("PROPERTY") ? root : root->findc(CoreStrg("PROPERTY"));
  if (sec == nullptr) return cfg.SKINBODYNAME;
  const CoreStrg key = CoreStrg("SKIN") + CoreStrg(static_cast<int>(n));
  if (sec->findc(key) == nullptr) return cfg.SKINBODYNAME;
  return sec->valrw(key).trim();
}
