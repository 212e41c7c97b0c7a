// The container files of the file-system manager: version detection, the
// loaders of versions 1 to 4, the version-2 writer and the container cipher.
// The byte layouts are in CntrCodec.h.
//
// Every header field, table-of-contents value and stored length is checked
// against the bytes the container really holds before anything is read, so a
// damaged container fails (the load gives false, or the entry is passed over)
// instead of reading outside a buffer. Compressed entries are checked to be
// valid streams of exactly the recorded length before they are decompressed.
//
// Every work buffer (headers, tables of contents, stored and decompressed
// entries, checksum regions, the saved image) comes from the manager's pool,
// so its statistics and byte limit bound loads and saves. When the pool
// cannot supply one, the operation logs it and gives false: a load first
// removes the entries it registered, a save writes nothing.
#include <cstring>
#include <vector>

#include "engine/documents/CntrCodec.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/StrBytes.h"
#include "engine/platform/Files.h"
#include "engine/runtime/CoreAnsx.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/Logger.h"
#include "engine/runtime/PathKey.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

using cntr::Cksum;
using cntr::TocEntry;

// The container item of one version detection or load: the working manager
// (the caller's or a temporary one on the target's pool), held locked for
// the whole operation, and the item the container is registered under.
class Cntr {
 public:
  Cntr(CoreFsys& self, CoreStrg path, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem, int32_t n,
       bool term)
      : given_(work.valid()), workh_(work.valid() ? work : CoreHndl<CoreFsys>(new CoreFsys(self.poolh()))),
        w_(*workh_), guard_(w_.lock), whole_(whole), target_(self) {
    uint8_t existed = 0;
    id_ = w_.regit(existed, path, false, false, false, false);
    if (n > 0 && mem != nullptr) w_.setit(id_, mem, n, false, CoreStrg("0"), false, term);
  }
  ~Cntr() {
    if (opened_) w_.close(id_, whole_);
  }
  Cntr(const Cntr&) = delete;
  Cntr& operator=(const Cntr&) = delete;

  // open: opens the container item and takes its end position (a memory
  // item's end is its last byte) and the number of bytes it really holds.
  bool open() {
    if (id_ < 0 || !w_.open(id_, fmodeReadBinary, whole_)) return false;
    opened_ = true;
    if (w_.seek(id_, 0, 2, whole_) != 0) return false;
    end_ = w_.tell(id_, whole_);
    if (end_ < 0) return false;
    mem_ = w_.inmem(id_);
    held_ = mem_ ? end_ + 1 : end_;
    // Direct access to the bytes of a memory image, unless the target is the
    // working manager itself: setting an entry there could replace the very
    // buffer being read.
    if (mem_ && &w_ != &target_) {
      uint8_t* p = nullptr;
      if (w_.datap(id_, p) == held_) view_ = p;
    }
    return true;
  }

  // get: n bytes at offset `off` into dst; false when they lie outside the
  // container or cannot be read.
  bool get(int64_t off, int64_t n, uint8_t* dst) {
    if (off < 0 || n < 0 || off + n > held_) return false;
    if (n == 0) return true;
    if (view_ != nullptr) {
      std::memcpy(dst, view_ + off, static_cast<std::size_t>(n));
      return true;
    }
    if (w_.seek(id_, static_cast<int32_t>(off), 0, whole_) != 0) return false;
    return w_.read(id_, dst, static_cast<int32_t>(n), whole_) == 1;
  }

  // at: the bytes at `off` without a copy when the container is a memory
  // image (null otherwise); the range must have been checked with inside.
  const uint8_t* at(int64_t off) const { return view_ != nullptr ? view_ + off : nullptr; }
  // inside: the range lies within the container's bytes.
  bool inside(int64_t off, int64_t n) const { return off >= 0 && n >= 0 && off + n <= held_; }

  // given: the working manager is the caller's; mem: the container is a
  // memory item.
  bool given() const { return given_; }
  bool mem() const { return mem_; }
  int64_t end() const { return end_; }
  int64_t held() const { return held_; }

