// Text codes of the program library, the memory presets and the posted
// action. Slot reads and writes go through the library, which takes its own
// lock; category levels outside 0..2 give the empty text or do nothing. The
// posted-action exchange stores "0" as "NULL" and answers "NULL" for a key
// that holds nothing.
#include "engine/core/CorePrcs.h"
#include "engine/core/PrcsCodes.h"
#include "engine/core/PrcsFrame.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/TextUtil.h"

namespace tc = prcscode::txt;

namespace {

// level: a category level 0..2, or -1.
int32_t level(int32_t v) { return v >= 0 && v <= 2 ? v : -1; }

}  // namespace

// Codes that need no library are answered by the first switch, so they work without one. The rest
// go on to the library part, and false tells getbs that no group knows the code.
bool CorePrcs::gettl(int32_t code, CoreCidx* ix, CoreStrg& out) {
  const int32_t slot = ix == nullptr ? -1 : ix->index;
  auto text = [&](CoreStrg s) {
    out = s;
    return true;
  };
  auto none = [&]() { return text(CoreStrg("")); };
  switch (code) {
    case tc::kPostedKey: return text(txcpy(postedkey));
    case tc::kPostedValue: {
      // The key is copied first, so the text lock is already free when the exchange is asked.
      const CoreStrg key = txcpy(postedkey);
      if (!messages.valid()) return text(CoreStrg("NULL"));
      CoreStrg v = messages->get(key);
      return text(v == CoreStrg("") || v == CoreStrg("0") ? CoreStrg("NULL") : v);
    }
    case tc::kActionOutput: return text(txcpy(actout));
    case tc::kMenuTitle: {
      const CoreStrg last = txcpy(cfg.MEMORYLASTCATEGORY);
      // The last category from the configuration wins, then the dictionary's text for LST, and
      // without a dictionary the bare "LST".
      if (!(last == CoreStrg(""))) return text(last);
      return text(dict.valid() ? dict->lookp(CoreStrg("CATEGORY"), CoreStrg("LST")) : CoreStrg("LST"));
    }
    case tc::kPresetName:
      if (presetcount < 1 || !presets.valid() || slot < 0) return none();
      return text(presets->name(slot));
    case tc::kPresetChunk: {
      // Only slots 0 to presetcount - 1 pass, so with no presets every slot gives the empty text.
      if (slot < 0 || slot >= presetcount || !presets.valid()) return none();
      CoreStrg chunk = presets->chkwr(slot, true, CoreHndl<CoreXmlb>());
      // The replacement works on the local text, so only the chunk handed out carries the other
      // name.
      if (cfg.PRESETSNOTSELECTEDPROGRAM != 0) chunk = replall(chunk, CoreStrg("SELECTEDPROGRAM"), CoreStrg("TRUEDUMMY"));
      return text(chunk);
    }
    case tc::kPresetCategoryMenu:
    case tc::kPresetNodeName:
    case tc::kPresetNodeText:
      if (!presets.valid()) return none();
      if (code == tc::kPresetCategoryMenu && loglevel() >= 3)
        logmsg(CoreStrg("CorePrcs full memory presets rebuilds:\n") + presets->lstng(CoreStrg("")), 7, 3);
      return text(code == tc::kPresetCategoryMenu ? presets->catmn()
                  : code == tc::kPresetNodeName   ? presets->trnam()
                                                  : presets->trdsp());
    default: break;
  }
  if (!plib.valid()) {
    // These are the same codes the library switch below answers. A code added there belongs here
    // too, so that the return value is the same with and without a library.
    switch (code) {
      case tc::kOriginalFileName:
      case tc::kProgramName:
      case tc::kCategoryText:
      case tc::kSlotCategory:
      case tc::kSlotDescription:
      case tc::kSlotSourcePath:
      case tc::kLibNodeName:
      case tc::kLibNodeText:
      case tc::kLibCategoryMenu:
      case tc::kSlotFileText:
      case tc::kSlotVendor:
      case tc::kSlotVendorText:
        return none();
      default: return false;
    }
  }
  PlibFace& lib = *plib;
  switch (code) {
    case tc::kOriginalFileName: return booting() ? none() : text(lib.orgfn(slot));
    case tc::kProgramName: return text(lib.name(slot));
    case tc::kCategoryText: {
      const CoreVect<CoreStrg>& cats = libstate[0].cats;
      // Here the index counts entries of the category list, not program slots, and is tested
      // against that list's own length.
      if (slot < 0 || slot >= static_cast<int32_t>(cats.count())) return none();
      const CoreStrg* entry = cats.at(static_cast<uint32_t>(slot));
      return entry == nullptr ? none() : text(*entry);
    }
    case tc::kSlotCategory: {
      // The index names the slot and sub the category level, so a missing index fails the level
      // test and the library is not asked.
      const int32_t l = level(ix == nullptr ? -1 : ix->sub);
      return l < 0 ? none() : text(lib.categ(slot, l));
    }
    case tc::kSlotDescription: return text(lib.descr(slot));
    case tc::kSlotSourcePath: return text(lib.srcpt(slot));
    case tc::kLibNodeName: return text(lib.trnam());
    case tc::kLibNodeText: return text(lib.trdsp());
    case tc::kLibCategoryMenu: return text(lib.catmn());
    case tc::kSlotFileText: return text(lib.ftext(slot));
    case tc::kSlotVendor: return text(lib.vendr(slot));
    case tc::kSlotVendorText: {
      CoreStrg vendor = lib.vendr(slot);
      // The vendor's own text is the lookup key, and also the answer when there is no dictionary.
      return text(dict.valid() ? dict->lookp(CoreStrg("VENDOR"), vendor) : vendor);
    }
    default: return false;
  }
}

