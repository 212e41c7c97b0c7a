#pragma once
// HostRig: a processing host over pass-through test instances, with helpers
// that add nodes and routing steps and run one block of float or double
// samples.
#include <memory>
#include <vector>

#include "engine/plugin/CoreMhst.h"
#include "tests/plugin/InstanceList.h"
#include "tests/plugin/PassFake.h"

struct HostRig {
  CoreRter reg;
  CoreHndl<CorePool> pool{new CorePool};
  InstanceList list;
  std::vector<std::unique_ptr<PassFake>> fakes;
  std::vector<std::unique_ptr<MhstLink>> links;
  CoreMhst host{&list, &reg, pool};

  // add: a new instance with block gain `gain` and latency figure `lat`.
  PassFake& add(double gain, int32_t lat = 0) {
    fakes.push_back(std::make_unique<PassFake>());
    links.push_back(std::make_unique<MhstLink>());
    PassFake& f = *fakes.back();
    f.gain = gain;
    f.i32[49] = lat;
    list.items.push_back(&f);
    return f;
  }
  void node(int i, int stage, int in, int out, bool mixer = false, int mixmode = 0, int chans = 0) {
    host.addnd(*links[i], fakes[i].get(), i, stage, in, out, false, false, chans, mixer, false, 0, mixmode);
  }
  void step(int i, const char* op, int a) {
    MhstLink::Step s;
    s.op = reg.op(reg.find(CoreStrg(op)));
    s.a = a;
    links[i]->steps.push_back(s);
  }
};

// Block: host-style channel arrays of T: inputs ch0 = 0.01 (i + 1),
// ch1 = -0.02 (i + 1), further channels 0.03 (i + 1); outputs filled with
// `fill`.
template <class T>
struct Block {
  std::vector<std::vector<T>> in, out;
  std::vector<void*> inp, outp;
  Block(int frames, int inch = 2, T fill = T(0)) {
    in.assign(inch, std::vector<T>(frames));
    out.assign(2, std::vector<T>(frames, fill));
    for (int c = 0; c < inch; ++c)
      for (int i = 0; i < frames; ++i) in[c][i] = static_cast<T>((c == 0 ? 0.01 : c == 1 ? -0.02 : 0.03) * (i + 1));
    for (auto& v : in) inp.push_back(v.data());
    for (auto& v : out) outp.push_back(v.data());
  }
};
