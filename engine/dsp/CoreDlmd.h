#pragma once
// CoreDlmd: the DL analysis's binding to its prediction module: opens the
// module from a container item, makes one module instance, loads a model
// into it and asks it for predictions. A module entry that did not resolve
// is never called; its call counts as false. Entries the module host's
// serving engine serves go to it through its client, under the module's
// lock, and only while it is connected.
#include <cstdint>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/dsp/CoreModh.h"
#include "engine/dsp/CoreModl.h"
#include "engine/runtime/CoreHndl.h"
#include "engine/runtime/CoreStrg.h"

class CoreDlmd {
 public:
  CoreDlmd() = default;
  ~CoreDlmd() { close(0, 0, 0); }
  CoreDlmd(const CoreDlmd&) = delete;
  CoreDlmd& operator=(const CoreDlmd&) = delete;

  // open_: opens the module read from item `item` of `fsys` (trusted only
  // as the manager marks it) and makes its instance; true when an instance
  // exists. Already open: true.
  bool open_(const CoreHndl<CoreFsys>& fsys, const CoreStrg& item, const CoreHndl<CoreModh>& host);
  // close: deletes the instance (the three words pass on to "deli4").
  void close(intptr_t a, intptr_t b, intptr_t c);
  // loadm: load model: reads item `item` and hands it to "load_" with the
  // image dimensions; remembers the template index. False for the item
  // "0", a missing or empty item, or a refusal.
  bool loadm(const CoreHndl<CoreFsys>& fsys, const CoreStrg& item, int32_t freq, int32_t time, int32_t chan,
             int32_t work, int32_t tmpl);
  // prdct: predict: `count` values from `n` image values; false when the
  // entry is unusable or answers false.
  bool prdct(const float* image, int32_t n, float* out, int32_t count);

  bool opened() const noexcept { return opened_; }
  bool loaded() const noexcept { return loaded_; }
  int32_t tmpl() const noexcept { return tmpl_; }
  const CoreHndl<CoreModl>& module() const noexcept { return module_; }

  // blobread: the bytes of item `name` (found by name, never created);
  // true only when found and not empty.
  static bool blobread(const CoreHndl<CoreFsys>& fsys, const CoreStrg& name, std::vector<uint8_t>& out,
                       bool* trusted = nullptr);

 private:
  // remote: the module's serving engine when this entry is served and the
  // engine is connected, else null.
  ModClient* remote(int32_t entry) const;

  bool opened_ = false, loaded_ = false;
  CoreHndl<CoreModl> module_;
  bool usable_[CoreModl::kPrdct + 1] = {};
  void* instance_ = nullptr;
  int64_t rinstance_ = 0;  // the instance at the serving engine
  bool served_ = false;    // the instance lives at the serving engine
  int32_t tmpl_ = 0;
};
