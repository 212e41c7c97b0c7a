// Popup menus across threads: a rebuild waits while a popup holds the
// frame's menu lock and a choice made meanwhile is dropped; rebuilds on the
// link worker's thread beside choices and draws on the UI thread (the
// sanitizer build of this program finds no race).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/editor/MenuRig.h"
#include "tests/support/Until.h"

namespace {

using menurig::rec;

TEST(CoreMenuThreaded, RebuildWaitsForAnOpenPopupAndAChoiceMeanwhileIsDropped) {
  MenuRig rig;
  CoreMenu menu(&rig.fx, 50, 60, 40, 20, false, 0, rig.ids);
  rig.attach(menu);
  rig.fx.put(0, {rec(-1, "T"), rec(-1, "a"), rec(-1, "b"), rec(-1, "a")});
  menu.updte(menurig::head(true, 4));
  ASSERT_EQ(menurig::tree(menu), "[T{a* b}] a* b");

  // A popup is open: the frame's menu lock is held by the UI thread.
  rig.frame->menulock().acqre();
  rig.fx.put(0, {rec(-1, "T2"), rec(-1, "x"), rec(-1, "x")});
  std::atomic<bool> rebuilt{false};
  std::thread worker([&] {
    menu.updte(menurig::head(true, 3));
    rebuilt = true;
  });
  ASSERT_TRUE(until([&] { return rig.frame->menulock().waiting() > 0; })) << "the rebuild waits";
  EXPECT_FALSE(rebuilt.load());
  EXPECT_EQ(menurig::tree(menu), "[T{a* b}] a* b") << "nothing changed under the popup";
  // The popup's choice arrives while the rebuild holds the menu lock.
  rig.platform.choice = tvgui::PopupChoice{nullptr, 2};
  menu.main()->popup();
  EXPECT_EQ(rig.fx.nsent(), 0u) << "the choice is dropped";
  rig.frame->menulock().relse();
  ASSERT_TRUE(until([&] { return rebuilt.load(); })) << "the rebuild ends once the lock is free";
  worker.join();
  EXPECT_EQ(menurig::tree(menu), "[T2{x*}] x*");
}

TEST(CoreMenuThreaded, RebuildsBesideChoicesAndDraws) {
  MenuRig rig;
  CoreMenu menu(&rig.fx, 50, 60, 40, 20, false, 0, rig.ids);
  rig.attach(menu);
  rig.fx.put(0, {rec(-1, "T"), rec(-1, "a"), rec(1, "b"), rec(1, "c"), rec(-1, "d"), rec(-1, "c")});
  menu.updte(menurig::head(true, 6));
  std::atomic<bool> stop{false};
  std::atomic<int> rebuilds{0};
  std::thread worker([&] {
    while (!stop.load()) {
      menu.updte(menurig::head(true, 6));
      rebuilds.fetch_add(1);
      std::this_thread::yield();
    }
  });
  // The UI thread: clicks whose popups choose, and draws.
  rig.platform.choice = tvgui::PopupChoice{nullptr, 2};
  int clicks = 0;
  // Until both sides did enough and a choice got between two rebuilds
  // (bounded: a choice meeting a rebuild is dropped).
  const auto start = std::chrono::steady_clock::now();
  const auto until = start + std::chrono::milliseconds(300), bound = start + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < bound &&
         (std::chrono::steady_clock::now() < until || rebuilds.load() < 20 || clicks < 20 || rig.fx.nsent() == 0)) {
    rig.click(60, 65);
    rig.frame->invalidRect(tvgui::Rect(0, 0, 400, 300));
    rig.frame->idle();
    ++clicks;
  }
  stop = true;
  worker.join();
  EXPECT_EQ(rig.platform.popups, clicks);
  EXPECT_GT(rig.fx.nsent(), 0u) << "some choices came between rebuilds";
  for (const auto& s : rig.fx.sent) {
    EXPECT_EQ(s.first, 100400);
    EXPECT_STREQ(reinterpret_cast<const char*>(s.second.data() + 4), "d");
  }
}

}  // namespace
