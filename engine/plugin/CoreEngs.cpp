/*
 * Puts the engine lock around the base layer's calls: a typed get or set takes a reader slot for
 * its scope and passes its arguments on unchanged. A state restore chains several such scopes,
 * with the instance rebuild and the program-list rebuild run between or after them, outside any
 * slot taken here.
 */
#include "engine/plugin/CoreEngs.h"
#include "engine/core/PrcsCodes.h"

bool CoreEngs::getbb(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbb(code, ix, sel);
}

void CoreEngs::setbb(int32_t code, bool value, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  CoreEngb::setbb(code, value, ix, sel);
}

int32_t CoreEngs::getbl(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbl(code, ix, sel);
}

CoreStrg CoreEngs::getbs(int32_t code, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  return CoreEngb::getbs(code, ix, sel);
}

void CoreEngs::setbs(int32_t code, const CoreStrg& text, CoreCidx* ix, int16_t sel) {
  RdSlot slot(lock_);
  CoreEngb::setbs(code, text, ix, sel);
}

CoreHndl<CoreXy_b> CoreEngs::xybuf(int32_t inst, int16_t buf) {
  RdSlot slot(lock_);
  InstanceApi* in = CoreEngb::inst(inst);
  return in != nullptr ? in->xybuf(buf) : CoreHndl<CoreXy_b>();
}

void CoreEngs::setbv(int32_t code, CoreCidx* ix, int16_t sel) {
  if (code == prcscode::cmd::kBypassAll) bcast(TprcJob{TprcCall::setbb, prcscode::bln::kBypass, true});
  if (code == prcscode::cmd::kProgramChange) pldef();
  if (code == prcscode::cmd::kInstancesRebuilt) rinst();
  // The base body still runs for 327, 351 and 352, after their step has returned.
  RdSlot slot(lock_);
  CoreEngb::setbv(code, ix, sel);
}

int16_t CoreEngs::lastsel() {
  RdSlot slot(lock_);
  // Three instances give 2; an empty list gives -1.
  return static_cast<int16_t>(count() - 1);
}

void CoreEngs::rblst() {
  if (getbb(prcscode::bln::kRoutingLoaded, nullptr, -1)) {
    const CoreStrg text = getbs(prcscode::txt::kRoutingName, nullptr, -1);
    if (text != CoreStrg("NULL")) {
      setbs(prcscode::txt::kRoutingName, text, nullptr, -1);
      // The gets and sets above have each released their slot before the writer side is requested.
      WrSide writer(lock_);
      rbmap();
    }
  }
  // Cleared for the name "NULL" too, where no rebuild ran.
  setbb(prcscode::bln::kRoutingLoaded, false, nullptr, -1);
}

int32_t CoreEngs::getck(CoreStrg& out, uint8_t option, int32_t popup) {
  RdSlot slot(lock_);
  return CoreEngb::getck(out, option, popup);
}

bool CoreEngs::ckchk(const CoreStrg& text, int32_t length) {
  RdSlot slot(lock_);
  CoreEnst* e = entry(0);
  // A missing first entry, or one without an instance, also answers true.
  return e == nullptr || !e->inst || e->inst->ckchk(text, length);
}

void CoreEngs::setck(const CoreStrg& text, int32_t length, uint8_t value, bool inside) {
  CoreXml_ doc;
  int32_t dcount = 0;
  int32_t plug = -1;
  const bool parsed = prsck(text, length, doc, dcount, plug);
  // With dcount 3 and plug 2 the host pass and rebuild run first; with dcount 1, plug becomes -1
  // and only the general pass runs.
  if (parsed && dcount > 1 && plug >= 0) {
    if (!inside) {
      {
        // The plug-in host (the last instance) first, from its own key.
        RdSlot slot(lock_);
        CoreEngb::setck(text, length, doc, dcount, 1, plug, last(), value);
      }
      rinst();
    }
  } else {
    plug = -1;
  }
  {
    RdSlot slot(lock_);
    CoreEngb::setck(text, length, doc, dcount, plug, 0, 0, value);
  }
  // Must stay outside the slot's scope, since rblst may take the writer side.
  rblst();
}
