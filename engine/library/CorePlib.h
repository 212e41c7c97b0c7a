#pragma once
// CorePlib: a program library: the programs of a data folder or of preset
// containers in numbered slots, their banks and their scan.
//
// Least form: it keeps its construction values, its dictionary and module
// catalogue and answers every load with failure and every count with 0,
// until the program library is built in full.
#include "engine/core/PlibFace.h"

class CorePlib : public PlibFace {
 public:
  explicit CorePlib(const PlibArgs& args) : args_(args) {}
  CorePlib(const CorePlib&) = delete;
  CorePlib& operator=(const CorePlib&) = delete;

  void setdc(CoreHndl<DictFace> dict) override { dict_ = dict; }
  void setmc(CoreHndl<McatFace> mcat, CoreStrg subpath) override {
    mcat_ = mcat;
    modsub_ = subpath;
  }
  bool ldbnk(CoreStrg, int32_t, uint8_t, double, double, uint8_t, uint8_t, CoreStrg) override { return false; }
  void scan(int32_t) override {}
  int32_t filled() override { return 0; }
  int32_t inrow() override { return 0; }

  const PlibArgs& args() const noexcept { return args_; }

 private:
  PlibArgs args_;
  CoreHndl<DictFace> dict_;
  CoreHndl<McatFace> mcat_;
  CoreStrg modsub_{""};
};
