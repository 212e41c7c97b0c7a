#pragma once
// PlibFace: what an engine instance asks of a program library: its
// construction values, the dictionary and module catalogue it is given, the
// bank loads and the folder scan of the instance's start, and its filled-slot
// counts. The library itself is built on the engine core; the instance reaches
// it only through this face and the makers of PrcsMake.
#include <cstdint>
#include <vector>

#include "engine/core/DictFace.h"
#include "engine/core/McatFace.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CoreXmlb.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"

// PlibArgs: a program library's construction values in the library's order.
// The container preset libraries pass empty paths ("0" for the two family
// sub-paths and the family plug-in path), caching off, the preset store
// manager and 1 as value 14; the folder preset library its folder, the
// sub-paths, caching on, no manager and 0 as value 14.
struct PlibArgs {
  CoreHndl<CorePool> pool;                // 1
  CoreStrg datadir{""};                   // 2 data path, or the preset folder
  std::vector<CoreStrg> altdirs;          // 3 alternative data paths
  CoreStrg setupsub{""};                  // 4
  CoreStrg progsub{""};                   // 5
  CoreStrg vecsub{""};                    // 6
  CoreStrg cachesub{""};                  // 7
  CoreStrg famsub{"0"};                   // 8 family sub-path
  CoreStrg famplugsub{"0"};               // 9 family plug-in sub-path
  uint8_t cacheon = 0;                    // 10
  CoreHndl<CoreFsys> fsys;                // 11 may be empty
  uint8_t notruncate = 0;                 // 12 NOCATEGORYTRUNCATION
  int32_t unused = 0;                     // 13 always 0
  uint8_t cache2nd = 0;                   // 14 CACHE2NDLEVEL; 1 for a container preset library
  uint8_t cachecsv = 0;                   // 15 CACHECSV
  int32_t compaction = 0;                 // 16 CACHE2NDLEVELCOMPACTIONTHRESHOLD
  CoreStrg famplugpath{"0"};              // 17 family plug-in path
  CoreHndl<CoreFsys> fsys2;               // 18 second manager (an opened container); may be empty
};

