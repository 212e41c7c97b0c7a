// The engine's effect library in the VST 2.4 test host while one thread
// processes and another changes parameters and programs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/EngineDir.h"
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