 private:
  bool given_;
  CoreHndl<CoreFsys> workh_;
  CoreFsys& w_;
  CoreLock guard_;
  bool whole_;
  CoreFsys& target_;
  int32_t id_ = -1;
  bool opened_ = false;
  bool mem_ = false;
  int64_t end_ = -1;
  int64_t held_ = 0;
  const uint8_t* view_ = nullptr;
};

// keypos: the position of a key code in the manager's code table (both
// trimmed and upper-cased, first exact match), -1 when none.
int32_t keypos(const CoreFsys& fs, const CoreStrg& code) {
  const CoreStrg want = code.trim().upper();
  for (int32_t i = 0; i < fs.keycount; ++i) {
    if (fs.keycodes[i].trim().upper() == want) return i;
  }
  return -1;
}

// filtok: the entry is taken by the filter: "0" takes all; otherwise the name
// occurs in the filter or the filter in the name (case-sensitive).
bool filtok(const CoreStrg& filter, const CoreStrg& name) {
  if (filter == CoreStrg("0")) return true;
  return std::strstr(filter.text(), name.text()) != nullptr || std::strstr(name.text(), filter.text()) != nullptr;
}

// entname: an entry name may become an item: it is confined, and it does not
// end in a "{...}" group, which registration would take as a reference to a
// further container (a table of contents must not make the manager load
// other files, nor itself again without end).
bool entname(const CoreStrg& name) {
  const CoreStrg t = name.trim();
  if (t.size() > 0 && t.text()[t.size() - 1] == '}') return false;
  return CoreFsys::confined(name);
}

// Entries of versions 1, 3 and 4 read in one pass: where their data region
// lies and how the checksum of versions 3 and 4 is gathered.
struct Region {
  int64_t base;   // offset of ADDRESS 0
  int64_t limit;  // end of the data region (exclusive)
  const char* tag;
};

// Gathers the checksum of versions 3 and 4 while entries are read in table
// order, as long as their stored bytes follow one another from ADDRESS 0.
struct Running {
  Cksum sum;
  int64_t next = 0;
  bool inorder = true;
};

// Held: the lookup of a load with the keep flag, through indexes instead of
// a scan of every item per entry: first the manager's name index (path key),
// which also holds every entry this load registered; then the items the
// manager held before the load, by normalised name (the first registered
// wins), indexed once when first needed.
class Held {
 public:
  CoreFsit* find(CoreFsys& fs, const CoreStrg& name) {
    if (FsysEnt* e = fs.names.find(pathkey(name))) return e->item;
    if (!built_) {
      built_ = true;
      for (int32_t row = 0, n = fs.items.count(); row < n; ++row) {
        CoreFsit* it = fs.items.at(row);
        if (it == nullptr || it->name.size() <= 0 || before_.find(it->name) != nullptr) continue;
        if (FsysEnt* e = before_.insrt(it->name)) e->item = it;
      }
    }
    FsysEnt* e = before_.find(name.trim().upper());
    return e != nullptr ? e->item : nullptr;
  }

 private:
  CoreIndx<FsysEnt> before_;
  bool built_ = false;
};