class PlibFace {
 public:
  virtual ~PlibFace() = default;
  // setdc: the dictionary the library names its categories with.
  virtual void setdc(CoreHndl<DictFace> dict) = 0;
  // setmc: the module catalogue and the sub-path of its module programs.
  virtual void setmc(CoreHndl<McatFace> mcat, CoreStrg subpath) = 0;
  // ldbnk: loads the program entries of a SETUP document into the bank's
  // slots (clearing the bank first when asked); true on success.
  virtual bool ldbnk(CoreStrg name, int32_t bank, uint8_t clear, double defkhz, double forcedkhz,
                     uint8_t lazy, uint8_t flag, CoreStrg text) = 0;
  // scan: scans the library folders (refresh 0: the scan cache may serve).
  virtual void scan(int32_t refresh) = 0;
  // filled: the number of used slots.
  virtual int32_t filled() = 0;
  // inrow: the number of used slots in a row from the first.
  virtual int32_t inrow() = 0;
  // filnm: the file name a slot's program is saved under: its alternative
  // file name when set (its rate name for `rate`), else its original one;
  // "0" for an unused slot.
  virtual CoreStrg filnm(int32_t slot, int32_t rate) = 0;
  // fndnm: the first used slot with this name; -1 when none.
  virtual int32_t fndnm(CoreStrg name, bool exact) = 0;
  // setsl: the next used slot from `start` in steps of `step` whose
  // categories match the filter (the first `n` texts; none: no filter).
  virtual int32_t setsl(int32_t start, int16_t step, const CoreStrg* filter, int32_t n) = 0;
  // wascr: slot i's program was enciphered.
  virtual bool wascr(int32_t i) = 0;
  // filnm: slot i's file name (`alt` set when it is the alternative name).
  virtual CoreStrg filnm(int32_t i, bool& alt, bool nameonly) = 0;
  // vecfn: slot i's vector file name.
  virtual CoreStrg vecfn(int32_t i, bool nameonly) = 0;
  // setfn: slot i's file name := file.
  virtual void setfn(int32_t i, CoreStrg file) = 0;
  // The slot operations of storing a program as a new version and the leaf
  // flag of the category tree; a library without them answers 0 and false
  // and changes nothing.
  // count: the number of slots.
  virtual int32_t count() { return 0; }
  // copys: copies (or moves) slot a's header and document into slot b.
  virtual void copys(int32_t, int32_t, bool) {}
  // reld: rereads slot i from its file (with its entry vector sub-path).
  virtual void reld(int32_t, bool) {}
  // clear: empties slot i; clrbk: empties the 100 slots of bank b.
  virtual void clear(int32_t) {}
  virtual void clrbk(int32_t) {}
  // svbnk: writes the used slots of bank b as a bank document named file;
  // true when written.
  virtual bool svbnk(CoreStrg, int32_t) { return false; }
  // settx: slot i's program text := text.
  virtual void settx(int32_t, CoreStrg) {}
  // chkwr: the chunk document of slot i as compact text ("NOCHUNK" here).
  virtual CoreStrg chkwr(int32_t, bool, const CoreHndl<CoreXmlb>&) { return CoreStrg("NOCHUNK"); }
  // chkrd: reads a chunk document into slots; answers the slot to select or
  // -1, whether it is a light chunk, whether it asks to be ignored, and its
  // patch document (-1 and nothing here).
  virtual int32_t chkrd(CoreStrg, bool, bool& lazy, bool& ignore, int32_t, bool, CoreHndl<CoreXmlb>*) {
    lazy = false;
    ignore = false;
    return -1;
  }
  // chknm: the slot a chunk's PROGRAM element `e` would fill (as chkrd
  // places it, by SEQUENCE with `byseq`) and the program file and vector
  // container names (as filnm and vecfn would give them, with their
  // sub-paths) it would get, without filling it; "0" for a name the library
  // refuses, -1 for a slot it refuses, -2 when its lock is busy (the slot
  // is not known). Here -1 and empty names: a library without chunk slots
  // cannot tell.
  virtual int32_t chknm(const CoreXmln&, bool, CoreStrg& file, CoreStrg& vec) {
    file = CoreStrg("");
    vec = CoreStrg("");
    return -1;
  }
  // altfn: slot i's alternative file name, "0" left in its place.
  virtual CoreStrg altfn(int32_t) { return CoreStrg("0"); }
  // setaf: slot i's alternative file name := name (what altfn took) when the
  // slot is in use; nothing here.
  virtual void setaf(int32_t, CoreStrg) {}
  // cpyfr: slot i := slot j of `source` (a source slot not in use clears
  // slot i's used flag); nothing here or for a source of another kind.
  virtual void cpyfr(int32_t, int32_t, PlibFace&, bool) {}
  // leaf: the node the last category tree lookup selected has no children.
  virtual bool leaf() const noexcept { return false; }

