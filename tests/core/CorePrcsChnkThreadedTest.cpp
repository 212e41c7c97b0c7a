// Host chunk gets and restores, light chunks taken on another thread, GUI
// updates and audio blocks at once: every worker finishes (a watchdog
// catches a deadlock) and the locks end free. Blocks that come while a full
// chunk writes the program out play, and the chunk is the one read alone. A
// light chunk taken while another thread holds the audio path's lock pair
// neither waits for it nor tries it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/ChnkKit.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsHooks.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/Until.h"

namespace {

// ChunkProbe: the block a test runs from inside a full chunk read, and what
// it saw.
struct ChunkProbe {
  static inline std::vector<float> in = std::vector<float>(256, 0.25f), out = std::vector<float>(256, 0.0f);
  static inline int calls = 0, silent = 0;
  static void block(CorePrcs& p) {
    ++calls;
    std::fill(out.begin(), out.end(), 0.75f);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {out.data(), out.data()};
    const int32_t before = p.silentcount().load();
    EXPECT_NO_ALLOC(p.prcss(BlockCtx{.in = ip, .out = op, .frames = 256}));
    if (p.silentcount().load() != before) ++silent;
  }
};

// idle: waits (bounded) until the worker has no block job in flight.
void idle(CorePrcs& p) {
  for (int i = 0; i < 10000; ++i) {
    if (p.jobdonelock()->tryac()) {
      p.jobdonelock()->relse();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ADD_FAILURE() << "the worker never finished its job";
}

// selectTwo: program 1 ("Two", `body` added to it) selected on the rig's
// instance, out of standby, 16 blocks played waiting for the worker's frames.
void selectTwo(LoadRig& rig, CorePrcs& p, const std::string& body = "") {
  rig.lib->slots[1] = mkslot("Two", "two.xml", "0", progtext("Two", body));
  rig.write("Programs/two.xml", progtext("Two", body));
  rig.container("Vectors/two.T2V", "two.wav", "RIFF0000");
  p.selpr(1, false, false, false, false, true);
  EXPECT_EQ(p.fellbackflag(), 0);
  // Out of standby: the blocks run the program. The selection posted the
  // standby state it found back; the host's standby setting posts "out"
  // over it, and the first block takes that request.
  p.setsb(false);
  p.setbb(prcscode::bln::kBypassProcessing, false, nullptr);
  PrcsHooks::audiowait(p, 20000);
  for (int i = 0; i < 16; ++i) ChunkProbe::block(p);
}

// playing: an instance (`keys` added) with program 1 selected (so full chunks
// are built, the library keeping the program text each one writes), out of
// standby, 16 blocks played waiting for the worker's frames, and the chunk
// read alone answered in `want` (after a first read: the first write of the
// program document orders its sections).
std::unique_ptr<CorePrcs> playing(LoadRig& rig, const std::string& keys, CoreStrg& want) {
  auto p = rig.load("<DSPBUFFER>1024</DSPBUFFER>" + keys);
  EXPECT_EQ(p->threaded(), keys.size() > 0);
  rig.lib->keeptx = true;
  selectTwo(rig, *p);
  p->chunk(false);
  want = p->chunk(false);
  EXPECT_NE(std::string(want.text()).find("<NAME>"), std::string::npos) << want.text();
  return p;
}

// expectLocksFree: the processing, done, chunk and state-get locks are
// free (each taken once and given back).
void expectLocksFree(CorePrcs& p) {
  for (CoreSema* s : {p.processinglock().get(), p.jobdonelock().get(), p.chunkslock().get(), &PrcsHooks::chunkgetlock(p)}) {
    const bool free = s->tryac();
    EXPECT_TRUE(free);
    if (free) s->relse();
  }
}

const struct Mode {
  const char* label;
  const char* keys;
} kModes[] = {{"inline", ""}, {"worker", "<THREADS>1</THREADS>"}};

}  // namespace

// A block that comes while a full chunk writes the program out (run from
// inside the read, so no timing decides it) plays: it allocates nothing, is
// not counted silent and has the samples of the same block on a twin
// instance whose chunk read had no block inside, and the chunk has the
// bytes of a read with no block beside it; with and without the worker.
TEST(CorePrcsChnkThreaded, BlockDuringFullChunkPlays) {
  for (const Mode& c : kModes) {
    SCOPED_TRACE(c.label);
    // run: one more block at the product's one attempt, inside a second
    // read (`inside`) or after it; answers that block's output.
    auto run = [&](bool inside) {
      LoadRig rig;
      CoreStrg want("");
      auto p = playing(rig, c.keys, want);
      idle(*p);
      PrcsHooks::audiowait(*p, 0);  // the product's setting: one attempt
      const int32_t silent0 = p->silentcount().load();
      ChunkProbe::calls = ChunkProbe::silent = 0;
      PrcsHooks::chunk(*p, inside ? &ChunkProbe::block : nullptr);
      const CoreStrg got = p->chunk(false);
      PrcsHooks::chunk(*p, nullptr);
      if (!inside) ChunkProbe::block(*p);
      EXPECT_EQ(ChunkProbe::calls, 1);
      EXPECT_EQ(ChunkProbe::silent, 0) << "the block went out silent";
      EXPECT_EQ(p->silentcount().load(), silent0);
      EXPECT_STREQ(got.text(), want.text());
      return ChunkProbe::out;
    };
    const std::vector<float> alone = run(false);
    ASSERT_FALSE(testing::Test::HasFailure());
    ASSERT_NE(*std::max_element(alone.begin(), alone.end()), 0.0f);
    EXPECT_EQ(run(true), alone);
  }
}

// A block that comes while a light chunk refreshes its copy of the module
// texts (run from inside the refresh, after a block's control step made the
// copy stale) plays as the full chunk's does: it allocates nothing, is not
// counted silent and has the samples of the same block played after the
// read (this program's output is silent in this rig, so the block's counters
// tell a played block from a silenced one); the chunk carries the module's
// values; with and without the worker.
TEST(CorePrcsChnkThreaded, BlockDuringLightChunkRefreshPlays) {
  const std::string body = "<EXTERNAL1><FUN>basicdcoffset</FUN><INPUTSOURCE1>LFO1</INPUTSOURCE1></EXTERNAL1>";
  for (const Mode& c : kModes) {
    SCOPED_TRACE(c.label);
    auto run = [&](bool inside) {
      LoadRig rig;
      auto p = rig.load("<DSPBUFFER>1024</DSPBUFFER><LAZYEXTERNALSKIP>1</LAZYEXTERNALSKIP>" + std::string(c.keys));
      selectTwo(rig, *p, body);
      idle(*p);
      PrcsHooks::audiowait(*p, 0);  // the product's setting: one attempt
      // A block's control step marks the copy stale: the GUI update asks for
      // the step while blocks run, and the next block makes it.
      p->updgu(p->currentrate());
      ChunkProbe::block(*p);
      idle(*p);
      EXPECT_EQ(p->chunkstale().load(), 1) << "the block made no control step";
      const int32_t silent0 = p->silentcount().load();
      ChunkProbe::calls = ChunkProbe::silent = 0;
      PrcsHooks::chunk(*p, inside ? &ChunkProbe::block : nullptr);
      CoreStrg got("");
      p->getck(got, 1);
      PrcsHooks::chunk(*p, nullptr);
      if (!inside) ChunkProbe::block(*p);
      EXPECT_EQ(ChunkProbe::calls, 1);
      EXPECT_EQ(ChunkProbe::silent, 0) << "the block went out silent";
      EXPECT_EQ(p->silentcount().load(), silent0);
      EXPECT_EQ(p->chunkstale().load(), 0) << "the copy was not refreshed";
      EXPECT_NE(std::string(got.text()).find("<EXTERNAL1>"), std::string::npos) << got.text();
      return ChunkProbe::out;
    };
    const std::vector<float> alone = run(false);
    ASSERT_FALSE(testing::Test::HasFailure());
    EXPECT_EQ(run(true), alone);
  }
}

// Blocks on the audio thread at the product's one-attempt setting while the
// host's thread reads full chunks: every chunk has the bytes of the read
// alone, without the worker no block goes out silent (with it, frames the
// worker has not made ready may), and ThreadSanitizer, which runs this
// program in the test suite, reports nothing.
TEST(CorePrcsChnkThreaded, FullChunksBesideBlocks) {
  for (const Mode& c : kModes) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    CoreStrg want("");
    auto p = playing(rig, c.keys, want);
    PrcsHooks::audiowait(*p, 0);
    const int32_t silent0 = p->silentcount().load();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio = LoadRig::audio(*p, stop, blocks);
    // Reads until the audio thread has run a good number of blocks beside
    // them (bounded: a stalled audio thread ends the loop too).
    int reads = 0;
    for (; reads < 20000 && (reads < 50 || blocks.load() < 500); ++reads) {
      const CoreStrg got = p->chunk(false);
      if (!(got == want)) {
        ADD_FAILURE() << "read " << reads << ": " << got.text();
        break;
      }
    }
    stop = true;
    audio.join();
    EXPECT_GT(blocks.load(), 0);
    if (!p->threaded()) {
      EXPECT_EQ(p->silentcount().load(), silent0) << reads << " reads, " << blocks.load() << " blocks";
    }
    ASSERT_TRUE(p->processinglock()->tryac());
    p->processinglock()->relse();
  }
}

TEST(CorePrcsChnkThreaded, ChunksUpdatesAndBlocksTogether) {
  LoadRig rig;
  auto p = rig.running();
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(LoadRig::bootall(*p));

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0};
  std::thread audio = LoadRig::audio(*p, stop, blocks);
  std::thread gui([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->updgu(k % 3 == 0 ? 44100 : 48000);
      std::this_thread::yield();
    }
  });
  std::thread params([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->sparm(static_cast<int16_t>(k % 12), (k % 10) / 10.0, true);
      std::this_thread::yield();
    }
  });
  // A second reader of light chunks (which carry the sample rate) while the
  // host thread's restores load programs.
  std::thread lights([&] {
    while (!stop.load()) {
      CoreStrg out("");
      p->getck(out, 1);
      std::this_thread::yield();
    }
  });
  auto host = std::async(std::launch::async, [&] {
    const std::string lightsel[2] = {
        "<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>",
        "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>-0.5</MIX1></PROGRAMLAZY></SETUP>"};
    for (int k = 0; k < 30; ++k) {
      CoreStrg out("");
      p->getck(out, k % 2);
      p->setck(out, out.size(), 0);
      const std::string& t = lightsel[k % 2];
      p->setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), k % 5 == 0 ? 1 : 0);
    }
    return true;
  });
  if (host.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "chunk calls did not finish: deadlock";
    std::_Exit(1);
  }
  EXPECT_TRUE(host.get());
  stop = true;
  audio.join();
  gui.join();
  params.join();
  lights.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_EQ(p->restorerunning().load(), 0);
  expectLocksFree(*p);
}

