// The editor frame's draw lock under load: another thread changes control
// values at about 1 kHz under the lock while the UI thread drags, turns the
// wheel and draws, and a zone's menu is moved from that thread; the
// sanitizer build of this program finds no race. And a UI thread held off
// by the draw lock: nothing draws and no drag changes a value until it goes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/editor/gui/StripKnob.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/Slider.h"
#include "engine/editor/ViewHold.h"
#include "tests/editor/FrmeRig.h"
#include "tests/editor/GuiRig.h"
#include "tests/support/Until.h"

namespace {

using namespace tvgui;

TEST(CoreFrmeThreaded, RefreshUnderTheDrawLockBesideDragsWheelsAndDraws) {
  FrmeRig rig;
  Bitmap strip(guirig::strip(8, 16, 16));
  Bitmap handle(guirig::strip(1, 10, 10));
  GuiRig::Listener listener;
  auto* knob = new StripKnob(Rect(0, 0, 16, 16), &listener, 1, 8, 16, &strip);
  auto* slider = new HSlider(Rect(20, 0, 120, 10), &listener, 2, 0, 90, &handle, nullptr);
  rig.frame.addView(knob);
  rig.frame.addView(slider);
  PopupMenu* menu = rig.menu(3);

  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread refresh([&] {
    double v = 0.0;
    while (!stop.load()) {
      rig.frame.drawuse->acqre();
      v = v > 1.0 ? 0.0 : v + 0.01;
      knob->setValue(v);
      slider->setValue(1.0 - v);
      rig.frame.drawuse->relse();
      // The menu code moves a zone's menu from this thread too.
      if (passes.load() % 10 == 0) rig.frame.setzn(1, menu, static_cast<int16_t>(150 + passes.load() % 7), 50, 10, 10, false);
      ++passes;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  for (int i = 0; i < 100; ++i) {
    Point a(8, 8), b(8, 8.0 - i % 7);
    rig.frame.onMouseDown(a, kLButton);
    rig.frame.onMouseMoved(b, kLButton);
    rig.frame.onMouseUp(b, 0);
    Point s(30 + i % 50, 5);
    rig.frame.onMouseDown(s, kLButton);
    rig.frame.onMouseUp(s, 0);
    rig.frame.onWheel(Point(8, 8), kMouseWheelAxisY, 1.0f, 0);
    rig.frame.invalidRect(rig.frame.getViewSize());
    rig.frame.idle();
  }
  // Wait until the refresh has run a while beside the UI thread.
  ASSERT_TRUE(until([&] { return passes.load() >= 50; }));
  stop = true;
  refresh.join();
  EXPECT_EQ(listener.begins, listener.ends);
  EXPECT_GT(listener.changes, 0);
  rig.frame.removeAll();
}

// The refresh thread takes a view out of the frame and puts it back under
// the draw lock (as a meter row does) while the UI thread's clicks queue
// edit calls that run once the draw lock is given back: a removed view's
// queued calls are cleared beside that run, and the sanitizer build of
// this program finds no race.
TEST(CoreFrmeThreaded, ViewsRemovedBesideTheQueuedCalls) {
  FrmeRig rig;
  Bitmap strip(guirig::strip(8, 16, 16));
  GuiRig::Listener listener;
  auto* knob = new StripKnob(Rect(0, 0, 16, 16), &listener, 1, 8, 16, &strip);
  auto* row = new StripKnob(Rect(40, 0, 56, 16), &listener, 2, 8, 16, &strip);
  rig.frame.addView(knob);
  viewhold::place(&rig.frame, row);

  std::atomic<bool> stop{false};
  std::atomic<int> passes{0};
  std::thread refresh([&] {
    while (!stop.load()) {
      rig.frame.drawuse->acqre();
      viewhold::unplace(&rig.frame, row);
      viewhold::place(&rig.frame, row);
      rig.frame.drawuse->relse();
      ++passes;
      std::this_thread::yield();
    }
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int i = 0; i < 200 || passes.load() < 200; ++i) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "the refresh thread stopped making passes";
      break;
    }
    Point a(8, 8), b(8, 8.0 - i % 5);
    rig.frame.onMouseDown(a, kLButton);
    rig.frame.onMouseMoved(b, kLButton);
    rig.frame.onMouseUp(b, 0);
  }
  stop = true;
  refresh.join();
  EXPECT_EQ(listener.begins, listener.ends);
  viewhold::unplace(&rig.frame, row);
  row->forget();
  rig.frame.removeAll();
}

TEST(CoreFrme, WhileTheDrawLockIsHeldNothingDrawsAndNoDragChangesAValue) {
  FrmeRig rig;
  Bitmap bg(guirig::strip(1, 200, 100));
  rig.frame.setBackground(&bg);
  Bitmap strip(guirig::strip(4, 10, 10));
  auto* knob = new StripKnob(Rect(0, 0, 10, 10), nullptr, 1, 4, 10, &strip);
  rig.frame.addView(knob);

  rig.frame.drawuse->acqre();
  std::atomic<bool> drawn{false}, dragged{false};
  std::thread ui([&] {
    rig.frame.render();
    drawn = true;
    rig.click(5, 5);
    Point from(5, 5), to(5, -45);
    rig.frame.onMouseDown(from, kLButton);
    rig.frame.onMouseMoved(to, kLButton);
    rig.frame.onMouseUp(to, 0);
    dragged = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(drawn.load());
  EXPECT_EQ(knob->getValue(), 0.0);
  rig.frame.drawuse->relse();
  ui.join();
  EXPECT_TRUE(dragged.load());
  EXPECT_NEAR(knob->getValue(), 0.25, 1e-9);
  EXPECT_EQ(rig.frame.pixel(50, 50), guirig::colour(0));
  rig.frame.removeAll();
  rig.frame.setBackground(nullptr);
}

}  // namespace
