#pragma once
// QuietInstance: an engine instance for the plug-in fuzz targets that answers
// every typed get with 0 (its routing slots "NULL"), keeps only the last
// state text it was given and records nothing, so that millions of calls
// hold no more memory than one. EngineOver makes an engine object over n of
// them, all registered.
#include <memory>
#include <mutex>
#include <string>

#include "engine/plugin/CoreEngn.h"

class QuietInstance : public InstanceApi {
 public:
  double getbd(int32_t, CoreCidx*) override { return 0.0; }
  void setbd(int32_t, double, CoreCidx*) override {}
  bool getbb(int32_t, CoreCidx*) override { return false; }
  void setbb(int32_t, bool, CoreCidx*) override {}
  int32_t getbl(int32_t, CoreCidx*) override { return 0; }
  void setbl(int32_t, int32_t, CoreCidx*) override {}
  int16_t getbh(int32_t, CoreCidx*) override { return 0; }
  void setbh(int32_t, int16_t, CoreCidx*) override {}
  int getbi(int32_t, CoreCidx*) override { return 0; }
  void setbi(int32_t, int, CoreCidx*) override {}
  CoreStrg getbs(int32_t c, CoreCidx*) override { return CoreStrg(c == 276 ? "NULL" : ""); }
  void setbs(int32_t, CoreStrg, CoreCidx*) override {}
  void setbv(int32_t, CoreCidx*) override {}
  void getab(int32_t, CoreFtab<bool>&) override {}
  int32_t getck(CoreStrg& out, int32_t) override {
    std::lock_guard<std::mutex> g(m_);
    out = CoreStrg(state_.c_str());
    return static_cast<int32_t>(state_.size()) + 1;
  }
  void setck(const CoreStrg& text, int32_t length, int32_t) override {
    std::lock_guard<std::mutex> g(m_);
    const int32_t n = length < 0 ? 0 : (length < text.size() ? length : text.size());
    state_.assign(text.text(), static_cast<std::size_t>(n));
  }
  void prcss(const BlockCtx&) override {}

 private:
  std::mutex m_;
  std::string state_;
};

// EngineOver: an engine object over `n` quiet instances.
inline CoreHndl<CoreEngn> EngineOver(int32_t n) {
  EngInit init;
  init.make = [](int32_t) { return std::shared_ptr<InstanceApi>(std::make_shared<QuietInstance>()); };
  CoreHndl<CoreEngn> e(new CoreEngn(std::move(init)));
  for (int32_t i = 1; i < n; ++i) e->addin();
  return e;
}
