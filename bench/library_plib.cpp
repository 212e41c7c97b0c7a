// Program library: a 1000-program bank loaded fully, lazily, from each header
// cache form and from the second-level index, each against a naive loop that
// reads the same files with std::ifstream; and the folder scan against a
// plain readdir count of the program folder.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "SideBySide.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CorePool.h"

namespace {

constexpr int kPrograms = 1000;

// The name of program i ("P" + i), built so as not to trip GCC 12's false
// -Wrestrict report on a literal + std::string.
std::string pname(int i) {
  std::string s("P");
  s += std::to_string(i);
  return s;
}

struct Mode {
  const char* label;
  uint8_t lazy;
  uint8_t cacheon, csv, cache2nd;
};

// A data folder with kPrograms program files (an hour old) and the bank text
// naming them.
struct Data {
  std::string root;
  std::string bank = "<SETUP>";
  Data() {
    std::string templ = (std::filesystem::temp_directory_path() / "tvbench.XXXXXX").string();
    root = mkdtemp(templ.data());
    std::filesystem::create_directories(root + "/Programs");
    std::filesystem::create_directories(root + "/Setup");
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (int i = 0; i < kPrograms; ++i) {
      const std::string n = pname(i);
      const std::string path = root + "/Programs/" + n + ".xml";
      std::ofstream(path) << "<PROGRAM><NAME>Name " << n << "</NAME><CATEGORY>C" << i % 9
                          << "</CATEGORY><SUBCATEGORY1>S" << i % 4 << "</SUBCATEGORY1><DESCRIPTION>About " << n
                          << "</DESCRIPTION><BLOCKS><B1>x</B1><B2>y</B2></BLOCKS></PROGRAM>";
      std::filesystem::last_write_time(path, old);
      bank += "<PROGRAM><SEQUENCE>" + std::to_string(i) + "</SEQUENCE><FILENAME>" + n + "</FILENAME></PROGRAM>";
    }
    bank += "</SETUP>";
  }
  ~Data() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  PlibArgs args(const Mode& m, const std::string& cache) const {
    PlibArgs a;
    a.pool = CoreHndl<CorePool>(new CorePool());
    a.datadir = CoreStrg((root + "/").c_str());
    a.setupsub = CoreStrg("Setup/");
    a.progsub = CoreStrg("Programs/");
    a.cachesub = CoreStrg(cache.c_str());
    a.cacheon = m.cacheon;
    a.cachecsv = m.csv;
    a.cache2nd = m.cache2nd;
    a.compaction = 1 << 30;
    return a;
  }
};

Data& data() {
  static Data d;
  return d;
}

// One bank load by a fresh library, as at boot.
void load(const Data& d, const Mode& m, const std::string& cache) {
  CorePlib lib(d.args(m, cache));
  lib.setmx(kPrograms + 100);
  lib.scan(0);
  lib.ld2nd();
  lib.ldbnk(CoreStrg("0"), 0, 1, 0, 0, m.lazy, 0, CoreStrg(d.bank.c_str()));
  benchmark::DoNotOptimize(lib.nused());
}

// The naive reference: every file of the folder read whole.
void readall(const std::string& folder, const char* ext) {
  size_t bytes = 0;
  for (int i = 0; i < kPrograms; ++i) {
    std::ifstream in(folder + pname(i) + ext, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    bytes += s.find("NAME") + s.size();
  }
  benchmark::DoNotOptimize(bytes);
}

void BM_BankLoad(benchmark::State& state) {
  static const Mode kModes[] = {
      {"full", 0, 0, 0, 0},      {"lazy", 1, 0, 0, 0},       {"tab cache", 0, 1, 1, 0},
      {"XML cache", 0, 1, 0, 0}, {"XML index", 0, 1, 0, 1}, {"list file", 0, 1, 1, 1},
  };
  const Mode& m = kModes[state.range(0)];
  state.SetLabel(m.label);
  const Data& d = data();
  const std::string cache = std::string("Cache") + std::to_string(state.range(0)) + "/";
  if (m.cacheon != 0) load(d, m, cache);  // writes the caches once
  const std::string folder = m.cacheon != 0 ? d.root + "/" + cache : d.root + "/Programs/";
  const char* ext = m.cacheon == 0 ? ".xml" : (m.csv != 0 ? ".CSV" : ".XML");
  SideBySide::run(state, "ifstream", [&] { load(d, m, cache); }, [&] { readall(folder, ext); });
}
BENCHMARK(BM_BankLoad)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
  const Data& d = data();
  Mode m{"scan", 0, 0, 0, 0};
  CorePlib lib(d.args(m, "Cache/"));
  SideBySide::run(
      state, "readdir", [&] { lib.scan(1); },
      [&] {
        int n = 0;
        if (DIR* dir = opendir((d.root + "/Programs").c_str())) {
          while (readdir(dir) != nullptr) ++n;
          closedir(dir);
        }
        benchmark::DoNotOptimize(n);
      });
}
BENCHMARK(BM_Scan)->Unit(benchmark::kMillisecond);

}  // namespace
