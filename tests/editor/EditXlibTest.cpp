// The skinned editor opened on a real X11 window (a virtual X server started
// for the test): its window is a direct child of the host's window at the
// skin background's size and shows, pixel for pixel in RGB, what the same
// editor renders on the headless platform; close removes the window and a
// second open makes it again. Without a display open fails and builds
// nothing. Skipped where no virtual X server can be started.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/editor/CoreEdit.h"
#include "engine/plugin/CorePctx.h"
#include "tests/editor/EditCtx.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

// After the engine's headers: the X11 headers' macros (None among them)
// would rename the engine's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace tvgui;

// EdxRig: a plug-in context over a typed-call engine and the fixture
// skin's general sections (background, lamps, buttons, screws: nothing
// that animates), and editors made over it.
struct EdxRig {
  EdxRig() {
    skinfix::write(dir.path());
    for (const auto& s : skinfix::seeds())
      if (s.first == "general.xml") dir.put("full/ROM.XML", s.second);
    ctx = editctx(f.engine, dir / "full");
  }
  std::unique_ptr<CoreEdit> headless() {
    CoreEdit::Opts o;
    o.platform = [](Frame&, void*) { return std::unique_ptr<PlatformFrame>(new HeadlessPlatform()); };
    return std::make_unique<CoreEdit>(ctx, nullptr, o);
  }
  TempDir dir;
  FakeEngine f{1};
  CoreHndl<CorePctx> ctx;
};

// edxKids: the child windows of `w`.
std::vector<Window> edxKids(Display* dpy, Window w) {
  std::vector<Window> out;
  Window root = 0, parent = 0;
  Window* kids = nullptr;
  unsigned n = 0;
  if (XQueryTree(dpy, w, &root, &parent, &kids, &n) != 0)
    for (unsigned i = 0; i < n; ++i) out.push_back(kids[i]);
  if (kids != nullptr) XFree(kids);
  return out;
}

TEST(EditXlib, WindowIsAChildAtTheBackgroundsSizeShowingTheHeadlessRender) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  Display* dpy = XOpenDisplay(x.name().c_str());
  ASSERT_NE(dpy, nullptr);
  const Window parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 200, 150, 0, 0, 0);
  XMapWindow(dpy, parent);
  XSync(dpy, False);

  EdxRig rig;
  auto flat = rig.headless();
  ASSERT_TRUE(flat->open(nullptr));
  flat->idle();
  Frame* ff = flat->frame();
  ASSERT_NE(ff, nullptr);
  const int w = static_cast<int>(ff->getViewSize().getWidth()), h = static_cast<int>(ff->getViewSize().getHeight());
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  int background = 0;
  for (int yy = 0; yy < h; ++yy)
    for (int xx = 0; xx < w; ++xx) background += (ff->pixel(xx, yy) & 0xFFFFFF) == skinfix::rgb(40) ? 1 : 0;
  ASSERT_GT(background, 0) << "the headless render shows the skin's background";
  ASSERT_LT(background, w * h) << "and something over it";

  CoreEdit ed(rig.ctx, nullptr);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "open" : "reopen");
    ASSERT_TRUE(ed.open(reinterpret_cast<void*>(parent)));
    XSync(dpy, False);
    const std::vector<Window> kids = edxKids(dpy, parent);
    ASSERT_EQ(kids.size(), 1u);
    XWindowAttributes a{};
    ASSERT_NE(XGetWindowAttributes(dpy, kids[0], &a), 0);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    int differ = -1;
    for (int i = 0; i < 400 && differ != 0; ++i) {
      ed.idle();
      XSync(dpy, False);
      XImage* xi = XGetImage(dpy, kids[0], 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
      if (xi == nullptr) continue;
      differ = 0;
      for (int yy = 0; yy < h; ++yy)
        for (int xx = 0; xx < w; ++xx)
          if ((XGetPixel(xi, xx, yy) & 0xFFFFFF) != (ff->pixel(xx, yy) & 0xFFFFFF)) ++differ;
      XDestroyImage(xi);
      if (differ != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(differ, 0) << "pixels differ from the headless render";
    ed.close();
    XSync(dpy, False);
    EXPECT_TRUE(edxKids(dpy, parent).empty());
    EXPECT_FALSE(ed.isOpen());
  }
  flat.reset();
  XDestroyWindow(dpy, parent);
  XCloseDisplay(dpy);
}

TEST(EditXlib, WithoutADisplayOpenFailsAndBuildsNothing) {
  TempDir none;
  DisplayEnv env("unix:" + (none / "none"));
  EdxRig rig;
  CoreEdit ed(rig.ctx, nullptr);
  EXPECT_FALSE(ed.open(reinterpret_cast<void*>(0x200001)));
  EXPECT_FALSE(ed.isOpen());
  EXPECT_EQ(ed.frame(), nullptr);
  ed.idle();
  ed.close();
}

}  // namespace
