// The engine's editor in the test host under a virtual X server, everything
// at once for a bounded time: an audio thread processing, the controller
// publishing its refresh blocks, the host idling the editor at 60 Hz while
// a scripted user drags sliders and knobs, turns the wheel and types
// (synthesised X input), the editor closed and reopened every 50 idles, and
// finally the effect closed with its editor open. Nothing may hang, and
// once the user stops and a hold time has passed, every host parameter the
// editor automated holds the value last sent for it (slots past the
// effect's parameters are not kept by a host). Skipped where no
// virtual X server can be started.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/CairoStatic.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tests/tools/PlayingHost.h"
#include "tools/vsthost/HostWindow.h"
#include "tools/vsthost/VstHost.h"

namespace {

using vsthost::HostWindow;
using vsthost::VstHost;

// SoakUser: synthesised input at points of the host window.
struct SoakUser {
  SoakUser(const std::string& name, unsigned long window) : dpy(XOpenDisplay(name.c_str())), win(window) {}
  ~SoakUser() {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  void to(int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, win, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  }
  void button(unsigned b, bool down) { XTestFakeButtonEvent(dpy, b, down ? True : False, CurrentTime); }
  void key(KeySym s) {
    const KeyCode c = XKeysymToKeycode(dpy, s);
    XTestFakeKeyEvent(dpy, c, True, CurrentTime);
    XTestFakeKeyEvent(dpy, c, False, CurrentTime);
  }
  void flush() { XFlush(dpy); }

  Display* dpy;
  unsigned long win;
};

TEST(EditorSoakThreaded, TrafficRefreshReopenAndCloseTogether) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  ASSERT_TRUE(useFullSkin(d.dir.path(), "talvoncore.xml"));
  std::string error;
  auto host = playingHost(d.library);
  ASSERT_NE(host, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  SoakUser user(x.name(), win->id());
  ASSERT_NE(user.dpy, nullptr);
  ASSERT_TRUE(host->openEditor(win->id()));

  std::atomic<bool> stop{false};
  std::thread audio([&] {
    std::vector<float> l(256), r(256), ol(256), orr(256);
    float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    double phase = 0.0;
    while (!stop) {
      for (std::size_t i = 0; i < l.size(); ++i) {
        l[i] = r[i] = 0.5f * static_cast<float>(std::sin(phase));
        phase += 2.0 * M_PI * 440.0 / 48000.0;
      }
      host->process(in, out, 256);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });

  // The fixture places slider j at ((j % 16) x 20, (j / 16) x 30), 16 x 16;
  // odd ones are knobs. Sliders 0..3 lie inside the window.
  // A hundred idle ticks, and more (at most a thousand) until a gesture has
  // reached the host: on a busy machine the first ticks can pass before the
  // editor takes the user's events.
  constexpr int kIdles = 100;
  for (int k = 0; k < kIdles || (host->automations().empty() && k < 10 * kIdles); ++k) {
    if (k > 0 && k % 50 == 0) {
      host->closeEditor();
      ASSERT_TRUE(host->openEditor(win->id()));
    }
    const int s = (k / 5) % 4, sx = s * 20 + 8;
    switch (k % 5) {
      case 0:  // a drag up
        user.to(sx, 12);
        user.button(1, true);
        user.to(sx, 8);
        user.to(sx, 3 + k % 7);
        user.button(1, false);
        break;
      case 2:  // the wheel
        user.to(sx, 8);
        user.button(k % 2 == 0 ? 4 : 5, true);
        user.button(k % 2 == 0 ? 4 : 5, false);
        break;
      case 4:  // typing
        user.key(k % 2 == 0 ? XK_1 : XK_Right);
        break;
      default:
        break;
    }
    user.flush();
    host->idleEditor();
    win->pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }

  // The user is done: after the hold time every automated parameter holds
  // the value last sent for it.
  bool settled = until([&] {
    host->idleEditor();
    win->pump();
    std::map<int32_t, float> last;
    for (const vsthost::Automation& a : host->automations())
      if (a.index >= 0 && a.index < host->numParams()) last[a.index] = a.value;
    for (const auto& [index, value] : last)
      if (host->param(index) != value) return false;
    return true;
  });
  EXPECT_TRUE(settled);
  EXPECT_FALSE(host->automations().empty()) << "no gesture reached the host";
  stop = true;
  audio.join();

  // The effect closed with its editor open takes the editor's window.
  host->close();
  EXPECT_TRUE(until([&] {
    win->pump();
    return win->children().empty();
  }));
}

}  // namespace
