#pragma once
// MasterRig: a program's twelve module instances for "basicmaster" tests:
// registries, file-system manager on a temporary folder, the slots'
// current-instance records and handle table, and a test processor (registry
// slot "test") whose members tell themselves apart.
//
// Test processor constants: 0 gain (op 0) or digit (op 1: y = 10 y + digit),
// 1 frames, 2 pure delay in samples, 3 op, 4 sub-block (wlen = CONST6).
// Its reported latency is the delay it adds through an instance.
#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/processors/CoreMcur.h"
#include "engine/processors/CoreMins.h"
#include "engine/processors/CoreMreg.h"
#include "tests/support/TempDir.h"

namespace rig {

// What the test processors saw, shared by every instance.
struct Seen {
  std::mutex m;
  std::vector<std::thread::id> inits;  // thread of each init
  std::vector<double> gains;           // CONST1 at each init
  std::atomic<int> processes{0};
  void clear() {
    std::lock_guard<std::mutex> g(m);
    inits.clear();
    gains.clear();
    processes = 0;
  }
};
inline Seen seen;

struct Member {
  std::vector<double> l, r;
  size_t at = 0;
  double gain = 1.0;
  int op = 0;
};

inline double cst(void* s, uint32_t i) { return *static_cast<CoreMstb*>(s)->consts.at(i); }

inline int32_t tInit(void* s) {
  CoreMstb& st = *static_cast<CoreMstb*>(s);
  st.frames = std::max(1, static_cast<int32_t>(cst(s, 1)));
  if (cst(s, 4) != 0) {
    st.subblk_on = 1;
    st.wlen = static_cast<int32_t>(cst(s, 5));
  }
  const int32_t d = std::max(0, static_cast<int32_t>(cst(s, 2)));
  auto* m = new Member();
  m->l.assign(static_cast<size_t>(d) + 1, 0.0);
  m->r.assign(static_cast<size_t>(d) + 1, 0.0);
  m->gain = cst(s, 0);
  m->op = static_cast<int>(cst(s, 3));
  st.priv0 = m;
  {
    std::lock_guard<std::mutex> g(seen.m);
    seen.inits.push_back(std::this_thread::get_id());
    seen.gains.push_back(m->gain);
  }
  const bool sub = st.subblk_on && st.subblk;
  return d + (sub ? 0 : st.frames - 1);
}
inline void tRelease(void* s, const CoreMdef*) {
  delete static_cast<Member*>(static_cast<CoreMstb*>(s)->priv0);
  static_cast<CoreMstb*>(s)->priv0 = nullptr;
}
inline void tUpdate(void*, const CoreMdef*, double, int32_t) {}
inline bool tMeter(void*, const CoreMdef*) { return false; }
inline void tProcess(void* s, void* ch, int32_t n, const CoreMdef*) {
  Member& m = *static_cast<Member*>(static_cast<CoreMstb*>(s)->priv0);
  double** w = static_cast<double**>(ch);
  seen.processes.fetch_add(1, std::memory_order_relaxed);
  const size_t len = m.l.size();
  for (int32_t k = 0; k < n; ++k) {
    double a = w[0][k], b = w[1][k];
    if (m.op == 1) {
      a = 10.0 * a + m.gain;
      b = 10.0 * b + m.gain;
    } else {
      a *= m.gain;
      b *= m.gain;
    }
    m.l[m.at] = a;
    m.r[m.at] = b;
    const size_t out = (m.at + 1) % len;
    w[0][k] = m.l[out];
    w[1][k] = m.r[out];
    m.at = out;
  }
}

// Program: twelve instances "EXTERNAL1".."EXTERNAL12" as the program object
// makes them, each registered in its slot's record, with the handle table
// every state block carries.
struct Program {
  TempDir dir;
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreMsrc> msrc{new CoreMsrc()};
  CoreHndl<CoreMreg> reg{new CoreMreg()};
  CoreHndl<CoreFsys> fsys;
  EvfArray evfs;
  CoreVect<void*> scopes{12};
  CoreMcur recs[12];
  CoreHndl<CoreMins> ins[12];