// entries: registers and sets every entry the filter takes; false when one
// of them failed (unknown key code, name refused, out of bounds, damaged
// stream). The others are still read. The ids of items registered anew are
// appended to `fresh`.
bool entries(CoreFsys& fs, Cntr& c, const std::vector<TocEntry>& toc, const Region& rg, const CoreStrg& path,
             const CoreStrg& filter, bool keep, Running* run, std::vector<int32_t>& fresh) {
  bool ok = true;
  fresh.reserve(fresh.size() + toc.size());
  Held held;
  CorePbuf stored;
  CorePbuf plain;
  for (const TocEntry& e : toc) {
    if (!filtok(filter, e.name)) {
      if (run) run->inorder = false;
      continue;
    }
    if (!entname(e.name)) {
      ok = false;
      if (run) run->inorder = false;
      continue;
    }
    // With the keep flag an entry whose item is held in memory is passed
    // over; an item found that holds nothing is set.
    CoreFsit* found = keep ? held.find(fs, e.name) : nullptr;
    if (found != nullptr && found->inmem) {
      if (run) run->inorder = false;
      continue;
    }
    uint8_t existed = 0;
    const int32_t id = found != nullptr ? found->id : fs.regit(existed, e.name, false, true, true, false, true);
    if (found == nullptr && id >= 0 && existed == 0) fresh.push_back(id);
    if (id < 0) {
      ok = false;
      if (run) run->inorder = false;
      continue;
    }
    const int32_t kp = fs.single ? 0 : keypos(fs, e.key);
    fs.keyidx = kp;
    const int64_t off = rg.base + int64_t{e.address};
    if (kp < 0 || e.address < 0 || e.dim < 0 || off + e.dim > rg.limit || !c.inside(off, e.dim) ||
        (e.compdim >= 1 && e.dim < 1)) {
      ok = false;
      if (run) run->inorder = false;
      continue;
    }
    // The stored bytes: straight from a memory image when they need no
    // deciphering, else copied into a work buffer.
    const uint8_t* src = e.crypted ? nullptr : c.at(off);
    if (src == nullptr && e.dim > 0) {
      stored.allcb(fs.pool, e.dim, CoreStrg(rg.tag));
      if (!c.get(off, e.dim, stored.bytes())) {
        ok = false;
        if (run) run->inorder = false;
        continue;
      }
      src = stored.bytes();
    }
    if (run) {
      if (run->inorder && e.address == run->next) {
        run->sum.add(src, e.dim);
        run->next += e.dim;
      } else {
        run->inorder = false;
      }
    }
    if (e.crypted && e.dim > 0) fs.crypt(stored.bytes(), e.dim, fs.keys[kp]);
    static const uint8_t kNone = 0;
    if (e.compdim >= 1) {
      if (!cntr::unsnapok(src, e.dim, e.compdim)) {
        ok = false;
        continue;
      }
      plain.allcb(fs.pool, e.compdim, CoreStrg(rg.tag));
      if (!cntr::unsnap(src, e.dim, plain.bytes())) {
        ok = false;
        continue;
      }
      fs.setit(id, plain.bytes(), e.compdim, e.crypted, path, false, false);
      plain.free_();
    } else {
      fs.setit(id, e.dim > 0 ? src : &kNone, e.dim, e.crypted, path, false, false);
    }
    stored.free_();
  }
  return ok;
}

// sumregion: the checksum of kind `kind` over n bytes of the container from
// `off`, read piece by piece; false when they cannot be read.
bool sumregion(CoreFsys& fs, Cntr& c, int64_t off, int64_t n, Cksum& sum, const char* tag) {
  if (!c.inside(off, n)) return false;
  if (const uint8_t* p = c.at(off)) {
    sum.add(p, n);
    return true;
  }
  constexpr int64_t kPiece = int64_t{1} << 20;
  CorePbuf buf;
  buf.allcb(fs.pool, static_cast<int32_t>(n < kPiece ? (n > 0 ? n : 1) : kPiece), CoreStrg(tag));
  while (n > 0) {
    const int64_t k = n < kPiece ? n : kPiece;
    if (!c.get(off, k, buf.bytes())) return false;
    sum.add(buf.bytes(), k);
    off += k;
    n -= k;
  }
  return true;
}

// header: opens the container and reads its header of `size` bytes into a
// buffer of the pool; false when it cannot be opened or read or carries
// another signature.
bool header(CoreFsys& fs, Cntr& c, CorePbuf& h, int32_t size, int32_t version, const char* tag) {
  if (!c.open()) return false;
  h.allcb(fs.pool, size, CoreStrg(tag));
  return c.get(0, size, h.bytes()) && cntr::sigver(h.bytes()) == version;
}

// stform: the stored form of n bytes of item data. With `crypt` the bytes
// are compressed (with `comp`) or copied into a work buffer of the pool and
// enciphered there; otherwise the data is stored as it is. `n` becomes the
// stored length and `usize` the length before compression (0 when none).
// Null when the data cannot be compressed within 32-bit lengths.
const uint8_t* stform(CoreFsys& fs, const uint8_t* data, int32_t& n, bool crypt, const CoreStrg& key,
                      int32_t& usize, bool comp, CorePbuf& buf, const char* tag) {
  usize = 0;
  if (!crypt || n <= 0) return data;
  if (comp) {
    const int64_t room = cntr::maxsnap(n);
    if (room > INT32_MAX) return nullptr;
    buf.allcb(fs.pool, static_cast<int32_t>(room), CoreStrg(tag));
    usize = n;
    n = cntr::snap(data, n, buf.bytes());
  } else {
    buf.allcb(fs.pool, n, CoreStrg(tag));
    std::memcpy(buf.bytes(), data, static_cast<std::size_t>(n));
  }
  fs.crypt(buf.bytes(), n, key);
  return buf.bytes();
}

