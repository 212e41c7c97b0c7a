// The engine library loaded and unloaded again and again, as a host that
// scans it, or a wrapper that loads it per instance, does: after the first
// loads, a load costs no memory that stays.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/HeapInUse.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TreePath.h"

// 300 loads: the heap in use after the 300th is at most a little above the
// one after the 100th (a library whose graphics libraries unload with it
// lost about 12 kB per load: 2.4 MB here).
TEST(EngineReload, LoadingTheEngineAgainCostsNoMemory) {
#ifdef TV_SANITIZED
  // The sanitizer runtimes keep records of every load of an instrumented
  // library (about 75 kB each), and the leak check cannot name the frames
  // of a library that is gone: the optimised build measures this.
  GTEST_SKIP() << "measured in the optimised build";
#endif
  // This program brings neither library along itself.
  for (const char* own : {"libcairo.so.2", "libpixman-1.so.0"}) {
    SCOPED_TRACE(own);
    EXPECT_EQ(dlopen(own, RTLD_NOW | RTLD_NOLOAD), nullptr);
  }
  constexpr int kCycles = 300, kSettled = 100;
  constexpr int64_t kBound = 64 * 1024;
  int64_t settled = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    void* h = dlopen(TALVON_CORE_LIB, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr) << dlerror();
    ASSERT_NE(dlsym(h, "VSTPluginMain"), nullptr);
    dlclose(h);
    if (cycle == 1) {
      // The library really goes: otherwise nothing here would be reloaded.
      EXPECT_EQ(dlopen(TALVON_CORE_LIB, RTLD_NOW | RTLD_NOLOAD), nullptr);
    }
    if (cycle == kSettled) settled = heapInUse();
  }
  const int64_t now = heapInUse();
  EXPECT_LE(now, settled + kBound) << "grew by " << (now - settled) << " bytes over " << (kCycles - kSettled)
                                   << " loads";
}
