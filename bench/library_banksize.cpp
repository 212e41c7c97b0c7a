// Program library: how a bank load grows with the bank. Banks of 10^3 and
// 10^4 programs read whole, and banks of 10^4 and 10^5 entries naming
// programs that do not exist, each loaded by a fresh library as at boot. The
// time per entry of the smaller and the larger bank are reported, and their
// ratio ("growth", larger over smaller): a linear load keeps it near 1.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/library/CorePlib.h"
#include "engine/runtime/CorePool.h"

namespace {

std::string pname(int i) {
  std::string s("P");
  s += std::to_string(i);
  return s;
}

// A data folder; with `programs` it holds that many program files.
struct Folder {
  std::string root;
  explicit Folder(int programs) {
    std::string templ = (std::filesystem::temp_directory_path() / "tvbank.XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/Programs");
    for (int i = 0; i < programs; ++i)
      std::ofstream(root + "/Programs/" + pname(i) + ".xml")
          << "<PROGRAM><NAME>Name " << pname(i) << "</NAME><CATEGORY>C" << i % 9 << "</CATEGORY><DESCRIPTION>About "
          << pname(i) << "</DESCRIPTION></PROGRAM>";
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

// The bank text of n entries in slots 0..n-1, naming P0.. or missing files.
std::string bank(int n, bool missing) {
  std::string t = "<SETUP>";
  for (int i = 0; i < n; ++i)
    t += "<PROGRAM><SEQUENCE>" + std::to_string(i) + "</SEQUENCE><FILENAME>" + (missing ? "gone" : "") + pname(i) +
         ".xml</FILENAME></PROGRAM>";
  return t + "</SETUP>";
}

int64_t cpuNs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t{ts.tv_sec} * 1000000000 + ts.tv_nsec;
}

// One load of the bank text by a fresh library over the folder; its
// processor time in nanoseconds.
int64_t load(const Folder& f, const std::string& text, int n) {
  PlibArgs a;
  a.pool = CoreHndl<CorePool>(new CorePool());
  a.datadir = CoreStrg((f.root + "/").c_str());
  a.progsub = CoreStrg("Programs/");
  CorePlib lib(a);
  lib.setmx(n + 100);
  const int64_t t0 = cpuNs();
  lib.ldbnk(CoreStrg("0"), 0, 1, 0, 0, 0, 0, CoreStrg(text.c_str()));
  const int64_t t1 = cpuNs();
  benchmark::DoNotOptimize(lib.nused());
  return t1 - t0;
}

void BM_BankGrowth(benchmark::State& state) {
  const bool missing = state.range(0) != 0;
  const int small = missing ? 10000 : 1000;
  const int large = small * 10;
  static Folder programs(10000), empty(0);
  const Folder& f = missing ? empty : programs;
  const std::string a = bank(small, missing), b = bank(large, missing);
  state.SetLabel(missing ? "10^4 and 10^5 missing entries" : "10^3 and 10^4 programs");
  int64_t ta = 0, tb = 0;
  for (auto _ : state) {
    ta += load(f, a, small);
    tb += load(f, b, large);
  }
  const double runs = static_cast<double>(state.iterations());
  const double pa = static_cast<double>(ta) / 1000.0 / runs / small;
  const double pb = static_cast<double>(tb) / 1000.0 / runs / large;
  state.counters["small_us_per_entry"] = pa;
  state.counters["large_us_per_entry"] = pb;
  state.counters["growth"] = pb / pa;
}
BENCHMARK(BM_BankGrowth)->DenseRange(0, 1)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