// setbs has already turned away invalid texts, so the text is stored here without another test.
bool CorePrcs::settl(int32_t code, const CoreStrg& text, CoreCidx* ix) {
  const int32_t slot = ix == nullptr ? -1 : ix->index;
  switch (code) {
    case tc::kPostedKey: txput(postedkey, text); return true;
    case tc::kPostedValue: {
      // The value goes to the key set last, so kPostedKey must be set first. Key "a" followed by
      // value "0" puts "NULL" under "a".
      const CoreStrg key = txcpy(postedkey);
      if (messages.valid()) messages->put(key, text == CoreStrg("0") ? CoreStrg("NULL") : text);
      return true;
    }
    case tc::kContainerPath: txput(containerpath, text); return true;
    // Uses the path from the last kContainerPath set, which therefore has to come before the
    // description.
    case tc::kContainerDescription: cdesc(pool, txcpy(containerpath), text); return true;
    case tc::kSlotChunk: {
      if (!plib.valid()) return true;
      bool lazy = false, ignore = false;
      plib->chkrd(text, false, lazy, ignore, curslot, false, nullptr);
      return true;
    }
    default: break;
  }
  const bool known = code == tc::kOriginalFileName || code == tc::kProgramName || code == tc::kCategoryText ||
                     code == tc::kCategoryFilter || code == tc::kSlotDescription;
  // Tested before the library, so an unknown code returns false in either case, while a known one
  // without a library counts as taken and does nothing.
  if (!known) return false;
  if (!plib.valid()) return true;
  PlibFace& lib = *plib;
  switch (code) {
    case tc::kOriginalFileName:
      if (!booting()) slren(text);
      return true;
    case tc::kProgramName: lib.sethd(slot, 0, text); return true;
    case tc::kSlotDescription: lib.sethd(slot, 4, text); return true;
    case tc::kCategoryText: {
      const int32_t l = level(ix == nullptr ? -1 : ix->sub);
      // Head field 0 is the name and 4 the description, so the category levels 0 to 2 go to fields
      // 1 to 3. The level test keeps a wrong level from landing on the description: level 3 would
      // give field 4.
      if (l >= 0) lib.sethd(slot, l + 1, text);
      return true;
    }
    case tc::kCategoryFilter: {
      // The index names the level and becomes the filter depth.
      const int32_t l = level(slot);
      if (l < 0) return true;
      // Index 1 stores the text for level 1 and then sets the depth to 1. Texts of the other
      // levels are not touched here, and an index of 3 has already returned.
      lib.setfl(l, text);
      lib.setfd(l);
      return true;
    }
    default: return true;
  }
}
