#pragma once
// CorePlib: a program library: the programs an engine instance can select,
// held in numbered slots (banks of 100 consecutive slots), with the folders
// they are read from.
//
// One non-re-entrant lock guards every slot and the slot array. Operations
// that take it hold it through a scope guard, so every exit (false results,
// exceptions) gives it back; reld and clrfl take it too, as other request
// threads may use the library meanwhile, and so do the scan, ld2nd and every
// category browser operation. clrsl, fndnm, fndfl, ctnrm, readp
// and regsl run under the caller's hold.
//
// Slot indices that are negative or above the maximum slot count (a setting,
// 100,000 by default) are refused and logged: reads answer their default and
// writes fill nothing, so no caller can grow the slot array without bound.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/PlibFace.h"
#include "engine/documents/CoreTxtf.h"
#include "engine/documents/CoreXml_.h"
#include "engine/library/CorePent.h"
#include "engine/runtime/CoreBarr.h"
#include "engine/runtime/CoreIndx.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/CoreSema.h"

class CorePlib : public PlibFace {
 public:
  static constexpr int32_t kMaxSlots = 100000;

  explicit CorePlib(const PlibArgs& args);
  // A library holding copies of every slot of `source` (documents too unless
  // `leave`), with no folders, file-system manager or caching of its own.
  CorePlib(const CoreHndl<CorePlib>& source, bool leave);
  ~CorePlib() override;
  CorePlib(const CorePlib&) = delete;
  CorePlib& operator=(const CorePlib&) = delete;

  // PlibFace
  void setdc(CoreHndl<DictFace> dict) override { atdic(dict); }
  void setmc(CoreHndl<McatFace> mcat, CoreStrg subpath) override { atcat(mcat, subpath); }
  // ldbnk: loads a bank document (the text, else the library's bank text for
  // file "0", else the file below the setup sub-path) into bank `bank`; rate
  // below 1 means none, a forced rate keeps no alternative file name. True
  // when the document had a SETUP section; a malformed text counts as none.
  bool ldbnk(CoreStrg name, int32_t bank, uint8_t clear, double ratekhz, double forced, uint8_t lazy, uint8_t flag,
             CoreStrg text) override;
  // scan: see the block "Folder scan, header caches, second-level index and
  // category browser" below.
  void scan(int32_t write) override;
  int32_t filled() override { return nused(); }
  int32_t inrow() override;
  CoreStrg filnm(int32_t slot, int32_t rate) override;
  bool inmem(int32_t i) override;
  int32_t start() override { return toload(); }
  void prep2() override { ld2nd(); }
  CoreHndl<PlibFace> rccpy() override;
  // cachm: only slot i's header is known (the program is read on demand).
  bool cachm(int32_t i) override;

  const PlibArgs& args() const noexcept { return args_; }
  // setmx: the maximum slot count (indices above it are refused).
  void setmx(int32_t n) noexcept { maxsl_ = n; }
  int32_t maxsl() const noexcept { return maxsl_; }
  // count: the number of slots in the array.
  int32_t count() override;
  // caching: the per-program header cache is in use.
  bool caching() const noexcept { return cacheon_ != 0; }
  const CoreStrg& cachedir() const noexcept { return cachedir_; }

  // Whole slots.
  // clrsl: empties a used slot's header and document (caller holds the lock);
  // file name, entry texts, plug-in file and module name stay.
  void clrsl(int32_t i);
  void clear(int32_t i) override;
  // clrbk: clears slots 100·b .. 100·b+99 in one hold.
  void clrbk(int32_t b) override;
  // clral: clears every bank, one hold per bank; the number of banks.
  int32_t clral();
  // copys: copies (or moves) slot a's header and document into slot b; a slot
  // copied or moved onto itself stays as it is.
  void copys(int32_t a, int32_t b, bool move) override;
  // frstf: the first unused slot (the array grows by one when all are used).
  int32_t frstf();
  // nused: the number of used slots.
  int32_t nused();
  // fndnm: first used slot with this name (exact, or trimmed and
  // case-insensitive with "0" as empty); -1 when none or for "0".
  int32_t fndnm(CoreStrg name, bool exact) override;
  // fndlk: fndnm under the library's lock.
  int32_t fndlk(CoreStrg name, bool exact) override;
  // fndfl: the used slot with this file name (trimmed, case-insensitive),
  // the preferred slot first; -1 when none.
  int32_t fndfl(CoreStrg file, int32_t pref);
  // ctnrm: a category trimmed, upper-cased and, unless NOCATEGORYTRUNCATION
  // is set or it is "0", cut to three characters.
  CoreStrg ctnrm(CoreStrg text) const;
  // setsl: the next used slot from `start` in steps of `step` whose categories
  // match the filter (the first `n` texts, when given and the first is not
  // "0"). Without a filter a full pass without a used slot answers `start`.
  int32_t setsl(int32_t start, int16_t step, const CoreStrg* filter, int32_t n) override;

