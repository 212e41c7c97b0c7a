#pragma once
// CoreFsys: the file-system manager. It gives the engine one namespace of
// named items; every engine file is found, read and written through one. An
// item is a file on disk (base directory followed by the item's trimmed
// name) or a memory item whose bytes the manager holds (bytes handed over, an
// entry unpacked from a container file, a disk file read whole). Items are
// addressed by the id their registration gives.
//
// Names are kept in three forms: the path key (pathkey: '\\' to '/', upper
// case, trimmed) for the name index, the normalised name (trimmed, upper
// case, separators as given) for loose matching and container names, and the
// trimmed name (case and separators kept) for the disk path. Disk files are
// opened through the portable layer's resolver, so letter case on disk does
// not matter.
//
// Failures are results (false, 0, -1, the empty text or "0"); nothing is
// logged. Pool and text allocation failures throw and are not caught here,
// except by the container loads and saves: when the pool cannot supply one
// of their buffers they log it and give false, a load first removing the
// entries it registered.
//
// Where the operations live: registration, lookup, directories, crypt and
// life cycle in CoreFsys.cpp; item input and output in ItemIo.cpp; bulk
// operations in FsysHelpers.cpp; the container formats (load, ldfil, vrsn,
// lda_1 .. lda_4, save, sva_2, write and rc4crypt) with the container code.
//
// Concurrency: the item list has its own lock (held only to append and to
// read one record pointer); each index has its own. Registration is not
// atomic as a whole, and an item's position, data and open file and the
// whole-file buffer belong to one thread at a time. `lock` serialises loadf
// and the container loads; `ldlock` is for the manager's users (held around a
// whole program load), never taken by the manager.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/documents/CoreFsit.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/CoreXmln.h"
#include "engine/runtime/ContainerKeys.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreIndx.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CorePbuf.h"
#include "engine/runtime/CorePool.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"
#include "engine/runtime/CoreVect.h"
#include "engine/runtime/FsysItems.h"

// FsysEnt: an entry of the name index (keyed by path key) or of the id index
// (keyed by the decimal text of the id).
struct FsysEnt {
  CoreStrg name;
  CoreFsit* item = nullptr;
};

// FsysName: an entry of the loaded-container list (a path key).
struct FsysName {
  CoreStrg name;
};

// FsysCipher: the work state of the container cipher: the 256-entry
// permutation followed by the 256 expanded key values (2048 bytes).
struct FsysCipher {
  int32_t state[512] = {};
};

// fsyskeys: the key code and key tables every manager refers to. They start
// as the built-in defaults; the engine replaces them from its configured key
// file (ContainerKeys::readkeys) before it loads any container.
ContainerKeys& fsyskeys();

// rc4crypt: the container cipher over `n` bytes in place, rebuilt from the key
// on every call (so enciphering and deciphering are the same call); `state`
// is a work state of 512 values. Defined with the container code.
void rc4crypt(int32_t* state, uint8_t* buf, int32_t n, const char* key, int32_t keylen);

class CoreFsys : public FsysItems {
 public:
  // Number of container keys and key codes.
  static constexpr int32_t kKeys = ContainerKeys::kCount;

  // CoreFsys: both directories set to `dir`; `single` makes the container
  // reader decipher every entry with the key at position 0.
  CoreFsys(CoreHndl<CorePool> pool, CoreStrg dir, bool single);
  // CoreFsys: both directories empty, single-key mode off.
  explicit CoreFsys(CoreHndl<CorePool> pool);
  // Drops every item, wakes the load lock and frees everything.
  ~CoreFsys() override;
  CoreFsys(const CoreFsys&) = delete;
  CoreFsys& operator=(const CoreFsys&) = delete;

  // ---- Names and ids --------------------------------------------------

