// Name index against std::multimap, and the breakpoint lookups against
// std::upper_bound with linear interpolation.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/runtime/CoreHunt.h"
#include "engine/runtime/CoreIndx.h"
#include "engine/runtime/TableUtil.h"

namespace {

// Times named insertion and lookup in a CoreIndx against a std::multimap, then three ways of
// reading a piecewise-linear curve. The container runs draw their keys from one seeded generator,
// so both sides see the same names in the same order. The curve runs each build a Curve, whose
// fixed seed gives them identical breakpoints and inputs for a given size. Setup stays outside the
// timed loops, except that the insert runs also time building and destroying the container.
struct Item {
  CoreStrg name;
  long value = 0;
};

std::vector<std::string> names(int n) {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  char buf[32];
  for (int i = 0; i < n; ++i) {
    // The width 8 is a minimum: a 32-bit draw can take 10 digits, so a name has up to 14
    // characters, well inside buf. Nothing removes repeated draws.
    std::snprintf(buf, sizeof buf, "item%08u", static_cast<unsigned>(rng()));
    out.emplace_back(buf);
  }
  return out;
}

std::vector<CoreStrg> keys(const std::vector<std::string>& ns) {
  std::vector<CoreStrg> out;
  out.reserve(ns.size());
  for (const auto& n : ns) out.emplace_back(n.c_str());
  return out;
}

void BM_IndxInsert(benchmark::State& st) {
  const auto ks = keys(names(static_cast<int>(st.range(0))));
  for (auto _ : st) {
    CoreIndx<Item> ix;
    for (const CoreStrg& k : ks) benchmark::DoNotOptimize(ix.insrt(k));
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_MultimapInsert(benchmark::State& st) {
  const auto ns = names(static_cast<int>(st.range(0)));
  for (auto _ : st) {
    std::multimap<std::string, long> m;
    for (const std::string& n : ns) benchmark::DoNotOptimize(m.emplace(n, 0));
  }
  st.SetItemsProcessed(st.iterations() * st.range(0));
}

void BM_IndxFind(benchmark::State& st) {
  const auto ks = keys(names(static_cast<int>(st.range(0))));
  CoreIndx<Item> ix;
  for (const CoreStrg& k : ks) ix.insrt(k);
  std::size_t i = 0;
  for (auto _ : st) {
    // Looks up only names inserted above, in insertion order, so this measures hits and never a
    // miss.
    benchmark::DoNotOptimize(ix.find(ks[i]));
    if (++i == ks.size()) i = 0;
  }
  st.SetItemsProcessed(st.iterations());
}

void BM_MultimapFind(benchmark::State& st) {
  const auto ns = names(static_cast<int>(st.range(0)));
  std::multimap<std::string, long> m;
  for (const std::string& n : ns) m.emplace(n, 0);
  std::size_t i = 0;
  for (auto _ : st) {
    // The last entry of the name, as the index's find gives it.
    auto it = m.upper_bound(ns[i]);
    // upper_bound lands one past the last equal entry, so stepping back yields that entry. The
    // begin test keeps std::prev from stepping before the first element.
    benchmark::DoNotOptimize(it == m.begin() ? it : std::prev(it));
    if (++i == ns.size()) i = 0;
  }
  st.SetItemsProcessed(st.iterations());
}

BENCHMARK(BM_IndxInsert)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_MultimapInsert)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_IndxFind)->RangeMultiplier(10)->Range(1000, 100000);
BENCHMARK(BM_MultimapFind)->RangeMultiplier(10)->Range(1000, 100000);

// A uniform curve of n breakpoints and a stream of inputs across it.
struct Curve {
  CoreVect<double> x, y, s, grid;
  CoreVect<int32_t> stepw;
  int32_t start = 0;
  uint8_t desc = 0;
  std::vector<double> inputs;

  explicit Curve(int n) : x(static_cast<uint32_t>(n)), y(static_cast<uint32_t>(n)), s(static_cast<uint32_t>(n)) {
    for (int i = 0; i < n; ++i) {
      *x.at(i) = i * 0.5;
      *y.at(i) = (i % 7) * 1.25;
    }
    // Slope of each segment over the 0.5 spacing: segment 0 gives (1.25 - 0) / 0.5 = 2.5, segment
    // 6 gives (0 - 7.5) / 0.5 = -15. The last point starts no segment, so this loop leaves its
    // slope unset.
    for (int i = 0; i + 1 < n; ++i) *s.at(i) = (*y.at(i + 1) - *y.at(i)) / 0.5;
    // Needs x already filled; BM_HuntLook later passes stepw, start and desc to look as they stand
    // after this call.
    CoreHunt::init(x, grid, stepw, start, desc);
    std::mt19937 rng(3);
    // Reaches past both ends: with n = 16 the breakpoints span 0 to 7.5 and the inputs -1 to 9.
    std::uniform_real_distribution<double> d(-1.0, n * 0.5 + 1.0);
    for (int i = 0; i < 1024; ++i) inputs.push_back(d(rng));
  }
};

void BM_Tabuni(benchmark::State& st) {
  const Curve c(static_cast<int>(st.range(0)));
  std::size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(tabuni(c.x, 2.0, c.y, c.s, c.inputs[i]));
    // The mask wraps the index correctly only because inputs holds 1024 values, a power of two.
    i = (i + 1) & 1023;
  }
}

void BM_HuntLook(benchmark::State& st) {
  const Curve c(static_cast<int>(st.range(0)));
  std::size_t i = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(CoreHunt::look(c.x, c.y, c.stepw, c.start, c.desc, 0, c.inputs[i]));
    i = (i + 1) & 1023;
  }
}

void BM_UpperBoundLerp(benchmark::State& st) {
  const Curve c(static_cast<int>(st.range(0)));
  const double* xs = c.x.at(0);
  const double* ys = c.y.at(0);
  const uint32_t n = c.x.count();
  std::size_t i = 0;
  for (auto _ : st) {
    const double v = c.inputs[i];
    double r;
    if (v <= xs[0]) {
      r = ys[0];
    } else if (v >= xs[n - 1]) {
      r = ys[n - 1];
    } else {
      // The two clamps above guarantee a breakpoint on each side of v, so k + 1 stays in range.
      // For v = 1.2, hi points at 1.5, k is 2, and r = 2.5 + 1.25 * 0.2 / 0.5 = 3.0.
      const double* hi = std::upper_bound(xs, xs + n, v);
      const std::size_t k = static_cast<std::size_t>(hi - xs) - 1;
      r = ys[k] + (ys[k + 1] - ys[k]) * (v - xs[k]) / (xs[k + 1] - xs[k]);
    }
    benchmark::DoNotOptimize(r);
    i = (i + 1) & 1023;
  }
}

BENCHMARK(BM_Tabuni)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_HuntLook)->Arg(16)->Arg(256)->Arg(4096);
BENCHMARK(BM_UpperBoundLerp)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
