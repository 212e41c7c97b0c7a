// Cost of the shape library's entries and of one control step of the LFO and
// function modules. Every shape and combination is timed side by side with
// the bare libm call it builds on (sin, cos, pow, log10, floor, fabs, fmax,
// trunc or, for plain arithmetic, fma), each over the same 256 inputs, and
// the ratio is reported. The control step runs 4 LFOs and 24 function
// modules with their inputs resting (LFO rates 0) and changing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "engine/modulation/CoreFun_.h"
#include "engine/modulation/CoreLfo_.h"
#include "engine/modulation/CoreShlb.h"

namespace {

constexpr int kInputs = 256;

struct Inputs {
  double a[kInputs], b[kInputs], u[kInputs];
  Inputs() {
    for (int i = 0; i < kInputs; ++i) {
      a[i] = -1.0 + 2.0 * i / (kInputs - 1);
      b[i] = std::sin(i * 0.37);
      u[i] = (a[i] + 1.0) * 0.5 + 1e-3;
    }
  }
};
const Inputs& inputs() {
  static const Inputs in;
  return in;
}

enum Ref { kSin, kCos, kPow, kLog10, kFloor, kFabs, kFmax, kTrunc, kFma };
const char* const kRefName[] = {"sin", "cos", "pow", "log10", "floor", "fabs", "fmax", "trunc", "fma"};

// The libm call each entry builds on, by row and index.
Ref reference(uint32_t row, uint32_t i) {
  if (row == 0) {
    if (i <= 1) return kSin;
    if (i <= 9 || i == 26) return kFabs;
    return kFloor;
  }
  switch (i) {
    case 1: case 37: case 75: return kLog10;
    case 2: case 11: case 30: case 38: case 39: case 40: case 41: case 44: case 49: case 50: case 52:
    case 54: case 55: case 56: return kPow;
    case 12: case 13: case 21: case 22: return kFabs;
    case 14: case 15: case 23: case 24: case 31: case 32: case 33: case 34: case 51: case 53: return kFmax;
    case 16: return kFloor;
    case 19: return kSin;
    case 20: return kCos;
    case 68: case 69: case 70: case 71: return kTrunc;
    default: return kFma;
  }
}

double refcall(Ref r, int i) {
  const Inputs& in = inputs();
  switch (r) {
    case kSin: return std::sin(3.141592653589793 * in.a[i]);
    case kCos: return std::cos(3.141592653589793 * in.a[i]);
    case kPow: return std::pow(10.0, in.a[i]);
    case kLog10: return std::log10(in.u[i]);
    case kFloor: return std::floor(in.a[i] * 3.0);
    case kFabs: return std::fabs(in.a[i]);
    case kFmax: return std::fmax(in.a[i], in.b[i]);
    case kTrunc: return std::trunc(1.0 / in.u[i]);
    case kFma: return std::fma(in.a[i], in.b[i], 0.5);
  }
  return 0.0;
}

const CoreShlb& library() {
  static const CoreShlb lib;
  return lib;
}

void BM_Entry(benchmark::State& state, uint32_t row, uint32_t i) {
  ShapeFn* fn = shapefn(*library().entry(row, i));
  const Ref r = reference(row, i);
  const Inputs& in = inputs();
  ShapeState st;
  SideBySide::run(
      state, kRefName[r],
      [&] {
        double s = 0.0;
        for (int k = 0; k < kInputs; ++k) {
          st.phase = in.a[k];  // the random shapes see a new interval now and then
          s += fn(in.a[k], in.b[k], &st);
        }
        benchmark::DoNotOptimize(s);
      },
      [&] {
        double s = 0.0;
        for (int k = 0; k < kInputs; ++k) s += refcall(r, k);
        benchmark::DoNotOptimize(s);
      });
}

// Registers one benchmark per entry of both rows.
const bool registered = [] {
  for (uint32_t row = 0; row < CoreShlb::kRows; ++row)
    for (uint32_t i = 0; i < library().count(row); ++i) {
      const std::string name = "Entry/" + std::to_string(row) + "/" + std::to_string(i) + ":" +
                               library().entry(row, i)->name.text();
      benchmark::RegisterBenchmark(name.c_str(), BM_Entry, row, i);
    }
  return true;
}();

// A program's LFOs and function modules, run as one control step.
struct Modules {
  CoreHndl<CoreShlb> lib{new CoreShlb};
  CoreHndl<CoreMsrc> reg{new CoreMsrc};
  std::vector<std::unique_ptr<CoreLfo_>> lfos;
  std::vector<std::unique_ptr<CoreFun_>> funs;

  explicit Modules(bool changing) {
    const char* shapes[4] = {"Sine", "Triang", "3 Rand", "Rise S"};
    for (int i = 0; i < 4; ++i) {
      const CoreStrg n = CoreStrg("LFO") + CoreStrg(i + 1);
      lfos.emplace_back(new CoreLfo_(n, lib, reg, reg->find_(n, n), reg->find_(CoreStrg("RATE") + n, n)));
      const double hz = changing ? 0.5 + i : 0.0;
      lfos.back()->load(hz, hz, 0, CoreStrg(""), CoreStrg(shapes[i]), 45.0 * i, CoreStrg(""));
    }
    const char* fns[6] = {"a+b", "a*b", "Db(a)", "gainpad+", "BipolarLogLin", "ocean(a,b)"};
    for (int i = 0; i < 24; ++i) {
      const CoreStrg n = CoreStrg("FUN") + CoreStrg(i + 1);
      funs.emplace_back(new CoreFun_(n, lib, reg, reg->find_(n, n)));
      const CoreStrg a = CoreStrg("LFO") + CoreStrg(i % 4 + 1);
      const CoreStrg b = CoreStrg("LFO") + CoreStrg((i + 1) % 4 + 1);
      funs.back()->load(a, b, CoreStrg(fns[i % 6]), false, CoreStrg(i % 3 == 0 ? "0;0.2;0.9;1" : ""), CoreStrg(""),
                        0, CoreStrg(""), CoreHndl<CoreFsys>(), CoreStrg(""));
    }
    step();
  }
  void step() {
    for (auto& l : lfos) l->run(0.001, 120.0);
    for (auto& f : funs) f->evalu();
  }
};

void BM_ControlStep(benchmark::State& state) {
  const bool changing = state.range(0) != 0;
  Modules m(changing);
  for (auto _ : state) {
    m.step();
    benchmark::ClobberMemory();
  }
  state.SetLabel(changing ? "changing" : "resting");
}
BENCHMARK(BM_ControlStep)->Arg(0)->Arg(1);

}  // namespace
