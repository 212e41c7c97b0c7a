// Program installation on an engine instance with its worker: the installed
// program renders the same through the worker as inline, and an installation
// while another thread drives the host entry leaves no block silent for
// longer than the installation holds the locks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "engine/core/PrcsCodes.h"
#include "tests/core/InstallRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/support/Until.h"

namespace {

std::string one(int lengthus) {
  return "<NAME>One</NAME><H1><ELEMENT><VECTOR><COMMON><LENGTH>" + std::to_string(lengthus) +
         "</LENGTH></COMMON><ELEMENT><FILENAME>k.wav</FILENAME></ELEMENT></VECTOR></ELEMENT></H1>";
}

std::vector<double> decay(int n) {
  std::vector<double> k = noise(static_cast<std::size_t>(n), 11);
  for (int i = 0; i < n; ++i) k[static_cast<std::size_t>(i)] *= std::exp(-i / 200.0);
  k[0] = 1.0;  // the sync point
  return k;
}

}  // namespace

// Worker against inline, for direct and block slots: the same samples, one
// worker block later.
TEST(ProgInstallThreaded, WorkerRendersAsInline) {
  for (int16_t slot : {3, 9, 10}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    const auto x = noise(12000, 4);
    std::vector<std::vector<double>> y[2];
    int32_t comp[2] = {0, 0};
    for (int threaded = 0; threaded < 2; ++threaded) {
      InstallRig rig;
      rig.openp(std::string("<DSPBUFFER>512</DSPBUFFER><OTIMED>") + std::to_string(slot) + "</OTIMED>" +
                (threaded ? "<THREADS>1</THREADS>" : ""));
      ASSERT_EQ(rig.p->threaded(), threaded == 1);
      rig.wav("k.wav", decay(1000), decay(1000));
      ASSERT_TRUE(rig.read(one(20000)));
      ASSERT_TRUE(rig.install());
      EXPECT_EQ(rig.p->kernelunits()[0].player()->slot(), slot);
      y[threaded] = rig.run<double>(x, {512}, true);
      comp[threaded] = rig.p->sizing().compensation;
      EXPECT_EQ(rig.p->silentcount().load(), 0);
      // The kernel answers: something beyond the latency is heard.
      double energy = 0.0;
      for (double v : y[threaded][0]) energy += v * v;
      EXPECT_GT(energy, 1.0);
    }
    // The worker adds a block of latency; past it the samples agree.
    ASSERT_GE(comp[1], comp[0]);
    const std::size_t shift = static_cast<std::size_t>(comp[1] - comp[0]);
    for (int c = 0; c < 2; ++c)
      for (std::size_t i = 0; i + shift < x.size(); ++i)
        ASSERT_NEAR(y[0][static_cast<std::size_t>(c)][i], y[1][static_cast<std::size_t>(c)][i + shift], 1e-12)
            << c << " " << i;
  }
}

// Installations back to back while the audio thread runs: each completes,
// the audio thread never deadlocks, and the program ends installed.
TEST(ProgInstallThreaded, InstallWhileAudioRuns) {
  InstallRig rig;
  rig.openp("<DSPBUFFER>512</DSPBUFFER><THREADS>1</THREADS>");
  rig.wav("k.wav", decay(500), decay(500));
  ASSERT_TRUE(rig.read(one(10000)));
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<double> in(256, 0.1), out(256);
    std::vector<double> in2(256, -0.1), out2(256);
    void* ip[2] = {in.data(), in2.data()};
    void* op[2] = {out.data(), out2.data()};
    while (!stop.load()) {
      rig.p->prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
      blocks.fetch_add(1);
    }
  });
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(rig.install()) << i;
  EXPECT_TRUE(spinUntil([&] { return blocks.load() >= 20; })) << "the audio thread stalled";
  stop = true;
  audio.join();
  EXPECT_EQ(rig.p->unitsinuse(), 1);
  EXPECT_EQ(rig.p->kernelunits()[0].player()->slot(), 3);
}

namespace {

// slowinit: a strategy set-up that takes longer than the audio thread waits.
bool slowinit(int32_t, CoreKdsc*, CoreKwst*, int32_t, int32_t*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  return true;
}

}  // namespace

// In standby the audio thread waits only for the optimisation lock, which an
// installation holds around its ring changes and not while players are set
// up: slow set-ups leave no standby block silent.
TEST(ProgInstallThreaded, StandbyNotHeldBySetUp) {
  InstallRig rig;
  rig.openp("<DSPBUFFER>512</DSPBUFFER><THREADS>1</THREADS>");
  rig.wav("k.wav", decay(500), decay(500));
  ASSERT_TRUE(rig.read(one(10000)));
  ASSERT_TRUE(rig.install());
  CorePrcs& q = *rig.p;
  const_cast<CoreKslt&>(q.kernelunits()[0].player()->table()[3]).init = &slowinit;
  q.setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  PrcsHooks::audiowait(q, 20);
  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<double> in(256, 0.1), out(256), in2(256, -0.1), out2(256);
    void* ip[2] = {in.data(), in2.data()};
    void* op[2] = {out.data(), out2.data()};
    while (!stop.load()) {
      q.prcss(BlockCtx{.in = ip, .out = op, .frames = 256, .format = SampleFormat::f64});
      blocks.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(rig.install()) << i;
  stop = true;
  audio.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(q.silentcount().load(), 0);
}
