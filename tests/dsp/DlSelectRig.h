#pragma once
// DlAnalysis, DlSelect: the DL analysis tests' fixtures: containers of the
// test rig's entries with the analysis made over them, driven a cycle at a
// time; and, for select and result, the test prediction module's log, the
// expected result and a slow Room model.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/dsp/CoreDlan.h"
#include "engine/dsp/CoreModh.h"
#include "tests/documents/FsysFixture.h"
#include "tests/dsp/DlRig.h"
#include "tests/support/TreePath.h"

// Segments of 10 samples at 1 kHz, four per cycle; loud above -6 dB.
constexpr int32_t kDlRate = 1000;
constexpr int32_t kCycleUs = 40000;

class DlAnalysis : public FsysFixture {
 protected:
  CoreHndl<CoreModh> host{new CoreModh()};

  // container: writes a container of the rig's entries under `sub`; its path.
  std::string container(const std::string& sub, const std::string& rom = dlrig::romxml(dlrig::keys()),
                        const char* module = TV_DLMODEL_PATH) {
    put(sub, v3(dlrig::entries(rom, dlrig::fileText(module))));
    return dir() + sub;
  }
  CoreHndl<CoreDlan> make(const std::string& path, bool trusted = true) {
    std::vector<std::string> trust;
    if (trusted) trust.push_back(dir() + "data");
    return CoreHndl<CoreDlan>(
        new CoreDlan(CoreStrg(path.c_str()), -6.0, kCycleUs, pool, host, std::move(trust)));
  }
  // seg: feeds one 10-sample segment with `loud` loud samples (0.9) and the
  // rest `mark`.
  static void seg(CoreDlan& a, int loud, double mark) {
    std::vector<double> l(10, mark);
    for (int i = 0; i < loud; ++i) l[static_cast<size_t>(i)] = 0.9;
    const void* in[1] = {l.data()};
    a.feed_(in, 10, true, 1);
  }
  static double mark(CoreDlan& a) {
    const std::vector<double> p = a.published(0);
    return p.empty() ? -1.0 : p.back();
  }
};

class DlSelect : public DlAnalysis {
 protected:
  void SetUp() override {
    log_ = dir() + "module.log";
    setenv("TV_DLMODEL_LOG", log_.c_str(), 1);
  }
  void TearDown() override { unsetenv("TV_DLMODEL_LOG"); }
  int calls(const std::string& entry) const {
    std::ifstream f(log_);
    std::string line;
    int n = 0;
    while (std::getline(f, line)) n += line == entry;
    return n;
  }
  // loud: one cycle whose second segment is loud.
  static void cycle(CoreDlan& a) {
    seg(a, 0, 0.0);
    seg(a, 6, 0.1);
    seg(a, 0, 0.0);
    seg(a, 0, 0.0);
  }
  // expected: the document the test module's predictions give for the
  // image the analysis made: three band means of channel 0.
  static std::string expected(CoreDlan& a) {
    const std::vector<float>& im = a.fimage();
    const int F = a.freqpx(), T = a.timepx(), C = a.chanpx();
    std::vector<float> p(3, 0.0f);
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      int cells = 0;
      for (int r = j * F / 3; r < (j + 1) * F / 3; ++r)
        for (int t = 0; t < T; ++t, ++cells) s += im[(static_cast<size_t>(r) * T + t) * C];
      p[static_cast<size_t>(j)] = static_cast<float>(s / cells);
    }
    a.predictions() = p;
    return a.mkprg(0).text();
  }
  // slow: an analysis from the container `item` (written here) whose Room
  // model predicts in 300 ms, at the test rate, after one cycle.
  CoreHndl<CoreDlan> slow(const std::string& item) {
    auto es = dlrig::entries(dlrig::romxml(dlrig::keys()), dlrig::fileText(TV_DLMODEL_PATH));
    for (auto& e : es)
      if (e.first == "ROOM.MDL") e.second = "bands 3\nslow 300";
    put(item, v3(es));
    CoreHndl<CoreDlan> a = make(dir() + item);
    a->setsr(kDlRate);
    cycle(*a);
    return a;
  }
  std::string log_;
};