// Ten thousand audio blocks at the product's one-attempt setting while a
// control thread reads full and light state chunks, storms parameters,
// changes programs through light chunks and refreshes the meters: every
// block returns (a watchdog catches a wait), and ThreadSanitizer, which runs
// this program in the test suite, reports nothing.
TEST(CorePrcsChnkThreaded, TenThousandBlocksWithControlCalls) {
  LoadRig rig;
  auto p = rig.running();
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(LoadRig::bootall(*p));
  PrcsHooks::audiowait(*p, 0);
  constexpr int64_t kBlocks = 10000;
  std::atomic<int64_t> blocks{0};
  std::atomic<bool> done{false};
  auto audio = std::async(std::launch::async, [&] {
    std::vector<float> in(64, 0.25f), outL(64), outR(64);
    void* ip[2] = {in.data(), in.data()};
    void* op[2] = {outL.data(), outR.data()};
    for (int64_t b = 0; b < kBlocks; ++b) {
      p->prcss(BlockCtx{.in = ip, .out = op, .frames = 64});
      blocks.store(b + 1);
    }
    done = true;
    return true;
  });
  std::thread control([&] {
    const std::string select[2] = {
        "<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>",
        "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>-0.5</MIX1></PROGRAMLAZY></SETUP>"};
    for (int k = 0; !done.load(); ++k) {
      CoreStrg out("");
      p->getck(out, k % 2);
      for (int i = 0; i < 16; ++i) p->sparm(static_cast<int16_t>(i % 12), ((k + i) % 10) / 10.0, true);
      if (k % 8 == 0) {
        const std::string& t = select[(k / 8) % 2];
        p->setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), 0);
      }
      p->metrf();  // steps the meters whenever a block asked for a refresh
    }
  });
  if (audio.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "the audio thread stopped at block " << blocks.load() << ": it waited";
    std::_Exit(1);
  }
  EXPECT_TRUE(audio.get());
  control.join();
  EXPECT_EQ(blocks.load(), kBlocks);
  expectLocksFree(*p);
}