  // ---- Category browsing the instance's numbered settings reach. A library
  // without a category browser answers as an empty one: no categories, a
  // filter of depth 0, a tree without children.
  // catls: the distinct level-`n` categories of the used slots whose levels
  // below `n` match `filter` (null: none), in text order, into `out`.
  virtual void catls(CoreVect<CoreStrg>& out, const CoreStrg*, int32_t) { out.clear(); }
  // fdept / setfd: how many filter texts apply; fltxt: the filter text of a
  // level.
  virtual int32_t fdept() { return 0; }
  virtual void setfd(int32_t) {}
  virtual CoreStrg fltxt(int32_t) { return CoreStrg(""); }
  // trcnt: the child count of the selected tree node.
  virtual int32_t trcnt() { return 0; }
  // setfv: the library's first value, which the instance's 16-bit setting
  // 278 mirrors (a library that keeps none ignores it).
  virtual void setfv(int16_t) {}
  // fndlk: fndnm for a caller that holds none of the library's locks.
  virtual int32_t fndlk(CoreStrg name, bool exact) { return fndnm(name, exact); }
  // Slot reads of the program loader and the boot. The defaults answer as a
  // library without such slots would.
  // gettx: slot i's program text; "0" when none.
  virtual CoreStrg gettx(int32_t, bool) { return CoreStrg("0"); }
  // name: slot i's NAME; path: its vector sub-path field; ftext: its last
  // path field; ptext: its own patch text ("0" when none).
  virtual CoreStrg name(int32_t) { return CoreStrg("0"); }
  virtual CoreStrg path(int32_t) { return CoreStrg("0"); }
  virtual CoreStrg ftext(int32_t) { return CoreStrg(""); }
  virtual CoreStrg ptext(int32_t) { return CoreStrg("0"); }
  // altrt: slot i's rate-specific alternative name into `name` (for rate >
  // 0), answered with the program sub-path before it.
  virtual CoreStrg altrt(int32_t, CoreStrg&, int32_t) { return CoreStrg("0"); }
  // ptchm, cachm: slot i's patch and cached marks; inmem: slot i holds a
  // program text that did not come from a file.
  virtual bool ptchm(int32_t) { return false; }
  virtual bool cachm(int32_t) { return false; }
  virtual bool inmem(int32_t) { return false; }
  // start: the library's start program; negative when none.
  virtual int32_t start() { return -1; }
  // prep2: prepares the second-level list.
  virtual void prep2() {}
  // rccpy: a second library holding copies of every slot (the documents
  // too unless the second-level index is loaded), sharing the sources and
  // with no folders of its own; empty when the library cannot be copied.
  virtual CoreHndl<PlibFace> rccpy() { return CoreHndl<PlibFace>(); }

  // ---- Slot texts and browser texts of the instance's text settings. The
  // defaults answer as a library whose slots are all unused and whose
  // category tree is empty.
  // categ, descr, vendr, srcpt, orgfn: slot i's category of a level (0..2),
  // description, vendor, source path and original file name.
  virtual CoreStrg categ(int32_t, int32_t) { return CoreStrg("0"); }
  virtual CoreStrg descr(int32_t) { return CoreStrg("0"); }
  virtual CoreStrg vendr(int32_t) { return CoreStrg("0"); }
  virtual CoreStrg srcpt(int32_t) { return CoreStrg("0"); }
  virtual CoreStrg orgfn(int32_t) { return CoreStrg(""); }
  // sethd: slot i's header text `field` (0 NAME, 1..3 the category levels,
  // normalised as the library keeps categories, 4 DESCRIPTION) := text,
  // under the library's lock, when the slot exists and is in use.
  virtual void sethd(int32_t, int32_t, CoreStrg) {}
  // setfl: the filter text of a level (0..2).
  virtual void setfl(int32_t, CoreStrg) {}
  // trnam, trdsp: the selected tree node's name and display text; catmn:
  // the category menu document.
  virtual CoreStrg trnam() { return CoreStrg("0"); }
  virtual CoreStrg trdsp() { return CoreStrg("0"); }
  virtual CoreStrg catmn() { return CoreStrg("0"); }

  // ---- Bank reloads, the filter stack and tree rebuilds of the instance's
  // text settings and commands. The defaults answer as a library without
  // banks or category tree: nothing changes.
  // rldbk: reloads bank 0 from a bank text; true when slot i then names
  // another program file.
  virtual bool rldbk(CoreStrg, int32_t, double, double, uint8_t) { return false; }
  // setbt: the bank text ldbnk parses for file "0" without a text.
  virtual void setbt(CoreStrg) {}
  // fpush / fpop: saves the category filter (depth to 0) / restores it.
  virtual void fpush() {}
  virtual void fpop() {}
  // trbld: rebuilds the category tree (as-is, leaf mode); trsrt: sorts it.
  virtual void trbld(bool, int32_t) {}
  virtual void trsrt() {}
  // lstng: one line per used slot, each after `prefix`.
  virtual CoreStrg lstng(CoreStrg) { return CoreStrg(""); }
};