  // setbt: the bank text loaded by ldbnk when it has neither file nor text.
  void setbt(CoreStrg text) override;
  // regsl: registers a program lazily: used, header only, deferred read
  // (caller holds the lock).
  void regsl(int32_t i, CoreStrg file, CoreStrg vecsub, CoreStrg patch);
  // svbnk: writes the used slots of bank `bank` as a bank document below the
  // setup sub-path; false (logged) when the name is refused or the file was
  // not written.
  bool svbnk(CoreStrg file, int32_t bank) override;
  // toload: the slot of the last entry marked LOAD; -1 when none.
  int32_t toload();

  // definitionok: the path, with links and ".." resolved, lies below one of
  // the plug-in preset folders. For callers that read a slot's plug-in file
  // as a set of engine configurations.
  bool definitionok(CoreStrg path) const;

  // Slot copies between libraries.
  // cpyto: copies slot `i`'s header, flags and (unless `leave`) a copy of its
  // document into `target`; a refused index does nothing.
  void cpyto(int32_t i, CorePent& target, bool leave);
  // cpyfr: copies slot `j` of `source` into slot `i` of this library (a
  // source slot not in use clears only the target's used flag). The same
  // library copies under one hold; a slot onto itself changes nothing.
  void cpyfr(int32_t i, int32_t j, CoreHndl<CorePlib> source, bool leave);
  // cpyfr: the same through the engine's face (a source that is not a
  // CorePlib copies nothing).
  void cpyfr(int32_t i, int32_t j, PlibFace& source, bool leave) override;
  void cpyfr(int32_t i, int32_t j, CorePlib* source, bool leave);
  // rldbk: reloads bank 0 from a bank text (without clearing it first);
  // true when slot `i` then names another program file.
  bool rldbk(CoreStrg text, int32_t i, double ratekhz, double forced, uint8_t lazy) override;
  // clrfl: unless `keep`, clears every slot from 1 on that needs validation.
  void clrfl(bool keep);

  // Program file header reading (caller holds the lock): fills slot `i` from
  // the program file `file`; true when a program or bank header was read.
  bool readp(int32_t i, CoreStrg file, CoreStrg vecsub, int32_t cachearg, bool bracket, CoreStrg patch);

  // Slot texts.
  void settx(int32_t i, CoreStrg text) override;
  CoreStrg gettx(int32_t i, bool drop) override;
  void reld(int32_t i, bool use) override;

  // Header fields: defaults for a refused index or an unused slot.
  CoreStrg name(int32_t i) override;
  CoreStrg path(int32_t i) override;
  CoreStrg categ(int32_t i, int32_t level) override;
  CoreStrg descr(int32_t i) override;
  CoreStrg vendr(int32_t i) override;
  CoreStrg srcpt(int32_t i) override;
  CoreStrg ptext(int32_t i) override;
  CoreStrg orgfn(int32_t i) override;
  void sethd(int32_t i, int32_t field, CoreStrg text) override;
  CoreStrg ftext(int32_t i) override;
  bool wascr(int32_t i) override;
  bool hasfl(int32_t i);
  CoreStrg filnm(int32_t i, bool& alt, bool nameonly) override;
  CoreStrg altrt(int32_t i, CoreStrg& name, int32_t rate) override;
  CoreStrg altfn(int32_t i) override;
  void setaf(int32_t i, CoreStrg name) override;
  CoreStrg vecfn(int32_t i, bool nameonly) override;
  void setfn(int32_t i, CoreStrg file) override;

