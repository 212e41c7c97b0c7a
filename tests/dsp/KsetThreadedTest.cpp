// Kernel-set trees built by work items on a worker pool, sharing one holder,
// one file-system manager and one lock.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/documents/CoreWavw.h"
#include "engine/dsp/CoreSvaw.h"
#include "engine/runtime/CoreThpl.h"
#include "tests/support/TempDir.h"

namespace {

// Eight work items build trees from the same four files, each under its own key, so the threads
// contend for the holder and lock while the holder must still end with eight entries.
TEST(CoreSvawThreaded, TreesBuiltOnPoolThreadsShareOneHolder) {
  const TempDir tmp;
  const std::string dir = tmp.path() + "/";
  CoreHndl<CorePool> pool(new CorePool());
  CoreHndl<CoreFsys> fsys(new CoreFsys(pool));
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    // File i holds the constant i + 1, so one output sample shows which kernels were blended.
    std::vector<double> x(64, i + 1.0);
    files.push_back(dir + "k" + std::to_string(i) + ".wav");
    wavdump(pool, CoreStrg(files.back().c_str()), 48000, 64, x.data(), nullptr);
  }
  CoreList<nmtext> list;
  const int kJobs = 8;
  for (int j = 0; j < kJobs; ++j) {
    const std::string key = "S" + std::to_string(j);
    list.insnm(CoreStrg((key + "OUTPUT").c_str()))->value = CoreStrg("k0.wav;k1.wav;k2.wav;k3.wav");
    list.insnm(CoreStrg((key + "WEIGHT").c_str()))->value = CoreStrg("0;1;2;3");
  }
  CoreSvhl holder;
  CoreSema lock;
  // Sized up front because each job is given the address of its slot, and growing the vector would
  // leave those pointers dangling.
  std::vector<CoreSvca*> roots(kJobs, nullptr);
  std::vector<std::unique_ptr<CoreSvaw>> jobs;
  for (int j = 0; j < kJobs; ++j) {
    const CoreStrg key(("S" + std::to_string(j)).c_str());
    jobs.emplace_back(new CoreSvaw(pool, fsys, holder, list, 48000, 64, key, key, CoreStrg("WEIGHT"),
                                   CoreStrg("OUTPUT"), CoreStrg(dir.c_str()), &lock, &roots[j]));
  }
  CoreThpl workers;
  workers.init(4);
  // Set before posting, so no early completion is overwritten; from 1 - 8 = -7, eight increments
  // reach 1.
  workers.done().setCount(1 - kJobs);
  for (auto& j : jobs) workers.post(j.get());
  workers.wait();
  EXPECT_EQ(holder.count(), kJobs);
  for (int j = 0; j < kJobs; ++j) {
    ASSERT_NE(roots[j], nullptr) << j;
    // Halfway between weights 2 and 3, whose files hold 3.0 and 4.0, hence 3.5.
    const double v[] = {2.5};
    const uint8_t h[] = {0};
    roots[j]->procs(v, h, 0);
    EXPECT_DOUBLE_EQ(roots[j]->output->chanl(0)[10], 3.5) << j;
  }
}

}  // namespace
