// Text codes of the program library, the memory presets and the posted
// action. Slot reads and writes go through the library, which takes its own
// lock; category levels outside 0..2 give the empty text or do nothing. The
// posted-action exchange stores "0" as "NULL" and answers "NULL" for a key
// that holds nothing.
#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsFrame.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/TextUtil.h"

namespace {

// level: a category level 0..2, or -1.
int32_t level(int32_t v) { return v >= 0 && v <= 2 ? v : -1; }

}  // namespace

bool CorePrcs::gettl(int32_t code, CoreCidx* ix, CoreStrg& out) {
  const int32_t slot = ix == nullptr ? -1 : ix->index;
  auto text = [&](CoreStrg s) {
    out = s;
    return true;
  };
  auto none = [&]() { return text(CoreStrg("")); };
  switch (code) {
    case 223: return text(txcpy(postedkey));
    case 224: {
      const CoreStrg key = txcpy(postedkey);
      if (!messages.valid()) return text(CoreStrg("NULL"));
      CoreStrg v = messages->get(key);
      return text(v == CoreStrg("") || v == CoreStrg("0") ? CoreStrg("NULL") : v);
    }
    case 226: return text(txcpy(actout));
    case 250: {
      const CoreStrg last = txcpy(cfg.MEMORYLASTCATEGORY);
      if (!(last == CoreStrg(""))) return text(last);
      return text(dict.valid() ? dict->lookp(CoreStrg("CATEGORY"), CoreStrg("LST")) : CoreStrg("LST"));
    }
    case 317:
      if (presetcount < 1 || !presets.valid() || slot < 0) return none();
      return text(presets->name(slot));
    case 318: {
      if (slot < 0 || slot >= presetcount || !presets.valid()) return none();
      CoreStrg chunk = presets->chkwr(slot, true, CoreHndl<CoreXmlb>());
      if (cfg.PRESETSNOTSELECTEDPROGRAM != 0) chunk = replall(chunk, CoreStrg("SELECTEDPROGRAM"), CoreStrg("TRUEDUMMY"));
      return text(chunk);
    }
    case 319:
    case 323:
    case 324:
      if (!presets.valid()) return none();
      if (code == 319 && loglevel() >= 3)
        logmsg(CoreStrg("CorePrcs full memory presets rebuilds:\n") + presets->lstng(CoreStrg("")), 7, 3);
      return text(code == 319 ? presets->catmn() : code == 323 ? presets->trnam() : presets->trdsp());
    default: break;
  }
  if (!plib.valid()) {
    switch (code) {
      case 87: case 167: case 170: case 175: case 177: case 232: case 247: case 249:
      case 262: case 308: case 340: case 341:
        return none();
      default: return false;
    }
  }
  PlibFace& lib = *plib;
  switch (code) {
    case 87: return booting() ? none() : text(lib.orgfn(slot));
    case 167: return text(lib.name(slot));
    case 170: {
      const CoreVect<CoreStrg>& cats = libstate[0].cats;
      if (slot < 0 || slot >= static_cast<int32_t>(cats.count())) return none();
      const CoreStrg* entry = cats.at(static_cast<uint32_t>(slot));
      return entry == nullptr ? none() : text(*entry);
    }
    case 175: {
      const int32_t l = level(ix == nullptr ? -1 : ix->sub);
      return l < 0 ? none() : text(lib.categ(slot, l));
    }
    case 177: return text(lib.descr(slot));
    case 232: return text(lib.srcpt(slot));
    case 247: return text(lib.trnam());
    case 249: return text(lib.trdsp());
    case 262: return text(lib.catmn());
    case 308: return text(lib.ftext(slot));
    case 340: return text(lib.vendr(slot));
    case 341: {
      CoreStrg vendor = lib.vendr(slot);
      return text(dict.valid() ? dict->lookp(CoreStrg("VENDOR"), vendor) : vendor);
    }
    default: return false;
  }
}

bool CorePrcs::settl(int32_t code, const CoreStrg& text, CoreCidx* ix) {
  const int32_t slot = ix == nullptr ? -1 : ix->index;
  switch (code) {
    case 223: txput(postedkey, text); return true;
    case 224: {
      const CoreStrg key = txcpy(postedkey);
      if (messages.valid()) messages->put(key, text == CoreStrg("0") ? CoreStrg("NULL") : text);
      return true;
    }
    case 233: txput(containerpath, text); return true;
    case 234: cdesc(pool, txcpy(containerpath), text); return true;
    case 353: {
      if (!plib.valid()) return true;
      bool lazy = false, ignore = false;
      plib->chkrd(text, false, lazy, ignore, curslot, false, nullptr);
      return true;
    }
    default: break;
  }
  const bool known = code == 87 || code == 167 || code == 170 || code == 171 || code == 177;
  if (!known) return false;
  if (!plib.valid()) return true;
  PlibFace& lib = *plib;
  switch (code) {
    case 87:
      if (!booting()) slren(text);
      return true;
    case 167: lib.sethd(slot, 0, text); return true;
    case 177: lib.sethd(slot, 4, text); return true;
    case 170: {
      const int32_t l = level(ix == nullptr ? -1 : ix->sub);
      if (l >= 0) lib.sethd(slot, l + 1, text);
      return true;
    }
    case 171: {
      // The index names the level and becomes the filter depth.
      const int32_t l = level(slot);
      if (l < 0) return true;
      lib.setfl(l, text);
      lib.setfd(l);
      return true;
    }
    default: return true;
  }
}
