#pragma once
// CoreModl: loadable module: a library (from disk, or an image held in
// memory) and the table of its numbered entries: 0 to 4 are "newi4",
// "deli4", "versn", "load_" and "prdct" (the prediction module's), 12 to 16
// "cmpin", "cmpcl", "cmpst", "cmpgt" and "cmppr" (the hybrid processor's);
// the others have no name and never resolve.
//
// A module made from an image is first offered to the host's serving engine,
// when there is one; otherwise, or when the engine refuses it, the image is
// loaded here. Only an image from a trusted place loads: any other gives
// last module error 5, one log line, and a module whose entries never
// resolve. Releasing the last handle tells the serving engine to drop the
// module and unloads the library.
#include <cstdint>
#include <vector>

#include "engine/dsp/CoreDllb.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/ModClient.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreSema.h"
#include "engine/runtime/CoreStrg.h"

class CoreModl {
 public:
  static constexpr int32_t kEntries = 17;
  // Entry positions.
  static constexpr int32_t kNewi4 = 0, kDeli4 = 1, kVersn = 2, kLoad = 3, kPrdct = 4;
  static constexpr int32_t kCmpin = 12, kCmpcl = 13, kCmpst = 14, kCmpgt = 15, kCmppr = 16;

  // CoreModl: an empty module; give it a disk library with attach.
  CoreModl() = default;
  // CoreModl: a module of `size` image bytes (kept until the image is
  // loaded here, so the caller's bytes may go) shared with `host`. `trusted`: the image came from a
  // trusted place (see the class comment).
  CoreModl(const uint8_t* image, int32_t size, CoreHndl<CoreModh> host, bool trusted);
  ~CoreModl() { close(); }
  CoreModl(const CoreModl&) = delete;
  CoreModl& operator=(const CoreModl&) = delete;

  // attach: binds a disk library and resolves every named entry.
  void attach(CoreHndl<CoreDllb> lib);
  // setnm: set name: writes entry i's name and clears its address and
  // served flag; a position outside the table is ignored.
  void setnm(int32_t i);
  // resol: resolve entry i: true when the serving engine serves it or the
  // library exports it.
  bool resol(int32_t i);
  // getpa: the library's export `name`, loading the image first when no
  // library is held yet.
  void* getpa(const CoreStrg& name);
  // ldmem: load from memory: a memory library of the image replaces the
  // library held. Refused (error 5, logged once) for an untrusted image.
  void ldmem();
  // close: drops the module at the serving engine (once) and lets go of the
  // library and the host.
  void close();

  // entry: the address of entry i, or null.
  void* entry(int32_t i) const noexcept { return i >= 0 && i < kEntries ? entries_[i].address : nullptr; }
  // served: entry i is served by the serving engine.
  bool served(int32_t i) const noexcept { return i >= 0 && i < kEntries && entries_[i].served; }
  // ename: the exported name of entry i, or null when it has none.
  static const char* ename(int32_t i) noexcept;
  const CoreHndl<CoreDllb>& library() const noexcept { return lib_; }
  int32_t sid() const noexcept { return sid_; }
  ModClient* client() const noexcept { return engine_; }
  // lock: guards every call to the serving engine.
  CoreSema& lock() noexcept { return lock_; }

 private:
  struct Entry {
    CoreStrg name;
    void* address = nullptr;
    bool served = false;
  };
  ModClient* engine_ = nullptr;
  std::vector<uint8_t> image_;
  bool servedAtStart_ = false;
  int32_t sid_ = -1;
  int32_t size_ = 0;
  bool trusted_ = false;
  bool refused_ = false;
  Entry entries_[kEntries];
  CoreHndl<CoreDllb> lib_;
  CoreHndl<CoreModh> host_;
  CoreSema lock_;
};