  // regit: register item: finds the item of `name` or registers a new one
  // and gives its id; `existed` tells which. A name ending in a "{...}" group
  // first loads the container named inside the braces from the second
  // directory (once; ldref) and then registers the rest. Lookup: `exact` and
  // `indexed`: the path key in the name index; `exact` alone: none (a new
  // record every time); not `exact`: loose lookup (fndit). `crypt` and
  // `comp` are stored only in a new record. With `confine` set (names taken
  // from a document, bank, chunk or table of contents) a name that is
  // absolute, has a drive prefix or a ".." component is refused: -1, nothing
  // registered, `existed` 0. Otherwise it never fails.
  int32_t regit(uint8_t& existed, CoreStrg name, bool crypt, bool exact, bool indexed, bool comp, bool confine = false);
  // fndit: find item: the item whose path key is in the name index, else the
  // first item (registration order) whose normalised name occurs in the
  // query's normalised form or in which the query occurs; items registered
  // under an empty name never match. Null when none.
  CoreFsit* fndit(CoreStrg name);
  // getid: the id fndit finds, -1 when none.
  int32_t getid(CoreStrg name);
  // fndid: find by id: the item of an id through the id index; null when
  // none.
  CoreFsit* fndid(int32_t id);
  // rowit: row item: the normalised name and id of the item at a row of the
  // item list (0 .. count() - 1); the empty text and id -1 outside.
  CoreStrg rowit(int32_t row, int32_t& id);
  // count: the number of items.
  int32_t count() { return items.count(); }
  // ldref: load reference: loads the container `cname` (from the second
  // directory) unless it was loaded through a reference before; true when it
  // was loaded now. A name that is absolute, has a drive prefix or a ".."
  // component is refused (false).
  bool ldref(CoreStrg cname);
  // confined: the name may be joined to a folder: not absolute, no drive
  // prefix ("C:"), no ".." component (either separator).
  static bool confined(const CoreStrg& name);
  // addct: add container: lists the container file `name` (under the base
  // directory) as open when it is not listed yet and the file can be opened
  // for reading; true when it was added. A name that is not confined is
  // refused (logged, false).
  bool addct(CoreStrg name);

  // ---- Directories ----------------------------------------------------

  // setdr: set directory: the base directory; also the second directory
  // while that is empty. An untagged text changes nothing.
  void setdr(CoreStrg d);
  // setsd: set second directory.
  void setsd(CoreStrg d);
  // setrr: set read roots: once set (not empty), an item is read from disk
  // only when its path, with symbolic links and ".." resolved, lies inside
  // one of these folders; any other item reads as a missing file (logged).
  void setrr(std::vector<std::string> roots);
  // settr: set trusted roots: an entry unpacked from a container that was
  // read from disk, whose path with links and ".." resolved lies inside one
  // of these folders, is marked trusted (CoreFsit::trusted); entries of
  // containers loaded from bytes or kept elsewhere never are.
  void settr(std::vector<std::string> roots);
  // trusted: item `id` is marked trusted.
  bool trusted(int32_t id);
  // trustload: the manager whose container load on this thread marks the
  // entries it sets trusted (null: none).
  static const CoreFsys*& trustload() noexcept;
  // dir: the base directory.
  CoreStrg dir() const { return basedir; }
  // fpath: file path: base directory followed by the name (nothing put
  // between them; directories carry their trailing separator).
  CoreStrg fpath(CoreStrg name) const { return basedir + name; }

  // ---- Other accessors --------------------------------------------------

  // poolh: a new reference to the manager's pool.
  CoreHndl<CorePool> poolh() const { return pool; }
  // wrkey: write key: the code of the key used when enciphered items are
  // written.
  void wrkey(CoreStrg code) { wkey = code; }
  // crypt: applies the container cipher in place with the manager's cipher
  // state and the key text (its character count as key length).
  void crypt(uint8_t* buf, int32_t n, CoreStrg key);
  // clear: dismantles and deletes every item and empties both indexes; the
  // next id is kept.
  void clear();

  // ---- Item input and output -------------------------------------------

