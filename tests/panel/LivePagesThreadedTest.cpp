// The pages over the demo library's engine, booted behind a display: the
// list page's load through the batch, the memory page's rename and the test
// page loading the programs in turn. Each batch step runs on a thread of its
// own, so a batch that never ends fails instead of hanging.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/panel/CoreEfld.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/EditRig.h"
#include "tests/panel/PageRig.h"
#include "tests/panel/PanelRig.h"
#include "tests/support/Until.h"
#include "tools/demo/DemoLibrary.h"

// ------------------------------------------------------ the real engine

namespace {

// MmReal: the live rig (booted by `boot`, not ticked) with the engine at
// hand and program loads through the display's batch.
struct MmReal : EdLive {
  CoreEngn& engine() { return *ctx->engine(); }
  // batch: the batch screen starts the pending batch, the batch step drains
  // it (on a thread of its own, so one that never ends fails), and the next
  // tick applies where it leads.
  bool batch() {
    tick();
    if (d->state() != CoreDsif::dsBTCH) return false;
    std::atomic<bool> stepped{false};
    std::thread t([&] {
      d->batchstep();
      stepped = true;
    });
    const bool ended = until([&] { return stepped.load(); });
    if (!ended) d->quit();
    t.join();
    tick();
    return ended;
  }
  // load: program n read through the display's own program request.
  bool load(int32_t n) {
    d->nxtst(n, 0);
    tick();
    return batch();
  }
};

TEST(DsifMemoPage, RenamingTheProgramOnTheRealEngine) {
  MmReal m;
  ASSERT_TRUE(m.boot());
  CoreCidx first{1, 1};
  const int32_t current = m.engine().getbi(168, &first, 0);
  ASSERT_GT(current, 0);
  ASSERT_TRUE(m.load(current));
  ASSERT_EQ(m.engine().getbi(67, nullptr, 0), current);
  m.d->setpend(CoreDsif::dsMEMO);
  m.tick();
  m.tick();
  m.queue->push(panelclick(8, 5));
  m.tick();
  for (char k : std::string(16, static_cast<char>(CoreEfld::kDelete)) + "Renamed\r") m.queue->push(pagekey(k));
  m.tick();
  m.tick();
  EXPECT_EQ(std::string(m.engine().getbs(56, nullptr, 0).text()), "Renamed");
  CoreCidx ix{current, -1};
  EXPECT_EQ(std::string(m.engine().getbs(167, &ix, 0).text()), "Renamed");
}

TEST(DsifTestPage, LoadsTheDemoProgramsInTurnOnTheRealEngine) {
  MmReal m;
  ASSERT_TRUE(m.boot());
  const std::vector<DemoLibrary::Program>& progs = DemoLibrary::programs();
  ASSERT_GE(progs.size(), 2u);
  m.d->setpend(CoreDsif::dsTEST);
  m.tick();
  std::vector<std::string> loaded;
  for (std::size_t k = 0; k <= progs.size(); ++k) {
    SCOPED_TRACE(k);
    for (int i = 0; i < 20 && m.d->pending() == CoreDsif::dsTEST; ++i) m.tick();
    ASSERT_EQ(m.d->pending(), CoreDsif::dsBTCH);
    ASSERT_TRUE(m.batch()) << "the batch ends";
    EXPECT_EQ(m.d->state(), CoreDsif::dsTEST) << "back on the test page";
    loaded.push_back(m.engine().getbs(56, nullptr, 0).text());
  }
  // In bank order, and round again after the last.
  std::vector<std::string> names;
  for (const DemoLibrary::Program& p : progs) names.push_back(p.name);
  const auto at = std::find(names.begin(), names.end(), loaded.front());
  ASSERT_NE(at, names.end());
  std::size_t i = static_cast<std::size_t>(at - names.begin());
  for (const std::string& n : loaded) EXPECT_EQ(n, names[i++ % names.size()]);
}

// The list page's first column of program cells.
constexpr int32_t kLiveCol0 = 3;

// The full list page over the real engine and the demo library: the demo
// programs by name, a click that loads one through the batch, and the
// display back on the list page.
TEST(DsifListPage, DemoLibraryEndToEnd) {
  // The boot stages run while an editor is open; the rig's short fade keeps
  // the load quick.
  EdLive live;
  ASSERT_TRUE(live.boot());
  CoreDsif& d = *live.d;
  CoreEngn& eng = *live.ctx->engine();
  CoreHndl<CoreEvtq> queue = live.queue;
  d.setpend(CoreDsif::dsLIST);
  d.update(false, false);
  d.update(false, false);
  const std::vector<DemoLibrary::Program>& progs = DemoLibrary::programs();
  ASSERT_GE(progs.size(), 2u);
  std::vector<std::string> shown;
  for (int y = 1; y <= static_cast<int>(progs.size()); ++y) {
    std::string t = rowtext(*d.screen(), 0, y, 16);
    t.erase(t.find_last_not_of(' ') + 1);
    shown.push_back(t);
  }
  std::vector<std::string> names;
  for (const DemoLibrary::Program& p : progs) names.push_back(p.name);
  EXPECT_EQ(shown, names);

  // The second program's cell: its number is what the engine loads.
  const int32_t n = d.cells()[0][1];
  ASSERT_GT(n, 0);
  queue->push(panelclick(kLiveCol0, 2));
  d.update(false, false);
  EXPECT_EQ(d.pending(), CoreDsif::dsBTCH);
  d.update(false, false);  // the batch screen starts the batch
  ASSERT_EQ(d.state(), CoreDsif::dsBTCH);
  // The batch step drains the engine's batch lines until it ends (on a
  // thread of its own, so a batch that never ends fails instead of hanging).
  std::atomic<bool> stepped{false};
  std::thread batch([&] {
    d.batchstep();
    stepped = true;
  });
  const bool ended = until([&] { return stepped.load(); });
  if (!ended) d.quit();
  batch.join();
  ASSERT_TRUE(ended) << "the batch ends";
  d.update(false, false);
  EXPECT_EQ(d.state(), CoreDsif::dsLIST);
  EXPECT_EQ(eng.getbi(67, nullptr, 0), n);
}

}  // namespace
