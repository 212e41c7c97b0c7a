/*
 * Keeps one prediction instance and routes each call for it by one of two paths: directly through
 * a function pointer in the module, or as a command to the connected serving engine. Opening reads
 * the module from a container item, resolves the entries and creates the instance; loading a model
 * and predicting do nothing without it. The path is chosen per entry, while the served flag tells
 * where the instance lives, so a served load or prediction also needs a served instance.
 */
#include "engine/dsp/CoreDlmd.h"

#include <cstring>

#include "engine/documents/Levels.h"
#include "engine/dsp/DlEntries.h"

bool CoreDlmd::blobread(const CoreHndl<CoreFsys>& fsys, const CoreStrg& name, std::vector<uint8_t>& out,
                        bool* trusted) {
  // Both outputs are reset before the first check, so a failed read leaves no bytes and no trust
  // from an earlier call.
  out.clear();
  if (trusted != nullptr) *trusted = false;
  if (!fsys.valid()) return false;
  const int32_t id = fsys->getid(name);
  if (id < 0) return false;
  uint8_t* p = nullptr;
  const int32_t n = fsys->datap(id, p);
  if (n <= 0 || p == nullptr) return false;
  out.assign(p, p + n);
  if (trusted != nullptr) *trusted = fsys->trusted(id);
  return true;
}

ModClient* CoreDlmd::remote(int32_t entry) const {
  if (!module_.valid() || !module_->served(entry)) return nullptr;
  ModClient* c = module_->client();
  return c != nullptr && c->cnctd() ? c : nullptr;
}

bool CoreDlmd::open_(const CoreHndl<CoreFsys>& fsys, const CoreStrg& item, const CoreHndl<CoreModh>& host) {
  if (opened_) return true;
  // Runs before the module handle is replaced, because an instance is deleted through an entry of
  // the module that made it.
  close(0, 0, 0);
  module_ = CoreHndl<CoreModl>();
  std::vector<uint8_t> image;
  bool trusted = false;
  if (!blobread(fsys, xmlnorm(item), image, &trusted)) return false;
  module_ = CoreHndl<CoreModl>(new CoreModl(image.data(), static_cast<int32_t>(image.size()), host, trusted));
  CoreModl& m = *module_;
  usable_[CoreModl::kNewi4] = m.resol(CoreModl::kNewi4);
  if (usable_[CoreModl::kNewi4]) {
    if (m.served(CoreModl::kNewi4)) {
      if (ModClient* c = remote(CoreModl::kNewi4)) {
        // The engine returns the instance as a number, where 0 counts as none; the lock spans only
        // the exchange.
        m.lock().acqre();
        rinstance_ = c->getba(ModClient::kCmdGetInstance, ModClient::kCodeInstance, m.sid(), -1);
        m.lock().relse();
        served_ = rinstance_ != 0;
      }
    } else {
      instance_ = reinterpret_cast<DlNewi4>(m.entry(CoreModl::kNewi4))();
    }
  }
  // An entry missing here does not fail the open: the call that needs it returns false later, and
  // close skips a local deletion.
  for (int32_t e : {CoreModl::kDeli4, CoreModl::kVersn, CoreModl::kLoad, CoreModl::kPrdct}) usable_[e] = m.resol(e);
  opened_ = instance_ != nullptr || served_;
  return opened_;
}

void CoreDlmd::close(intptr_t a, intptr_t b, intptr_t c) {
  if (served_) {
    // When the engine is no longer connected nothing is sent, and the instance number is simply
    // forgotten below.
    if (ModClient* r = remote(CoreModl::kDeli4)) {
      module_->lock().acqre();
      r->setba(ModClient::kCmdSetInstance, ModClient::kCodeInstance, rinstance_, module_->sid(), -1);
      module_->lock().relse();
    }
  } else if (instance_ != nullptr && usable_[CoreModl::kDeli4] && module_.valid() &&
             module_->entry(CoreModl::kDeli4) != nullptr) {
    reinterpret_cast<DlDeli4>(module_->entry(CoreModl::kDeli4))(instance_, a, b, c);
  }
  instance_ = nullptr;
  rinstance_ = 0;
  served_ = false;
  opened_ = false;
  loaded_ = false;
}

bool CoreDlmd::loadm(const CoreHndl<CoreFsys>& fsys, const CoreStrg& item, int32_t freq, int32_t time, int32_t chan,
                     int32_t work, int32_t tmpl) {
  // Cleared first, so that any early return also ends the loaded state of an earlier model.
  loaded_ = false;
  if (!opened_ || item == CoreStrg("0")) return false;
  tmpl_ = tmpl;
  std::vector<uint8_t> data;
  if (!blobread(fsys, xmlnorm(item), data)) return false;
  if (!usable_[CoreModl::kLoad]) return false;
  CoreModl& m = *module_;
  if (m.served(CoreModl::kLoad)) {
    ModClient* c = remote(CoreModl::kLoad);
    if (c == nullptr || !served_) return false;
    const int32_t ints[4] = {freq, time, chan, work};
    m.lock().acqre();
    loaded_ = c->sdilo(ModClient::kCmdLoadModel, m.sid(), rinstance_, ints, 4, data.data(),
                       static_cast<int32_t>(data.size()), item, nullptr, 0);
    m.lock().relse();
  } else if (instance_ != nullptr && m.entry(CoreModl::kLoad) != nullptr) {
    loaded_ = reinterpret_cast<DlLoad>(m.entry(CoreModl::kLoad))(instance_, freq, time, chan, work, data.data(),
                                                                  static_cast<int32_t>(data.size()));
  }
  return loaded_;
}

bool CoreDlmd::prdct(const float* image, int32_t n, float* out, int32_t count) {
  if (!opened_ || !usable_[CoreModl::kPrdct]) return false;
  CoreModl& m = *module_;
  if (m.served(CoreModl::kPrdct)) {
    ModClient* c = remote(CoreModl::kPrdct);
    if (c == nullptr || !served_) return false;
    m.lock().acqre();
    const bool ok = c->sdilo(ModClient::kCmdPredict, m.sid(), rinstance_, image, n, out, count);
    m.lock().relse();
    return ok;
  }
  if (instance_ == nullptr || m.entry(CoreModl::kPrdct) == nullptr) return false;
  return reinterpret_cast<DlPrdct>(m.entry(CoreModl::kPrdct))(instance_, image, n, out, count);
}