// filt: the entry filter: "0", or the argument trimmed and upper-cased.
CoreStrg filt(const CoreStrg& filter) { return filter == CoreStrg("0") ? filter : filter.trim().upper(); }

}  // namespace

void rc4crypt(int32_t* state, uint8_t* buf, int32_t n, const char* key, int32_t keylen) {
  int32_t* s = state;
  int32_t* k = state + 256;
  for (int32_t i = 0; i < 256; ++i) {
    s[i] = i;
    // Key bytes are taken as signed values; only their low 8 bits matter.
    // The last key byte never takes part, except in a key of one byte.
    if (key == nullptr || keylen < 1)
      k[i] = 0;
    else
      k[i] = static_cast<signed char>(key[keylen == 1 ? 0 : i % (keylen - 1)]);
  }
  int32_t j = 0;
  for (int32_t i = 0; i < 256; ++i) {
    j = (j + s[i] + k[i]) & 255;
    const int32_t t = s[i];
    s[i] = s[j];
    s[j] = t;
  }
  int32_t a = 0;
  j = 0;
  for (int32_t m = 0; m < n; ++m) {
    a = (a + 1) & 255;
    j = (j + s[a]) & 255;
    const int32_t t = s[a];
    s[a] = s[j];
    s[j] = t;
    // The byte is combined with the sum of the two entries itself.
    buf[m] ^= static_cast<uint8_t>((s[a] + s[j]) & 255);
  }
}

bool CoreFsys::ldfil(CoreStrg path) {
  return load(path, CoreStrg("0"), false, CoreHndl<CoreFsys>(), false, nullptr, 0, false);
}

int32_t CoreFsys::vrsn(CoreStrg path, CoreStrg, bool, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
                       int32_t n, bool term) {
  try {
    lastct = path;
    Cntr c(*this, path, work, whole, mem, n, term);
    uint8_t sig[8];
    if (!c.open() || !c.get(0, 8, sig)) return 0;
    return cntr::sigver(sig);
  } catch (const CoreAnsx& x) {
    ldfail(path, x.msg(), {});
    return 0;
  }
}

bool CoreFsys::load(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole,
                    const uint8_t* mem, int32_t n, bool term) {
  // Entries are trusted only from a container file read from disk (not from
  // bytes, not through another manager) whose real path lies in a trusted
  // folder.
  struct Trust {
    const CoreFsys* before;
    ~Trust() { CoreFsys::trustload() = before; }
  } trust{trustload()};
  trustload() = nullptr;
  if (mem == nullptr && !work.valid() && !trustroots.empty()) {
    bool inside = false;
    for (const std::string& r : trustroots)
      if (plat::within(path.text(), r.c_str())) inside = true;
    // Inside a trusted folder the container must also be one that no other
    // user could have changed or replaced (not a link, nothing on its path
    // writable by others): its module images run.
    std::string real, why;
    if (inside && !plat::codeOrigin(plat::resolvePath(path.text()).c_str(), real, why)) {
      inside = false;
      if (plat::firstReport(why))
        logerr(CoreStrg("container entries not trusted, unsafe place: ") + CoreStrg(why.c_str()), 1);
    }
    if (inside) trustload() = this;
  }
  switch (vrsn(path, filter, keep, work, whole, mem, n, term)) {
    case 1:
      return lda_1(path, filter, keep, work, whole, mem, n, term);
    case 2:
      return lda_2(path, filter, keep, work, whole, mem, n, term);
    case 3:
      return lda_3(path, filter, keep, work, whole, mem, n, term);
    case 4:
      return lda_4(path, filter, keep, work, whole, mem, n, term);
    default:
      return false;
  }
}