// A parameter storm on two control threads (the host's parameter call and
// the typed control setting) while the host restores states that load
// programs and another of its threads reads full state chunks, with blocks
// running: every restore returns (a watchdog catches a deadlock), the locks
// end free, and ThreadSanitizer, which runs this program in the test suite,
// reports nothing: the flags the storm, the restores and the chunk reads
// share (a program changed, the slot is a patch) are read and written as
// atomics.
TEST(CorePrcsChnkThreaded, ParameterStormWithRestoresAndChunkReads) {
  LoadRig rig;
  auto p = rig.running();
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(LoadRig::bootall(*p));
  PrcsHooks::audiowait(*p, 0);

  std::atomic<bool> stop{false};
  std::atomic<int64_t> blocks{0}, sets{0}, reads{0};
  std::thread audio = LoadRig::audio(*p, stop, blocks);
  std::thread params([&] {
    for (int k = 0; !stop.load(); ++k) {
      p->sparm(static_cast<int16_t>(k % 12), (k % 10) / 10.0, true);
      ++sets;
    }
  });
  std::thread typed([&] {
    for (int k = 0; !stop.load(); ++k) {
      CoreCidx ix;
      ix.index = k % 12;
      p->setbd(prcscode::dbl::kCtlNorm, (k % 7) / 7.0, &ix);
      ++sets;
    }
  });
  std::thread chunks([&] {
    while (!stop.load()) {
      CoreStrg out("");
      p->getck(out, 0);
      ++reads;
    }
  });
  auto host = std::async(std::launch::async, [&] {
    const std::string select[2] = {
        "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>-0.5</MIX1></PROGRAMLAZY></SETUP>",
        "<SETUP><SELECTEDPROGRAM>0</SELECTEDPROGRAM><PROGRAMLAZY><MIX1>0.5</MIX1></PROGRAMLAZY></SETUP>"};
    for (int k = 0; k < 40; ++k) {
      const std::string& t = select[k % 2];
      p->setck(CoreStrg(t.c_str()), static_cast<int32_t>(t.size()), 0);
    }
    return true;
  });
  if (host.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    ADD_FAILURE() << "restores did not finish: deadlock";
    std::_Exit(1);
  }
  EXPECT_TRUE(host.get());
  stop = true;
  audio.join();
  params.join();
  typed.join();
  chunks.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(sets.load(), 0);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(p->restorerunning().load(), 0);
  expectLocksFree(*p);
}

