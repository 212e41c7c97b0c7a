#pragma once
// ProcRig: one processor's state block driven through its definition's
// callbacks, as a module instance drives it (for the processor tests), and
// InstanceRig: a module instance of a named processor from the registry,
// prepared at 48 kHz with a parameter document and a filter kernel file.
#include <algorithm>
#include <string>
#include <vector>

#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "engine/processors/CoreMstb.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

struct ProcRig {
  CoreMstb s;
  CoreHndl<CoreMdef> def;
  int32_t latency = -1;

  // The definition of `name` from a registry; CONST1 frames, CONST2 factor,
  // its oversampling kernel as the first wave.
  ProcRig(const char* name, int32_t frames, int32_t factor) {
    CoreMreg reg;
    def = reg.def(reg.find(CoreStrg(name)));
    s.rate = 48000;
    s.pool = CoreHndl<CorePool>(new CorePool());
    c(1) = frames;
    c(2) = factor;
    wave(testsig::ovsKernel(std::max(factor, 1)));
  }
  ~ProcRig() {
    if (latency >= 0) def->release(&s, def.get());
  }
  double& c(int n) { return *s.consts.at(static_cast<uint32_t>(n - 1)); }
  double& p(int i) { return *s.params.at(static_cast<uint32_t>(i)); }
  double out(int i) { return *s.outs.at(static_cast<uint32_t>(i)); }
  void wave(const std::vector<double>& w) {
    CoreVect<double>& v = *s.waves.at(0);
    v.resize(static_cast<uint32_t>(w.size()));
    for (size_t i = 0; i < w.size(); ++i) *v.at(static_cast<uint32_t>(i)) = w[i];
    s.rview();
  }
  // content: a section "CONTENT" holding the keys.
  static std::string content(const std::vector<std::pair<std::string, std::string>>& keys) {
    std::string t = "<CONTENT>";
    for (const auto& kv : keys) t += "<" + kv.first + ">" + kv.second + "</" + kv.first + ">";
    return t + "</CONTENT>";
  }
  // doc: the parameter document (or document i) holding the keys.
  void doc(const std::vector<std::pair<std::string, std::string>>& keys, uint32_t i = 0) { docText(content(keys), i); }
  void docText(const std::string& t, uint32_t i = 0) {
    CoreVect<uint8_t>& d = *s.docs.at(i);
    d.resize(static_cast<uint32_t>(t.size()));
    for (size_t i = 0; i < t.size(); ++i) *d.at(static_cast<uint32_t>(i)) = static_cast<uint8_t>(t[i]);
    s.rview();
  }
  int32_t init() {
    latency = def->init(&s);
    if (latency >= 0) update();
    return latency;
  }
  void update() { def->update(&s, def.get(), 0.5, 1); }
  bool meter() { return def->meter(&s, def.get()); }
  // run: the work channels (at most six, equal lengths) in calls of frames.
  void run(std::vector<std::vector<double>>& ch) {
    const size_t step = static_cast<size_t>(s.frames);
    for (size_t at = 0; at + step <= ch[0].size(); at += step) {
      double* w[6] = {};
      for (size_t k = 0; k < ch.size() && k < 6; ++k) w[k] = ch[k].data() + at;
      def->process(&s, w, s.frames, def.get());
    }
  }
};

struct InstanceRig {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreMsrc> msrc{new CoreMsrc()};
  CoreHndl<CoreMreg> reg{new CoreMreg()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreHndl<CoreMins> ins;
  ModLoad load;

  // An instance of `name` (sub-block mode allowed when subblk is set) with
  // the parameter document text and the kernel for factor f; xparam is the
  // instance's extra setting (1 lets some processors take variable blocks);
  // module libraries load from `modfolder` (none when empty).
  InstanceRig(const char* name, uint8_t subblk, const std::string& docText, int32_t f,
              const std::string& modfolder)
      : InstanceRig(name, subblk, docText, f, 0, modfolder) {}
  InstanceRig(const char* name, uint8_t subblk, const std::string& docText, int32_t f, int32_t xparam = 0,
              const std::string& modfolder = "") {
    ins = CoreHndl<CoreMins>(new CoreMins(CoreStrg("EXTERNAL1"), reg, msrc, pool, CoreHndl<CoreModh>(), &evfs, subblk,
                                          0, 1000, xparam, 0, CoreStrg(modfolder.c_str()), &scopes));
    load.fun = CoreStrg(name);
    const std::string wav = dir.path() + "/kernel.wav", xml = dir.path() + "/doc.xml";
    writeWav16(wav, testsig::ovsKernel(f));
    std::ofstream(xml) << docText;
    load.waves[0] = CoreStrg(wav.c_str());
    load.docs[0] = CoreStrg(xml.c_str());
    load.consts[1] = f;
  }
  // start: load, prepare at 48 kHz / 64 and run the first control update.
  int32_t start() {
    ins->ldprg(fsys, load);
    const int32_t lat = ins->prepr(48000, 64, fsys, 0);
    ins->ctlup(0.0, 0, 0, 0);
    return lat;
  }
  // feed: both channels in calls of `piece` samples.
  void feed(std::vector<double>& l, std::vector<double>& r, size_t piece) {
    for (size_t at = 0; at < l.size(); at += piece) {
      const int32_t n = static_cast<int32_t>(std::min(piece, l.size() - at));
      ins->procs(l.data() + at, r.data() + at, n, nullptr, nullptr, 0, 0);
    }
  }
  // Impulses: the left and right outputs of `impulses`.
  struct Impulses {
    std::vector<double> l, r;
  };
  // impulses: 2048 samples with an impulse of a at 300 (left) and -a/2 at
  // 700 (right), fed one sample per call, or in pieces of 37 in sub-block
  // mode; the outputs.
  Impulses impulses(bool sub, double a = 0.5) {
    Impulses io{testsig::impulse<double>(2048, 300, a), testsig::impulse<double>(2048, 700, -0.5 * a)};
    feed(io.l, io.r, sub ? 37 : 1);
    return io;
  }
};

// latencySweep: calls check(sub, f, frames) for sub-block mode off and on,
// oversampling factors 1, 2, 4 and 1 or 64 frames per call, each under a
// trace that names the case after `label`.
template <class Check>
void latencySweep(const std::string& label, Check check) {
  for (uint8_t sub : {0, 1}) {
    for (int32_t f : {1, 2, 4}) {
      for (int32_t frames : {1, 64}) {
        SCOPED_TRACE(label + (sub ? " sub-block" : " fixed") + " F" + std::to_string(f) + " frames " +
                     std::to_string(frames));
        check(sub, f, frames);
      }
    }
  }
}