  // setit: set item: the item becomes a memory item holding the n bytes
  // (plus one 0xFF when `term` is set and the bytes do not end with 0xFF),
  // position 0; an open file is closed. Unless `keep` is set the enciphered
  // flag and source text are stored too. Nothing for an unknown id or n < 0.
  void setit(int32_t id, const uint8_t* bytes, int32_t n, bool crypt, CoreStrg source, bool keep, bool term);
  // setim: set item memory: setit keeping the enciphered flag and source.
  void setim(int32_t id, const uint8_t* bytes, int32_t n);
  // loadi: load item: reads the disk file (`path`, or base directory +
  // trimmed name when "0") wholly into memory; false when there is no item,
  // when `skip` is set and the item is in memory already, or when the file
  // cannot be read.
  bool loadi(int32_t id, bool skip, CoreStrg path);
  // inmem: the item is held in memory.
  bool inmem(int32_t id);
  // bytes: the bytes of a memory item as a text, zero bytes left out; the
  // empty text otherwise.
  CoreStrg bytes(int32_t id);
  // datap: data pointer: the size of a memory item with `out` pointing at
  // its bytes; 0 (and null) otherwise.
  int32_t datap(int32_t id, uint8_t*& out);
  // exist: tells whether the name (looked up loosely) is a memory item or a
  // file under the base directory; a name found either way is registered
  // (loose, not indexed), one that names nothing is not.
  bool exist(CoreStrg name);
  // loadf: locked load: under the manager lock, with `missing` set and the
  // name existing, true without loading; else registers the name (loose,
  // indexed) and gives false when it is in memory already, otherwise loadi
  // (skip set, `path`).
  bool loadf(CoreStrg name, CoreStrg path, bool missing);
  // open: a memory item is rewound (true); a disk item's file is (re)opened
  // with `mode`, and with `whole` read completely into the whole-file buffer.
  bool open(int32_t id, CoreStrg mode, bool whole);
  // close: closes the item's open file; with `freeb` also gives the
  // whole-file buffer back. Nothing when the file is not open.
  void close(int32_t id, bool freeb);
  // read: n bytes into `dest`: 1 when all n were read, else 0 (nothing
  // copied from memory, position unchanged).
  int32_t read(int32_t id, void* dest, int32_t n, bool whole);
  // seek: origin 0 start, 1 current, 2 end (a memory item's end is its last
  // byte, size - 1); 0 on success, -1 when the target lies outside.
  int32_t seek(int32_t id, int32_t offset, int32_t origin, bool whole);
  // skip_: moves by a 64-bit offset from the current position; 0 or -1.
  int32_t skip_(int32_t id, int64_t offset);
  // tell: the position; -1 when there is none.
  int64_t tell(int32_t id, bool whole);
  // getas: get as text: the item's content up to its first zero byte ("0"
  // when it cannot be opened; the empty text for an empty item). For a
  // memory item the last byte is not part of it (the end is size - 1). With
  // `keep` set, an item not in memory is set from the result.
  CoreStrg getas(CoreStrg name, bool& opened, bool keep);
  // ldxml: load document: loads the item's text into the document and gives
  // its root; null when there is none.
  CoreXmln* ldxml(CoreHndl<CoreXml_> doc, CoreStrg name);

  // ---- Bulk operations (FsysHelpers.cpp) ---------------------------------

  // xport: export: writes every memory item to base directory + normalised
  // name (".XML" items as formatted XML, or JSON with `json` set). Items whose
  // names are not confined, and items whose path inside the base directory
  // passes through a symbolic link (which could lead the write outside it),
  // are passed over; a passed-over link is logged. An ".XML" item that does
  // not read as a document (or any item whose write fails) is logged and
  // passed over; nothing is thrown. True when every memory item was written.
  bool xport(bool json);
  // unlex: unload by extension: frees the memory of the container items with
  // that extension and empties the loaded-container list.
  void unlex(CoreStrg ext);
  // rldex: reload by extension: reloads the containers of the unloaded
  // container items with that extension, then empties the list.
  void rldex(CoreStrg ext);
  // cmpal: compress all: marks every memory item for compression.
  void cmpal();
  // mpath: memory paths: appends base directory + normalised name of every
  // memory item to the list.
  CoreList<CoreStrg>& mpath(CoreList<CoreStrg>& out);
  // mpatv: the same paths, replacing the vector's contents.
  CoreVect<CoreStrg>& mpatv(CoreVect<CoreStrg>& out);

  // ---- Containers (defined with the container code) ----------------------