  // ---- Folder scan, header caches, second-level index and category browser
  //
  // scan: loads the second-level index (ixlod); with `write` set and no
  // shared file-system manager, also lists the library folders for program
  // files no used slot holds and keeps them as a SETUP document: the bank
  // text (bank file "0") and data folder + setup sub-path + "~scanboot.xml".
  // Container entries whose names would leave their folder are skipped and
  // logged. Holds the lock throughout.
  //
  // Header caches (caller holds the lock; only while caching is on): one
  // file per program in the cache folder, one tab-separated line of eleven
  // fields (CACHECSV) or a CACHE document, named after the base of
  // ORIGINALFILENAME. In the tab form a tab, CR or byte 8 inside a field is
  // written as a blank.
  // chwrt: writes slot `i`'s cache and stores its text in the index;
  // `index` rewrites the index file afterwards. A module slot is written only
  // when forced and never in the tab form.
  void chwrt(int32_t i, bool index, bool force);
  // chred: fills slot `i` from the cache of program `name` (a bank entry's
  // FILENAME; `modsub` its VECTORSUBPATH); true when the cache is valid: its
  // text came from the index, or the cache file is strictly newer than the
  // program file it names. A cache with fewer than eleven fields, or a
  // malformed one, answers false.
  bool chred(int32_t i, CoreStrg name, CoreStrg modsub);
  // chdel: deletes slot `i`'s cache file and drops its index entry.
  void chdel(int32_t i);
  // ixput: stores `text` under the trimmed upper-cased `name` ("0" as text
  // removes the entry; "0" as name does nothing); in the tab form with
  // CACHE2NDLEVEL, unless `noapp`, appends the pair to the list file.
  void ixput(CoreStrg name, CoreStrg text, bool noapp);
  // ixtxt: the index text stored under exactly `name`; "0" when none.
  CoreStrg ixtxt(CoreStrg name);
  // ixsav: rewrites the XML index file (once loaded, XML form, CACHE2NDLEVEL).
  void ixsav();
  // ixlod: fills the index from the XML index file (caching on); sets loaded.
  void ixlod();
  // ld2nd: reads the list file into the index (CACHE2NDLEVEL and CACHECSV)
  // and rewrites it compactly when more lines than the compaction threshold
  // were superseded.
  void ld2nd();
  // scntx: the text of the last scan document ("0" before any).
  CoreStrg scntx();

  // Category browser. The filter operations, tree walks and the menu take
  // the lock like the list and the tree build.
  // catls: the distinct trimmed upper-cased level-`n` categories of the used
  // slots whose levels below `n` match `filter`, in text order.
  void catls(CoreVect<CoreStrg>& out, const CoreStrg* filter, int32_t n) override;
  void fpush() override;
  void fpop() override;
  // Filter state: the texts of levels 0..2 and how many apply.
  void setfl(int32_t level, CoreStrg text) override;
  void setfd(int32_t depth) override;
  CoreStrg fltxt(int32_t level) override;
  int32_t fdept() override;
  // trnew: an empty category tree.
  void trnew();
  // trbld: rebuilds the tree: categories as they are (`asis`) or upper-cased,
  // empty levels skipped; leaves named NAME (`leaf` 2) or "index - NAME".
  void trbld(bool asis, int32_t leaf) override;
  // trsrt: sorts the first level by dictionary text.
  void trsrt() override;
  // setpt: sets index `level` (0..4) of the selection path; a negative index
  // ends the path.
  void setpt(int32_t level, int32_t index);
  // trcnt: the child count of the selected node; 0 when the path leaves the
  // tree.
  int32_t trcnt() override;
  // trnam: the selected node's name, setting the leaf flag when it has no
  // children; "0" with the flag clear when the path leaves the tree.
  CoreStrg trnam() override;
  // trdsp: trnam's result as the dictionary's CATEGORY text.
  CoreStrg trdsp() override;
  bool leaf() const noexcept override { return leaf_ != 0; }
  // catmn: the category menu as a compact SETUP document.
  CoreStrg catmn() override;
  void atdic(CoreHndl<DictFace> dict);
  void atcat(CoreHndl<McatFace> mcat, CoreStrg subpath);
  // addkv: appends the key `key` holding `value` to `parent` (the library's
  // document writers share it).
  static void addkv(CoreXmln* parent, const char* key, const CoreStrg& value);