bool CoreFsys::ldfail(const CoreStrg& path, const CoreStrg& why, const std::vector<int32_t>& fresh) {
  for (auto i = fresh.rbegin(); i != fresh.rend(); ++i) dropit(*i);
  try {
    logerr(CoreStrg("Container not loaded: ") + path + CoreStrg(": ") + why, 1);
  } catch (...) {
    // a line that cannot be built is dropped; the load has failed anyway
  }
  return false;
}

bool CoreFsys::lda_1(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole,
                     const uint8_t* mem, int32_t n, bool term) {
  std::vector<int32_t> fresh;
  try {
    lastct = path;
    Cntr c(*this, path, work, whole, mem, n, term);
    const CoreStrg flt = filt(filter);
    CorePbuf h;
    if (!header(*this, c, h, cntr::kHeadV1, 1, "lda_1")) return false;
    const cntr::HeadV1 hd = cntr::headv1(h.bytes());
    h.free_();
    const int64_t e = c.end();

    // The checksum covers the bytes from 44 to the end; a memory item handed
    // in by the caller's working manager (an entry of another container,
    // without terminator) ends one byte later than its end position.
    if (hd.kind != 0) {
      const int64_t count = e - cntr::kHeadV1 + (c.given() && c.mem() ? 1 : 0);
      Cksum sum(hd.kind);
      if (!sumregion(*this, c, cntr::kHeadV1, count, sum, "lda_1")) return false;
      if (sum.value() != hd.sum) return false;
    }

    // The table of contents runs from 44 + its position to the end.
    const int64_t tocAt = int64_t{cntr::kHeadV1} + hd.tocPos;
    if (hd.tocPos < 0 || tocAt > e) return false;
    const int64_t t = e - tocAt;
    if (t < 1) return false;
    CorePbuf tb;
    tb.allcb(pool, static_cast<int32_t>(t + 1), CoreStrg("lda_1"));
    if (!c.get(tocAt, t, tb.bytes())) return false;
    crypt(tb.bytes(), static_cast<int32_t>(t), keys[0]);
    tb.bytes()[t] = 0;
    toctext = strbytes(tb.bytes(), static_cast<int32_t>(t));
    tb.free_();

    std::vector<TocEntry> toc;
    if (!cntr::tocread(toctext, true, toc)) return false;
    const Region rg{cntr::kHeadV1, tocAt, "lda_1"};
    return entries(*this, c, toc, rg, path, flt, keep, nullptr, fresh);
  } catch (const CoreAnsx& x) {
    return ldfail(path, x.msg(), fresh);
  }
}

namespace {

// lda34: the loader of versions 3 and 4 over the header in `h`.
bool lda34(CoreFsys& fs, Cntr& c, const CorePbuf& h, int32_t version, const CoreStrg& path, const CoreStrg& flt,
           bool keep, const char* tag, std::vector<int32_t>& fresh) {
  const cntr::HeadV34 hd = version == 3 ? cntr::headv3(h.bytes()) : cntr::headv4(h.bytes());
  // A data start below the header or beyond the container is a damaged
  // header; a table of contents of 0 or 1 byte is an empty container.
  if (hd.start < cntr::kHeadV34 || hd.start > c.held()) return false;
  const int64_t t = int64_t{hd.start} - cntr::kHeadV34;
  if (t <= 1) return true;
  if (hd.length < 0 || !c.inside(hd.start, hd.length)) return false;

  CorePbuf asStored;
  asStored.allcb(fs.pool, static_cast<int32_t>(t), CoreStrg(tag));
  if (!c.get(cntr::kHeadV34, t, asStored.bytes())) return false;
  {
    CorePbuf plain;
    plain.allcb(fs.pool, static_cast<int32_t>(t), CoreStrg(tag));
    std::memcpy(plain.bytes(), asStored.bytes(), static_cast<std::size_t>(t));
    if (hd.tocCrypted != 0) fs.crypt(plain.bytes(), static_cast<int32_t>(t), fs.keys[0]);
    fs.toctext = strbytes(plain.bytes(), static_cast<int32_t>(t));
  }
  std::vector<TocEntry> toc;
  if (!cntr::tocread(fs.toctext, false, toc)) return false;

  Running run{Cksum(hd.kind)};
  const Region rg{hd.start, int64_t{hd.start} + hd.length, tag};
  bool ok = entries(fs, c, toc, rg, path, flt, keep, &run, fresh);

  // The checksum covers the data region and then the table of contents as
  // stored; the region is read again unless the entries covered it in order.
  if (hd.kind == 1 || hd.kind == 2) {
    if (!run.inorder || run.next != hd.length) {
      run.sum = Cksum(hd.kind);
      if (!sumregion(fs, c, hd.start, hd.length, run.sum, tag)) return false;
    }
    run.sum.add(asStored.bytes(), t);
  }
  const int32_t sum = (hd.kind == 1 || hd.kind == 2) ? run.sum.value() : 0;
  return ok && sum == hd.sum;
}

}  // namespace

