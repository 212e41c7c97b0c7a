/*
 * Finds a module's numbered entries either at a remote engine or in a library loaded here. The
 * constructor offers a trusted image to the remote engine; resol then asks that engine first and
 * falls back to the library, which getpa loads from the kept image on first need. close ends both
 * routes, and attach runs it before binding a disk library.
 */
#include "engine/dsp/CoreModl.h"

#include "engine/dsp/CoreDll_.h"
#include "engine/platform/Module.h"
#include "engine/runtime/Logger.h"

const char* CoreModl::ename(int32_t i) noexcept {
  static const char* const kFirst[] = {"newi4", "deli4", "versn", "load_", "prdct"};
  static const char* const kLast[] = {"cmpin", "cmpcl", "cmpst", "cmpgt", "cmppr"};
  if (i >= kNewi4 && i <= kPrdct) return kFirst[i];
  if (i >= kCmpin && i <= kCmppr) return kLast[i - kCmpin];
  return nullptr;
}

CoreModl::CoreModl(const uint8_t* image, int32_t size, CoreHndl<CoreModh> host, bool trusted)
    : size_(size), trusted_(trusted), host_(host) {
  // An untrusted image is neither kept, sent away nor loaded.
  if (trusted_ && image != nullptr && size > 0) image_.assign(image, image + size);
  if (trusted_ && host_.valid()) {
    lock_.acqre();
    engine_ = host_->client();
    servedAtStart_ = engine_ != nullptr;
    if (engine_ != nullptr) sid_ = engine_->rmldm(image_.data(), size_);
    lock_.relse();
  }
  for (int32_t i = 0; i < kEntries; ++i) setnm(i);
  // With an engine present the load is put off even if it refused the image; getpa then loads it
  // for the first named entry the engine does not serve.
  if (!servedAtStart_) ldmem();
}

void CoreModl::attach(CoreHndl<CoreDllb> lib) {
  close();
  lib_ = lib;
  for (int32_t i = 0; i < kEntries; ++i) {
    setnm(i);
    const char* n = ename(i);
    if (n != nullptr && lib_.valid()) entries_[i].address = lib_->getpa(CoreStrg(n));
  }
}

void CoreModl::setnm(int32_t i) {
  if (i < 0 || i >= kEntries) return;
  const char* n = ename(i);
  entries_[i].name = CoreStrg(n != nullptr ? n : "");
  entries_[i].address = nullptr;
  entries_[i].served = false;
}

bool CoreModl::resol(int32_t i) {
  if (i < 0 || i >= kEntries) return false;
  setnm(i);
  Entry& e = entries_[i];
  if (sid_ >= 0 && engine_ != nullptr) {
    lock_.acqre();
    e.served = engine_->getbb(ModClient::kCodeServes, sid_, i, -1);
    lock_.relse();
    if (e.served) return true;
  }
  if (e.name.size() == 0) return false;
  e.address = getpa(e.name);
  return e.address != nullptr;
}

void* CoreModl::getpa(const CoreStrg& name) {
  if (!lib_.valid()) ldmem();
  return lib_.valid() ? lib_->getpa(name) : nullptr;
}

void CoreModl::ldmem() {
  if (!trusted_) {
    if (size_ <= 0) return;
    plat::modSetError(plat::kModOrigin);
    if (!refused_) logmsg(CoreStrg("module image from an untrusted place not loaded"), 0, 1);
    refused_ = true;
    return;
  }
  if (image_.empty()) return;
  lib_ = CoreHndl<CoreDllb>(new CoreDll_(image_.data(), static_cast<int64_t>(image_.size())));
  // Swapping with an empty vector gives the memory back, which clear() need not do, and the empty
  // image_ makes a second call return early.
  std::vector<uint8_t>().swap(image_);
}

void CoreModl::close() {
  // engine_ is a plain pointer taken from the host, so host_ is let go only after this call; sid_
  // at -1 keeps a second close from repeating it.
  if (sid_ >= 0 && engine_ != nullptr) {
    lock_.acqre();
    engine_->getbb(ModClient::kCodeDrop, sid_, -1, -1);
    lock_.relse();
  }
  sid_ = -1;
  engine_ = nullptr;
  for (Entry& e : entries_) {
    e.address = nullptr;
    e.served = false;
  }
  lib_ = CoreHndl<CoreDllb>();
  host_ = CoreHndl<CoreModh>();
}