  // Direct slot access for tests and the library's own readers (caller holds
  // the lock); null for a refused index.
  CorePent* slot(int32_t i);
  CoreSema& lock() noexcept { return lock_; }

 private:
  // The copy of `source` (may be null: an empty library).
  CorePlib(CorePlib* source, bool leave);

  // A used slot under the caller's hold, or null (refused index, unused).
  CorePent* usedsl(int32_t i);
  // The text of a used slot's field, or the default.
  template <class F>
  CoreStrg field(int32_t i, const CoreStrg& def, F get);
  // cpyto under the caller's hold of this library's lock.
  void cpyin(int32_t i, CorePent& target, bool leave);
  // The file-kind and header steps of readp on a confined file name;
  // `found` tells whether a file was found at all.
  bool rdhdr(CorePent& slot, CoreStrg file, CoreStrg vecsub, bool bracket, bool& found);
  // The header steps on a program or bank text found at `folder` + `rel`.
  bool hdrtx(CorePent& p, const CoreStrg& text, const CoreStrg& folder, const CoreStrg& rel,
             const CoreStrg& file, bool crypt, bool fromcntr, bool bracket);
  // The text of a plain program below the library folders or in the
  // library's file-system manager, and the folder it was found in.
  bool rdxml(const CoreStrg& rel, CoreStrg& folder, CoreStrg& text);
  // The text of an enciphered program: its own file, the container named by
  // the entry's vector sub-path, or the container the slot already names.
  bool rdt2p(CorePent& p, const CoreStrg& rel, const CoreStrg& vecsub, CoreStrg& folder, CoreStrg& text,
             bool& fromcntr);
  // A plug-in preset entry, found through its companion document.
  bool rdkvp(CorePent& p, const CoreStrg& file);
  // Locates a file below the data folder and the alternative data folders;
  // one whose path leads out of them through a link counts as missing.
  bool locate(CoreStrg rel, CoreStrg& folder);
  // wrok: the library may write `path`: it lies below the data folder and
  // no component between the data folder and it (itself included) is a
  // symbolic link. A refusal is logged.
  bool wrok(const CoreStrg& path) const;

  // Scan, caches, index and browser helpers.
  struct IxItem {
    CoreStrg name;
    CoreStrg text;
  };
  void ixputl(const CoreStrg& name, const CoreStrg& text, bool noapp);
  void appln(const CoreStrg& key, const CoreStrg& text);
  void chwcsv(const CorePent& p, const CoreStrg& base);
  void chwxml(const CorePent& p, const CoreStrg& base);
  bool chrcsv(CorePent& p, const CoreStrg& name);
  bool chrxml(CorePent& p, const CoreStrg& name, const CoreStrg& modsub);
  void scnset(const CoreStrg& folder, CoreIndx<IxItem>& found);
  void scnprs(const CoreStrg& folder, CoreIndx<IxItem>& found);
  CoreXmln* trtop();
  CoreXmln* trwlk();
  CoreStrg trnml();
  CoreStrg dictx(const CoreStrg& key);

  PlibArgs args_;
  CoreIndx<IxItem> ix_;
  uint8_t ixload_ = 0;
  std::unique_ptr<CoreTxtf> lstf_;
  uint8_t lstrd_ = 0;
  CoreStrg lstpath_{""};
  CoreStrg ftxt_[3] = {CoreStrg(""), CoreStrg(""), CoreStrg("")};
  int32_t fdep_ = 0;
  CoreStrg fsav_[3] = {CoreStrg(""), CoreStrg(""), CoreStrg("")};
  int32_t fsdep_ = 0;
  CoreXml_ tree_;
  int32_t sel_[5] = {-1, -1, -1, -1, -1};
  uint8_t leaf_ = 0;
  uint8_t dicton_ = 0;
  uint8_t mcaton_ = 0;
  CoreStrg cachedir_{""};
  uint8_t cacheon_ = 0;
  uint8_t sharedfs_ = 0;
  int32_t maxsl_ = kMaxSlots;
  int32_t toload_ = -1;
  CoreStrg banktx_{"0"};
  int32_t cursor_ = 0;
  CoreBarr<CorePent> slots_;
  CoreSema lock_;
  CoreHndl<CoreFsys> fsys_;
  CoreHndl<DictFace> dict_;
  CoreHndl<McatFace> mcat_;
  CoreStrg modsub_{""};