bool CoreFsys::lda_3(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole,
                     const uint8_t* mem, int32_t n, bool term) {
  std::vector<int32_t> fresh;
  try {
    lastct = path;
    Cntr c(*this, path, work, whole, mem, n, term);
    CorePbuf h;
    if (!header(*this, c, h, cntr::kHeadV34, 3, "lda_3")) return false;
    return lda34(*this, c, h, 3, path, filt(filter), keep, "lda_3", fresh);
  } catch (const CoreAnsx& x) {
    return ldfail(path, x.msg(), fresh);
  }
}

bool CoreFsys::lda_4(CoreStrg path, CoreStrg filter, bool keep, CoreHndl<CoreFsys> work, bool whole,
                     const uint8_t* mem, int32_t n, bool term) {
  std::vector<int32_t> fresh;
  try {
    lastct = path;
    Cntr c(*this, path, work, whole, mem, n, term);
    CorePbuf h;
    if (!header(*this, c, h, cntr::kHeadV34, 4, "lda_4")) return false;
    return lda34(*this, c, h, 4, path, filt(filter), keep, "lda_4", fresh);
  } catch (const CoreAnsx& x) {
    return ldfail(path, x.msg(), fresh);
  }
}

bool CoreFsys::lda_2(CoreStrg path, CoreStrg, bool keep, CoreHndl<CoreFsys> work, bool whole, const uint8_t* mem,
                     int32_t n, bool term) {
  std::vector<int32_t> fresh;
  try {
    lastct = path;
    Cntr c(*this, path, work, whole, mem, n, term);
    CorePbuf h;
    if (!header(*this, c, h, cntr::kHeadV2, 2, "lda_2")) return false;
    const cntr::HeadV2 hd = cntr::headv2(h.bytes());
    h.free_();
    const int32_t kp = cntr::v2key(hd.keypos);
    if (kp < 0 || hd.body < 1 || !c.inside(cntr::kHeadV2, hd.body)) return false;

    CorePbuf body;
    body.allcb(pool, hd.body, CoreStrg("lda_2"));
    if (!c.get(cntr::kHeadV2, hd.body, body.bytes())) return false;
    const uint8_t* nul =
        static_cast<const uint8_t*>(std::memchr(body.bytes(), 0, static_cast<std::size_t>(hd.body)));
    if (nul == nullptr) return false;
    const int32_t nameLen = static_cast<int32_t>(nul - body.bytes()) + 1;
    const CoreStrg name = strbytes(body.bytes(), nameLen);
    if (!entname(name)) return false;
    uint8_t* data = body.bytes() + nameLen;
    const int32_t dlen = hd.body - nameLen;

    uint8_t existed = 0;
    fresh.reserve(1);
    const int32_t id = regit(existed, name, false, !keep, true, false, true);
    if (id < 0) return false;
    if (existed == 0) fresh.push_back(id);
    if (keep && inmem(id)) return false;

    Cksum sum(hd.kind);
    sum.add(data, dlen);
    if (hd.crypted != 0 && dlen > 0) crypt(data, dlen, keys[kp]);
    static const uint8_t kNone = 0;
    if (hd.ulen >= 1) {
      if (!cntr::unsnapok(data, dlen, hd.ulen)) return false;
      CorePbuf plain;
      plain.allcb(pool, hd.ulen, CoreStrg("lda_2"));
      if (!cntr::unsnap(data, dlen, plain.bytes())) return false;
      setit(id, plain.bytes(), hd.ulen, hd.crypted != 0, path, false, false);
    } else {
      setit(id, dlen > 0 ? data : &kNone, dlen, hd.crypted != 0, path, false, false);
    }
    return hd.kind == 0 || sum.value() == hd.sum;
  } catch (const CoreAnsx& x) {
    return ldfail(path, x.msg(), fresh);
  }
}