  explicit Program(int32_t fadeus = 1000, uint8_t subblk = 1) {
    seen.clear();
    fsys = CoreHndl<CoreFsys>(new CoreFsys(pool, CoreStrg((dir.path() + "/").c_str()), false));
    *reg->defs.at(6) = CoreHndl<CoreMdef>(
        new CoreMdef(CoreStrg("test"), CoreStrg("test"), &tInit, &tRelease, &tUpdate, &tMeter, &tProcess));
    for (int k = 0; k < 12; ++k) {
      const CoreStrg name = CoreStrg("EXTERNAL") + CoreStrg(k + 1);
      ins[k] = CoreHndl<CoreMins>(new CoreMins(name, reg, msrc, pool, CoreHndl<CoreModh>(), &evfs, subblk, 0, fadeus,
                                               0, 0, CoreStrg(""), &scopes));
      ins[k]->setrec(&recs[k]);
    }
    for (int k = 0; k < 12; ++k)
      for (int j = 0; j < 12; ++j) ins[k]->stb().hcells[j] = reinterpret_cast<uintptr_t>(&ins[j]);
  }
  ~Program() {
    // The masters first: their workers hold the other members.
    for (auto& h : ins)
      if (h.valid() && h->procname() == CoreStrg("basicmaster")) h->unlod();
  }

  // member: loads instance n (1..12) as a test processor.
  void member(int n, double gain, int32_t delay = 0, int op = 0, int32_t frames = 1, bool sub = false,
              int32_t wlen = 0) {
    ModLoad v;
    v.fun = CoreStrg("test");
    v.consts[0] = gain;
    v.consts[1] = frames;
    v.consts[2] = delay;
    v.consts[3] = op;
    v.consts[4] = sub ? 1 : 0;
    v.consts[5] = wlen;
    v.ghost = 1;
    ins[n - 1]->ldprg(fsys, v);
  }
  // write: a file in the manager's folder.
  void write(const std::string& name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
  }
  // master: loads instance n as "basicmaster" with the chain text, the
  // constants given as {number, value} and an optional transform document.
  CoreMins& master(int n, const char* chain, std::vector<std::pair<int, double>> consts,
                   const std::string& transforms = "") {
    ModLoad v;
    v.fun = CoreStrg("basicmaster");
    v.ctexts[0] = CoreStrg(chain);
    for (auto [k, x] : consts) v.consts[static_cast<size_t>(k - 1)] = x;
    for (int i = 0; i < 32; ++i) v.psrc[static_cast<size_t>(i)] = CoreStrg(("BUS" + std::to_string(i + 1)).c_str());
    if (!transforms.empty()) {
      const std::string doc = "xf" + std::to_string(n) + ".xml";
      write(doc, "<CONTENT>" + transforms + "</CONTENT>");
      v.docs[0] = CoreStrg(doc.c_str());
    }
    ins[n - 1]->ldprg(fsys, v);
    for (int i = 1; i <= 32; ++i) param(i, 0.0);
    return *ins[n - 1];
  }
  // param: sets the source of master parameter i (1-based) so that the
  // parameter reads p (0..1).
  void param(int i, double p) {
    msrc->find_(CoreStrg(("BUS" + std::to_string(i)).c_str()), CoreStrg("t"))->value.store(2.0 * p - 1.0);
  }
};

// run: processes like the engine: one sample per call in fixed mode, pieces
// of at most wlen in sub-block mode; a control tick every `tick` samples
// (0: none).
inline void run(CoreMins& m, std::vector<double>& l, std::vector<double>& r, int32_t tick = 0) {
  const int32_t n = static_cast<int32_t>(l.size());
  const int32_t step = m.stb().subblk_on ? std::max(m.stb().wlen, 1) : 1;
  int32_t since = 0;
  for (int32_t at = 0; at < n; at += step) {
    const int32_t k = std::min(step, n - at);
    if (tick > 0 && (since += k) >= tick) {
      since = 0;
      m.ctlup(0.0, 0, 0, 0);
    }
    m.procs(l.data() + at, r.data() + at, k, nullptr, nullptr, 0, 0);
  }
}

}  // namespace rig