  // ---- Chunk documents, listing and module templates.
 public:
  // chkwr: the chunk document of slot `i` as compact text: SETUP with
  // SELECTEDPROGRAM, the children of `patch`'s root under PATCH when it holds
  // a document, and the slot's program (with its file names and flags) or
  // its plug-in preset. With `asis`, a program document that is itself a
  // SETUP document is the chunk unchanged. A header-only slot is read first;
  // a slot without a document gives SETUP and SELECTEDPROGRAM only.
  CoreStrg chkwr(int32_t i, bool asis, const CoreHndl<CoreXmlb>& patch) override;
  // chkrd: reads a chunk document into slots and answers the slot to select:
  // each PROGRAM and KAVROPLUGIN fills a slot (by its SEQUENCE with `byseq`,
  // else the used slot of its NAME, else its SEQUENCE; `forced` >= 0 places
  // programs), the answer being the first one's slot, else SELECTEDPROGRAM,
  // else -1. CHUNKIGNORE, a text without SETUP or a malformed text answer 0
  // and fill nothing. `lazy` tells PROGRAMLAZY; with `resolve` the slot
  // already holding the chunk's ORIGINALFILENAME is answered. PATCH goes to
  // `*patch` (ignored when `patch` is null).
  int32_t chkrd(CoreStrg text, bool byseq, bool& lazy, bool& ignore, int32_t forced, bool resolve,
                CoreHndl<CoreXmlb>* patch) override;
  // chknm: the slot a chunk's PROGRAM element would fill and the program
  // file and vector container names it would give it (see PlibFace); no
  // slot is touched.
  int32_t chknm(const CoreXmln& e, bool byseq, CoreStrg& file, CoreStrg& vec) override;
  // lstng: one line per used slot, in slot order, each starting with
  // `prefix` and the slot index; the empty text when no slot is used.
  CoreStrg lstng(CoreStrg prefix) override;

 private:
  // The program and plug-in preset sections of chkwr (caller holds the lock).
  void chkpg(CoreXmln* setup, int32_t i, CorePent& p, bool asis, CoreStrg& whole);
  void chkpl(CoreXmln* setup, const CorePent& p);
  // ChunkMemo: the last chunk chkwr wrote of a program slot and what it was
  // written from: the slot and `asis`, the patch document (never changed
  // once handed out), the slot's document while it is still the one settx
  // read (nothing changes that in place) and the slot's file names and
  // flags. Guarded by the library lock.
  struct ChunkMemo {
    bool valid = false;
    int32_t slot = -1;
    bool asis = false;
    CoreHndl<CoreXmlb> patch, doc;
    CoreStrg file, altfile, vecfile;
    uint8_t crypted = 0, valreq = 0;
    CoreStrg text;
    // take: the key of slot `i`'s chunk from `p` (caller holds the lock);
    // false when the slot's chunk is not kept (a plug-in preset, a header
    // only, a document not read by settx).
    bool take(int32_t i, bool a, const CoreHndl<CoreXmlb>& pd, const CorePent& p);
    // fits: the same key as `o` (the text aside).
    bool fits(const ChunkMemo& o) const noexcept;
  };
  ChunkMemo chkmemo_;
  // chfiles: the file and vector file names a chunk's PROGRAM element gives
  // a slot.
  static void chfiles(const CoreXmln& e, CorePent& p);
  // vecof: the vector container name of slot entry `p` (see vecfn).
  CoreStrg vecof(const CorePent& p, bool nameonly) const;
  // The slot a chunk element fills, or -1 when refused.
  int32_t chksl(const CoreXmln* e, bool byseq);
  // Fills a slot from a chunk's PROGRAM or (`preset`) KAVROPLUGIN element,
  // which it takes over.
  void chkfl(int32_t at, CoreXmln* e, bool preset);
  // rdmod: the module fallback of readp: the program made from its module's
  // template, found through the catalogue by the entry vector sub-path or
  // the slot's module name.
  bool rdmod(CorePent& p, const CoreStrg& file, const CoreStrg& vecsub);
};