namespace {

// unsaved: logs a save that the pool could not supply; false.
bool unsaved(const CoreStrg& path, const CoreStrg& why) {
  try {
    logerr(CoreStrg("Container not saved: ") + path + CoreStrg(": ") + why, 1);
  } catch (...) {
    // a line that cannot be built is dropped; the save has failed anyway
  }
  return false;
}

}  // namespace

bool CoreFsys::save(CoreStrg path, CoreHndl<CoreBstr> strm, int32_t cksum, int32_t version) {
  if (version < 1 || version > 4) return false;
  return sva_2(path, strm, cksum);
}

bool CoreFsys::write(const uint8_t* data, int32_t& n, CoreHndl<CoreBstr> strm, bool crypt_, CoreStrg key,
                     int32_t& usize, bool comp, int32_t& ck, int32_t kind) {
  usize = 0;
  if (n < 0 || !strm.valid()) return false;
  try {
    CorePbuf buf;
    int32_t len = n;
    int32_t us = 0;
    const uint8_t* out = stform(*this, data, len, crypt_, key, us, comp, buf, "write");
    if (out == nullptr) return false;
    n = len;
    usize = us;
    if (n > 0 && strm->write(out, n) != 1) return false;
    Cksum sum(kind, ck);
    sum.add(out, n);
    ck = sum.value();
    return true;
  } catch (const CoreAnsx& x) {
    return unsaved(CoreStrg("0"), x.msg());
  }
}

bool CoreFsys::sva_2(CoreStrg path, CoreHndl<CoreBstr> strm, int32_t cksum) {
  // The first item held in memory, in registration order.
  CoreFsit* it = nullptr;
  for (int32_t row = 0; row < items.count() && it == nullptr; ++row) {
    CoreFsit* r = items.at(row);
    if (r != nullptr && r->inmem) it = r;
  }
  if (it == nullptr) return false;
  if (!strm.valid() && path == CoreStrg("0")) return false;

  // The key: the write key code's position, never position 0.
  int32_t kp = cntr::kLastKey;
  if (wkey != kwNULL) {
    const int32_t p = keypos(*this, wkey);
    if (p >= 1) kp = p;
  }

  try {
    // The whole image (header, name, stored bytes) is built in one buffer
    // of the pool before anything is written, so a failure leaves the file
    // or stream as it was.
    CorePbuf work;
    int32_t n = it->size;
    int32_t usize = 0;
    const uint8_t* out = stform(*this, it->bytes(), n, it->crypt != 0, keys[kp], usize, it->comp != 0, work, "write");
    if (out == nullptr) return false;
    const CoreStrg& name = it->name;
    const int64_t nameLen = int64_t{name.size()} + 1;
    const int64_t body = nameLen + n;
    if (body > INT32_MAX - cntr::kHeadV2) return false;
    Cksum sum(cksum);
    sum.add(out, n);
    cntr::HeadV2 hd;
    hd.body = static_cast<int32_t>(body);
    hd.ulen = usize;
    hd.crypted = it->crypt;
    hd.compressed = it->comp;
    hd.kind = static_cast<uint8_t>(cksum);
    hd.sum = sum.value();
    hd.keypos = kp;

    const int32_t total = cntr::kHeadV2 + hd.body;
    CorePbuf img;
    img.allcb(pool, total, CoreStrg("sva_2"));
    uint8_t* at = img.bytes();
    cntr::putv2(hd, at);
    std::memcpy(at + cntr::kHeadV2, name.text(), static_cast<std::size_t>(nameLen));
    if (n > 0) std::memcpy(at + cntr::kHeadV2 + nameLen, out, static_cast<std::size_t>(n));
    work.free_();
    if (usize > 0) it->osize = usize;

    // A file is written whole to a temporary file that is renamed into
    // place, under the path as given.
    if (strm.valid()) return strm->write(at, total) == 1;
    return plat::writeFile(path.text(), at, static_cast<std::size_t>(total));
  } catch (const CoreAnsx& x) {
    return unsaved(path, x.msg());
  }
}