// A light chunk's module values come from the copy the control threads
// refresh: taking the chunk while another thread holds the lock pair the
// audio path takes neither waits nor tries that pair, and carries the values
// of the last refresh.
TEST(CorePrcsChnkThreaded, LightChunkTakesNoAudioPathLock) {
  LoadRig r;
  auto p = booted(r, "<LAZYEXTERNALSKIP>1</LAZYEXTERNALSKIP>", modbody("LFO1"));
  ASSERT_TRUE(module1(*p).loaded());
  module1(*p).param(0).slot->value.store(0.5);
  ASSERT_TRUE(p->ckrfsh());
  const int64_t tries = p->processinglock()->misses() + p->jobdonelock()->misses();
  std::atomic<bool> held{false}, drop{false};
  std::thread holder([&] {
    p->lckpd();
    held = true;
    EXPECT_TRUE(spinUntil([&] { return drop.load(); })) << "the hold was never dropped";
    p->ulkpd();
  });
  if (!spinUntil([&] { return held.load(); })) {
    drop = true;
    holder.join();
    FAIL() << "the holder never took the lock pair";
  }
  auto chunk = std::async(std::launch::async, [&] { return light(*p); });
  const bool ready = chunk.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  drop = true;
  holder.join();
  ASSERT_TRUE(ready) << "getck waited for the lock pair";
  const std::string t = chunk.get();
  const std::string values = text(module1(*p).prmtx());
  ASSERT_FALSE(values.empty());
  EXPECT_NE(t.find("<EXTERNAL1> " + values + " </EXTERNAL1>"), std::string::npos) << t;
  EXPECT_EQ(p->processinglock()->misses() + p->jobdonelock()->misses(), tries);
}
