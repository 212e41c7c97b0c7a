// "magnuslim" on one second of stereo 48 kHz audio in 64-frame calls, at
// factors 1 and 4, side by side with a LADSPA fast look-ahead limiter loaded
// from the system's plug-in folder (skipped when it is not installed).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <cctype>
#include <string>
#include <vector>

#include "bench/SideBySide.h"
#include "engine/processors/CoreMstb.h"
#include "engine/processors/ProcMagnuslim.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/Signals.h"

namespace {

constexpr int32_t kRate = 48000;
constexpr int32_t kBlock = 64;

bool nameHas(const char* name, const char* part) {
  std::string a(name), b(part);
  for (auto& ch : a) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return a.find(b) != std::string::npos;
}

// The reference limiter: one LADSPA instance on float buffers.
struct Reference {
  void* lib = nullptr;
  const LADSPA_Descriptor* d = nullptr;
  LADSPA_Handle h = nullptr;
  std::vector<float> controls;
  std::vector<float> in[2], out[2];

  explicit Reference(const std::vector<double>& l, const std::vector<double>& r) {
    lib = dlopen("/usr/lib/ladspa/fast_lookahead_limiter_1913.so", RTLD_NOW);
    if (lib == nullptr) return;
    auto fn = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(lib, "ladspa_descriptor"));
    d = fn != nullptr ? fn(0) : nullptr;
    if (d == nullptr) return;
    h = d->instantiate(d, kRate);
    controls.assign(d->PortCount, 0.0f);
    for (int c = 0; c < 2; ++c) {
      in[c].assign(l.size(), 0.0f);
      out[c].assign(l.size(), 0.0f);
      for (size_t i = 0; i < l.size(); ++i) in[c][i] = static_cast<float>(c == 0 ? l[i] : r[i]);
    }
    int audioIn = 0, audioOut = 0;
    for (unsigned long p = 0; p < d->PortCount; ++p) {
      const auto kind = d->PortDescriptors[p];
      if (LADSPA_IS_PORT_CONTROL(kind)) {
        const char* n = d->PortNames[p];
        controls[p] = nameHas(n, "limit") ? -1.0f : nameHas(n, "release") ? 0.05f : 0.0f;
        d->connect_port(h, p, &controls[p]);
      } else if (LADSPA_IS_PORT_INPUT(kind) && audioIn < 2) {
        d->connect_port(h, p, in[audioIn++].data());
      } else if (LADSPA_IS_PORT_OUTPUT(kind) && audioOut < 2) {
        d->connect_port(h, p, out[audioOut++].data());
      }
    }
    if (d->activate != nullptr) d->activate(h);
  }
  ~Reference() {
    if (h != nullptr) {
      if (d->deactivate != nullptr) d->deactivate(h);
      d->cleanup(h);
    }
    if (lib != nullptr) dlclose(lib);
  }
  bool ok() const { return h != nullptr; }
  // One second in blocks: the ports are re-pointed at each block's place.
  void second() {
    for (size_t at = 0; at < in[0].size(); at += kBlock) {
      int audioIn = 0, audioOut = 0;
      for (unsigned long p = 0; p < d->PortCount; ++p) {
        const auto kind = d->PortDescriptors[p];
        if (LADSPA_IS_PORT_CONTROL(kind)) continue;
        if (LADSPA_IS_PORT_INPUT(kind) && audioIn < 2) d->connect_port(h, p, in[audioIn++].data() + at);
        else if (LADSPA_IS_PORT_OUTPUT(kind) && audioOut < 2) d->connect_port(h, p, out[audioOut++].data() + at);
      }
      d->run(h, kBlock);
    }
  }
};

// Ours: "magnuslim" through its callbacks, ceiling -1 dBFS, release 50 ms.
struct Ours {
  CoreMstb s;
  double* consts = s.consts.at(0);
  double* params = s.params.at(0);
  CoreHndl<CoreMdef> def = ProcMagnuslim::def("magnuslim");
  std::vector<double> src[2], buf[2];

  Ours(int32_t factor, const std::vector<double>& l, const std::vector<double>& r) {
    consts[0] = kBlock;
    consts[1] = factor;
    consts[3] = consts[4] = -1.0;
    consts[5] = consts[6] = 50.0;
    params[1] = 1.0;
    s.rate = kRate;
    s.pool = CoreHndl<CorePool>(new CorePool());
    def->init(&s);
    def->update(&s, def.get(), 0.5, 1);
    src[0] = l;
    src[1] = r;
    buf[0] = l;
    buf[1] = r;
  }
  ~Ours() { def->release(&s, def.get()); }
  void second() {
    buf[0] = src[0];
    buf[1] = src[1];
    for (size_t at = 0; at < buf[0].size(); at += kBlock) {
      double* ch[6] = {buf[0].data() + at, buf[1].data() + at, nullptr, nullptr, nullptr, nullptr};
      def->process(&s, ch, kBlock, def.get());
    }
  }
};

void BM_Magnuslim(benchmark::State& state) {
  const auto l = testsig::noise(kRate, 1, 1.5), r = testsig::noise(kRate, 2, 1.5);
  Ours ours(static_cast<int32_t>(state.range(0)), l, r);
  Reference ref(l, r);
  if (!ref.ok()) {
    state.SkipWithError("LADSPA fast look-ahead limiter not installed");
    return;
  }
  // The reference's float copy-in costs nothing here; ours copies the source
  // back each second (a small share of the time, counted against us).
  SideBySide::run(state, "swh_fastlookahead", [&] { ours.second(); }, [&] { ref.second(); });
}
BENCHMARK(BM_Magnuslim)->Arg(1)->Arg(4)->ArgName("f")->Unit(benchmark::kMicrosecond);

}  // namespace
