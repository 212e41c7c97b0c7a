// The engine's effect library in the VST 2.4 test host while one thread
// processes and another changes parameters and programs; a new thread's
// first calls.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/AllocGuard.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/tools/HostRun.h"
#include "tools/vsthost/VstHost.h"

TEST(EngineHostThreaded, ParameterAndProgramChangesDuringProcessing) {
  EngineDir d(TV_TALVONCORE);
  std::string error;
  auto h = vsthost::VstHost::load(d.library, error);
  ASSERT_TRUE(h) << error;
  h->open();
  h->setRate(48000);
  h->setBlock(64);
  h->resume();

  std::atomic<bool> stop{false};
  std::thread control([&] {
    const int32_t params = h->numParams();
    const int32_t programs = h->numPrograms();
    for (int i = 0; !stop.load(); ++i) {
      if (params > 0) h->setParam(i % params, static_cast<float>(i % 11) / 10.0f);
      if (params > 0) (void)h->param((i + 1) % params);
      if (programs > 0 && i % 16 == 0) h->setProgram(i % programs);
      std::this_thread::yield();
    }
  });
  std::vector<float> l(64), r(64), ol(64), orr(64);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  for (int b = 0; b < 600; ++b) {
    for (int i = 0; i < 64; ++i) l[i] = r[i] = static_cast<float>(0.3 * std::sin(0.05 * (b * 64 + i)));
    h->process(in, out, 64);
    for (int i = 0; i < 64; ++i) ASSERT_TRUE(std::isfinite(ol[i]) && std::isfinite(orr[i])) << b;
  }
  stop = true;
  control.join();
}

// A host may call from a thread it made just now: the effect's first call
// on a new thread allocates nothing (its thread-local values are placed
// when the library is loaded, not on a thread's first use of them), and
// nor do the calls after it, while a control thread selects the program
// again (standby entered and left beside the blocks) and writes parameters.
TEST(EngineHostThreaded, ANewThreadsFirstCallsAllocateNothingBesideProgramSelections) {
  EngineDir d(TV_TALVONCORE);
  vsthost::HostScript script;
  script.rate = 48000;
  script.block = 64;
  std::string error;
  auto h = vsthost::VstHost::load(d.library, error, script);
  ASSERT_TRUE(h) << error;
  h->open();
  h->setRate(48000);
  h->setBlock(64);
  h->resume();
  const int32_t index = h->findProgram("Dynamics");
  ASSERT_GE(index, 0);
  h->setProgram(index);
  hostrun::settle(*h);
  std::vector<float> l(64), r(64), ol(64), orr(64);
  float* ip[2] = {l.data(), r.data()};
  float* op[2] = {ol.data(), orr.data()};
  for (size_t i = 0; i < 64; ++i) l[i] = r[i] = static_cast<float>(0.3 * std::sin(0.05 * static_cast<double>(i)));
  for (int b = 0; b < 64; ++b) h->process(ip, op, 64);  // warm-up on this thread
  std::atomic<int64_t> first{-1}, later{-1}, calls{0};
  std::atomic<bool> stop{false};
  std::thread audio([&] {
    {
      AllocGuard g(AllocGuard::Scope::Thread);
      h->process(ip, op, 64);
      g.disarm();
      first.store(g.count());
    }
    AllocGuard g(AllocGuard::Scope::Thread);
    while (!stop.load()) {
      h->process(ip, op, 64);
      calls.fetch_add(1);
    }
    g.disarm();
    later.store(g.count());
  });
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(until([&] { return calls.load() > 8 * (k + 1); }));
    h->setProgram(index);
    for (int32_t p = 0; p < 4; ++p) h->setParam(p, 0.1f * static_cast<float>(k + p));
    hostrun::settle(*h);
  }
  stop = true;
  audio.join();
  EXPECT_EQ(first.load(), 0);
  EXPECT_EQ(later.load(), 0);
}