  // save: writes one memory item as a version-2 container into the stream
  // (when it holds one) or the file at `path` ("0": none); version codes 1 to
  // 4 all write version 2, others nothing. True when written.
  virtual bool save(CoreStrg path, CoreHndl<CoreBstr> strm, int32_t cksum, int32_t version);
  // load: loads a container (the file at `path`, or `n` bytes at `mem` that
  // are registered under `path` in the working manager) so that its entries
  // become memory items of this manager; `filter` "0" takes every entry,
  // `keep` skips entries already in memory, `work` may be empty, `whole` is
  // passed to the item reads, `term` appends 0xFF to a memory image.
  virtual bool load(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
                    int32_t n, bool term);
  // ldfil: load file: load with filter "0", no keep, no working manager, no
  // whole-file mode, no memory bytes, no terminator.
  bool ldfil(CoreStrg path);
  // vrsn: version 1 to 4 of the container, 0 when unknown or unreadable.
  int32_t vrsn(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
               int32_t n, bool term);
  // lda_1 .. lda_4: the loaders of versions 1 to 4 (arguments as load).
  bool lda_1(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
             int32_t n, bool term);
  bool lda_2(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
             int32_t n, bool term);
  bool lda_3(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
             int32_t n, bool term);
  bool lda_4(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
             int32_t n, bool term);
  // sva_2: writes the first memory item as a version-2 container into the
  // stream or the file at `path`; true when written.
  bool sva_2(CoreStrg path, CoreHndl<CoreBstr> strm, int32_t cksum);
  // write: writes n bytes of item data in stored form (compressed only
  // together with encipherment, then enciphered) to the stream and adds the
  // stored bytes to the checksum `ck` of the kind; `n` becomes the stored
  // length and `usize` the length before compression (0 when none). True
  // when written.
  bool write(const uint8_t* data, int32_t& n, CoreHndl<CoreBstr> strm, bool crypt, CoreStrg key, int32_t& usize,
             bool comp, int32_t& ck, int32_t kind);

  // ---- FsysItems (the runtime's file helpers) ----------------------------

  // regit for the runtime: registers or finds `name` loosely (mode values:
  // enciphered, exact, indexed, compressed; the texts are not used).
  int32_t regit(CoreStrg name, uint8_t& existed, int32_t mode1, int32_t mode2, int32_t mode3, int32_t mode4,
                CoreStrg attr1, CoreStrg attr2, CoreStrg attr3) override;
  // memitem: the bytes and size of a memory item holding bytes.
  bool memitem(int32_t id, const uint8_t*& bytes, int32_t& size) override;

  // ---- State --------------------------------------------------------------
  // Container code and tests read these; change them only through the
  // operations above.

  const CoreStrg* keycodes;     // the 23 key codes ("01" .. "24", no "14")
  const CoreStrg* keys;         // the 23 key texts
  CoreStrg wkey;                // write key code, "NULL" at construction
  CoreStrg lastct;              // path of the last container detected, "NULL"
  int32_t keycount = kKeys;     // entries in each table
  CoreList<CoreFsit> items;     // every item, in registration order (owned)
  CoreHndl<CorePool> pool;      // source of every item and work buffer
  CoreStrg basedir;             // prefix of every disk path
  CoreStrg seconddir;           // prefix of containers referenced in braces
  CoreStrg toctext;             // last table of contents read, "NULL"
  CoreIndx<FsysEnt> names;      // path key -> item
  CoreIndx<FsysEnt> ids;        // decimal id -> item
  CoreList<FsysName> loaded;    // path keys of containers loaded by reference
  CoreList<FsysName> opened;    // path keys of the open containers (addct), sorted
  CorePbuf wbuf;                // whole-file buffer
  int32_t nextid = 0;           // id of the next registered item
  int32_t keyidx = 0;           // key position in use by the container reader
  int32_t wpos = 0;             // whole-file read position
  int32_t wsize = 0;            // bytes in the whole-file buffer
  uint8_t single = 0;           // single-key mode
  CoreHndl<FsysCipher> cipher;  // cipher work state
  CoreSema lock;                // manager lock
  CoreHndl<CoreSema> ldlock;    // load lock of the manager's users
  std::vector<std::string> readroots;  // folders disk reads stay inside (none: any)
  std::vector<std::string> trustroots;  // folders whose containers' entries are trusted

 private:
  // loadi for the runtime: loadi with skip = mode != 0 and the path `text`;
  // the item's size when it is in memory afterwards, else -1. Reached
  // through FsysItems; on a CoreFsys call loadi(id, bool, path).
  int32_t loadi(int32_t id, int32_t mode, CoreStrg text) override;
  // dropit: drop item: takes a record out of both indexes and the item
  // list and deletes it (its data goes back to the pool). Only a container
  // load that fails part-way removes the entries it registered this way.
  void dropit(int32_t id);
  // ldfail: a container load that the pool could not supply: drops the
  // entries the load registered (`fresh`, ids in registration order), logs
  // the failure and gives false.
  bool ldfail(const CoreStrg& path, const CoreStrg& why, const std::vector<int32_t>& fresh);
  // readable: the disk path may be read under the read roots (logged when
  // it may not).
  bool readable(const CoreStrg& path) const;
  // diskpath: base directory followed by the item's trimmed name.
  CoreStrg diskpath(const CoreFsit* it) const { return basedir + it->trimmed; }
};
