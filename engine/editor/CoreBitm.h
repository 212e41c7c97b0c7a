#pragma once
// CoreBitm: a skin bitmap, and in its pool form an editor's bitmap pool: a
// cache of decoded bitmaps by file and placeholder id, filled through
// `bmload`, so each skin file is decoded once per pool and file system.
//
// A bitmap's life is decided by the handles to it (the pool's entry and the
// editor's list); views only remember it, so the editor removes its views
// before it lets the pool's entries go.
#include <cstdint>

#include "engine/documents/CoreFsys.h"
#include "engine/editor/CoreBmce.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreList.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreBitm : public tvgui::Bitmap {
 public:
  // CoreBitm: an empty bitmap (no pixels); `pool` makes the pool form.
  explicit CoreBitm(bool pool = false) : poolform_(pool ? 1 : 0) {}
  // ~CoreBitm: drops the pixels and releases every cached entry.
  ~CoreBitm() override;

  // usedecoder: installs the GUI layer's PNG and JPEG decoder, with the
  // pixels of equal files shared by the process (SharedPixels), as the file
  // helpers' bitmap decoder.
  static void usedecoder();

  bool isPool() const { return poolform_ != 0; }
  // setsf: the file-name suffix the pool inserts before each extension.
  void setsf(CoreStrg suffix) { suffix_ = suffix; }
  const CoreStrg& suffix() const { return suffix_; }
  // lockp / unlkp: the pool lock, held by callers around their requests.
  void lockp() { poollock_.acqre(); }
  void unlkp() { poollock_.relse(); }
  // ldfsy: load from a file system: name := `name`; the item at `path`
  // decoded replaces the pixels. False, with the bitmap as it was, when the
  // path is not confined, a disk file is not a regular file of a skin's
  // size, or the bytes do not decode.
  bool ldfsy(CoreHndl<CoreFsys> fsys, CoreStrg path, CoreStrg name);
  const CoreStrg& name() const { return name_; }
  CoreList<CoreBmce>& cache() { return cache_; }

 private:
  uint8_t poolform_;
  CoreStrg suffix_;
  CoreSema poollock_;
  CoreList<CoreBmce> cache_;
  CoreStrg name_;
};

// bmload: bitmap load: the bitmap of `name` ("0": none) from the pool, made
// and loaded on the first request of its key, registered once in the
// editor's list, written to `out`. A name that is absent (or not confined,
// or not a regular file of a skin's size) gives the pixel-less placeholder
// of `id` unless `force` is set; the second file system, when given, is
// tried first for the pixels. The caller holds the pool lock.
void bmload(CoreBitm* pool, CoreList<CoreBmce>& editor, CoreHndl<CoreFsys> fsys, CoreStrg name, CoreBitm** out,
            int32_t id, CoreHndl<CoreFsys> second, bool force);
