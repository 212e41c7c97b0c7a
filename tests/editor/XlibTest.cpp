// The Xlib back end on a virtual X server started for the test: the child
// window shows the headless image, clicks synthesised on the server reach
// the frame's zones and pointer reports, and editors come and go without
// an X error. Skipped where no virtual X server is installed.
#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cairo.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/editor/CoreKbhk.h"
#include "engine/editor/gui/StripKnob.h"
#include "engine/editor/gui/Bitmap.h"
#include "engine/editor/gui/StripView.h"
#include "engine/editor/gui/XlibPlatform.h"
#include "engine/editor/gui/ImageDecoder.h"
#include "engine/platform/Thread.h"
#include "tests/editor/FrmeRig.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"

namespace {

using namespace tvgui;

int xerrors = 0;
int counterrors(Display*, XErrorEvent*) {
  ++xerrors;
  return 0;
}

// The fixture images, decoded.
struct Images {
  Images() {
    skinfix::write(dir.path());
    bg = load("bg.png");
    strip = load("strip.png");
  }
  cairo_surface_t* load(const char* name) {
    cairo_surface_t* s = cairo_image_surface_create_from_png((dir.path() + "/full/" + name).c_str());
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, cairo_image_surface_get_width(s),
                                                      cairo_image_surface_get_height(s));
    cairo_t* c = cairo_create(out);
    cairo_set_source_surface(c, s, 0, 0);
    cairo_paint(c);
    cairo_destroy(c);
    cairo_surface_destroy(s);
    return out;
  }
  TempDir dir;
  cairo_surface_t* bg;
  cairo_surface_t* strip;
};

// fill: the fixture background, a knob and a movie bitmap.
void fill(Frame& f, Bitmap& bg, Bitmap& strip) {
  f.setBackground(&bg);
  auto* knob = new StripKnob(Rect(4, 4, 20, 20), nullptr, 1, skinfix::kStripFrames, skinfix::kFrame, &strip);
  knob->setValue(0.3);
  f.addView(knob);
  auto* movie = new StripView(Rect(30, 10, 46, 26), nullptr, 2, skinfix::kStripFrames, skinfix::kFrame, &strip);
  movie->setValue(0.9);
  f.addView(movie);
}

// until: runs `step` until `done` holds, at most about two seconds.
bool until(const std::function<void()>& step, const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    step();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

struct XRig {
  XRig() {
    if (server.name().empty()) return;
    dpy = XOpenDisplay(server.name().c_str());
    if (dpy == nullptr) return;
    parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 10, 10, 120, 100, 0, 0, 0);
    XMapWindow(dpy, parent);
    XSync(dpy, False);
  }
  ~XRig() {
    if (dpy != nullptr) XCloseDisplay(dpy);
  }
  Xvfb server;
  Display* dpy = nullptr;
  Window parent = 0;
};

TEST(Xlib, ChildWindowShowsTheHeadlessImage) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  Images img;
  Bitmap bg(img.bg), strip(img.strip);
  const Rect size(0, 0, 64, 48);

  Frame headless(size);
  HeadlessPlatform hp;
  headless.open(nullptr, &hp);
  fill(headless, bg, strip);
  headless.idle();

  auto frame = std::make_unique<CoreFrme>(size, reinterpret_cast<void*>(x.parent), nullptr, false);
  XlibPlatform plat(*frame, x.parent, x.server.name().c_str());
  ASSERT_TRUE(plat.valid());
  frame->open(reinterpret_cast<void*>(x.parent), &plat);
  fill(*frame, bg, strip);
  int differ = -1;
  const bool same = until(
      [&] {
        frame->idle();
        XSync(plat.display(), False);
      },
      [&] {
        XImage* xi = XGetImage(x.dpy, plat.window(), 0, 0, 64, 48, AllPlanes, ZPixmap);
        if (xi == nullptr) return false;
        differ = 0;
        for (int y = 0; y < 48; ++y)
          for (int xx = 0; xx < 64; ++xx)
            if ((XGetPixel(xi, xx, y) & 0xFFFFFF) != (headless.pixel(xx, y) & 0xFFFFFF)) ++differ;
        XDestroyImage(xi);
        return differ == 0;
      });
  EXPECT_TRUE(same) << differ << " pixels differ";
  EXPECT_EQ(headless.pixel(12, 12), 0xFF000000u | skinfix::rgb(2)) << "the knob's frame";
  frame.reset();
  headless.removeAll();
  headless.setBackground(nullptr);
}

// Poke: a zone's control that counts its clicks.
struct Poke : Control {
  Poke() : Control(Rect()) {}
  int downs = 0;
  MouseResult onMouseDown(Point&, const int32_t&) override {
    ++downs;
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
};

TEST(Xlib, SynthesisedClicksReachZonesAndPointerReports) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  FakeFx fx;
  CoreFrme frame(Rect(0, 0, 80, 60), reinterpret_cast<void*>(x.parent), &fx, false);
  XlibPlatform plat(frame, x.parent, x.server.name().c_str());
  ASSERT_TRUE(plat.valid());
  frame.open(reinterpret_cast<void*>(x.parent), &plat);
  auto* poke = new Poke();
  frame.addView(poke);
  frame.setzn(1, poke, 40, 30, 10, 10, false);
  frame.dleft = 0, frame.dtop = 0, frame.dright = 30, frame.dbottom = 20, frame.cellw = 10, frame.cellh = 10;
  frame.dclicks = 1;
  XSync(plat.display(), False);
  auto click = [&](int wx, int wy) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.dpy, plat.window(), DefaultRootWindow(x.dpy), wx, wy, &rx, &ry, &child);
    XTestFakeMotionEvent(x.dpy, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(x.dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(x.dpy, 1, False, CurrentTime);
    XSync(x.dpy, False);
  };
  click(45, 35);
  EXPECT_TRUE(until([&] { frame.idle(); }, [&] { return poke->downs == 1; }));
  fx.text();
  click(12, 15);
  std::string got;
  EXPECT_TRUE(until([&] { frame.idle(); }, [&] {
    got += fx.text();
    return got.find("C(") != std::string::npos;
  }));
  EXPECT_EQ(got.substr(0, 23), "M(12,15,1) C(1,1,12,15)");
  frame.removeAll();
}

TEST(Xlib, EditorsComeAndGoWithoutAnXError) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  Images img;
  Bitmap bg(img.bg), strip(img.strip);
  XErrorHandler before = XSetErrorHandler(&counterrors);
  xerrors = 0;
  for (int i = 0; i < 100; ++i) {
    auto frame = std::make_unique<CoreFrme>(Rect(0, 0, 64, 48), reinterpret_cast<void*>(x.parent), nullptr, false);
    auto plat = std::make_unique<XlibPlatform>(*frame, x.parent, x.server.name().c_str());
    ASSERT_TRUE(plat->valid());
    frame->open(reinterpret_cast<void*>(x.parent), plat.get());
    fill(*frame, bg, strip);
    frame->idle();
    frame->idle();
    XSync(plat->display(), False);
    frame.reset();
    plat.reset();
  }
  XSync(x.dpy, False);
  EXPECT_EQ(xerrors, 0);
  XSetErrorHandler(before);
}

// A parent the server refuses (a window already destroyed, a pixmap, an
// id never given out) leaves the platform without a window; the default
// error handler, which would end the process, is in force around it and
// is the one in force afterwards.
TEST(Xlib, AParentThatIsNoWindowLeavesNoWindowAndTheProcessRuns) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  const Window gone = XCreateSimpleWindow(x.dpy, x.parent, 0, 0, 4, 4, 0, 0, 0);
  XDestroyWindow(x.dpy, gone);
  const Pixmap pixmap = XCreatePixmap(x.dpy, x.parent, 4, 4, static_cast<unsigned>(DefaultDepth(x.dpy, 0)));
  XSync(x.dpy, False);
  XErrorHandler outer = XSetErrorHandler(nullptr);
  const XErrorHandler fallback = XSetErrorHandler(nullptr);  // the default one, as Xlib names it
  for (unsigned long parent : {static_cast<unsigned long>(gone), static_cast<unsigned long>(pixmap), 0x3ffffffUL}) {
    SCOPED_TRACE(parent);
    CoreFrme frame(Rect(0, 0, 64, 48), reinterpret_cast<void*>(parent), nullptr, false);
    XlibPlatform plat(frame, parent, x.server.name().c_str());
    EXPECT_FALSE(plat.valid());
  }
  // A good parent still works, and the default handler is back.
  {
    CoreFrme frame(Rect(0, 0, 64, 48), reinterpret_cast<void*>(x.parent), nullptr, false);
    XlibPlatform plat(frame, x.parent, x.server.name().c_str());
    EXPECT_TRUE(plat.valid());
  }
  EXPECT_EQ(XSetErrorHandler(outer), fallback);
  XFreePixmap(x.dpy, pixmap);
  XSync(x.dpy, False);
}

// The host destroys its window, and the editor's with it, before the editor
// closes: redraws, event reads, pointer queries and the platform's end then
// make requests about a window that is gone. None ends the process (the
// default handler, which would, is in force around them in one row), none
// reaches the host's handler (the other row) and the host's handler is the
// one in force afterwards.
TEST(Xlib, AWindowDestroyedUnderTheEditorEndsNothing) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  Images img;
  Bitmap bg(img.bg), strip(img.strip);
  for (XErrorHandler host : {static_cast<XErrorHandler>(nullptr), static_cast<XErrorHandler>(&counterrors)}) {
    SCOPED_TRACE(host == nullptr ? "default handler" : "host's handler");
    const Window parent = XCreateSimpleWindow(x.dpy, x.parent, 0, 0, 80, 60, 0, 0, 0);
    XMapWindow(x.dpy, parent);
    XSync(x.dpy, False);
    XErrorHandler outer = XSetErrorHandler(host);
    const XErrorHandler inForce = XSetErrorHandler(host);
    xerrors = 0;
    auto frame = std::make_unique<CoreFrme>(Rect(0, 0, 64, 48), reinterpret_cast<void*>(parent), nullptr, false);
    auto plat = std::make_unique<XlibPlatform>(*frame, parent, x.server.name().c_str());
    ASSERT_TRUE(plat->valid());
    frame->open(reinterpret_cast<void*>(parent), plat.get());
    fill(*frame, bg, strip);
    frame->idle();
    XDestroyWindow(x.dpy, parent);
    XSync(x.dpy, False);
    frame->invalidRect(Rect(0, 0, 64, 48));
    frame->idle();
    Point where;
    EXPECT_FALSE(plat->getCurrentMousePosition(where));
    EXPECT_EQ(plat->getCurrentMouseButtons(), 0);
    frame->idle();
    frame.reset();
    plat.reset();
    EXPECT_EQ(xerrors, 0);
    EXPECT_EQ(XSetErrorHandler(outer), inForce);
  }
}

// KeyEditor: an editor frame in a child window of the rig's parent at
// (left, 0), its keyboard hook sending to its own recording effect, and the
// keys its frame sees counted.
struct KeyEditor {
  KeyEditor(XRig& x, int left) : frame(Rect(0, 0, 50, 40), reinterpret_cast<void*>(x.parent), &fx, false) {
    plat = std::make_unique<XlibPlatform>(frame, x.parent, x.server.name().c_str());
    if (!plat->valid()) return;
    XMoveWindow(plat->display(), plat->window(), left, 0);
    frame.open(reinterpret_cast<void*>(x.parent), plat.get());
    frame.setKeyboardHook(&seen);
    hook = std::make_unique<CoreKbhk>(&fx, plat::threadId(), plat.get());
    XSync(plat->display(), False);
  }
  ~KeyEditor() {
    hook.reset();
    frame.removeAll();
  }
  // keys: the key codes sent to the effect since the last call.
  std::string keys() {
    std::string s;
    for (const FakeFx::Msg& m : fx.sent)
      if (m.id == CorePmsg::kEvent && m.bytes.size() == 48 && m.bytes[0] == 1) s += static_cast<char>(m.bytes[8]);
    fx.sent.clear();
    return s;
  }
  struct Seen : KeyboardHook {
    int keys = 0;
    int32_t onKeyDown(const VstKeyCode&, Frame*) override {
      ++keys;
      return 1;
    }
  } seen;
  FakeFx fx;
  CoreFrme frame;
  std::unique_ptr<XlibPlatform> plat;
  std::unique_ptr<CoreKbhk> hook;
};

// Typist: clicks into an editor's window (which takes the focus) and types
// keys there through the server, pumping the given editors.
struct Typist {
  XRig& x;
  std::vector<KeyEditor*> eds;
  void pump() {
    for (KeyEditor* e : eds) e->frame.idle();
  }
  bool focus(KeyEditor& e) {
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(x.dpy, e.plat->window(), DefaultRootWindow(x.dpy), 5, 5, &rx, &ry, &child);
    XTestFakeMotionEvent(x.dpy, -1, rx, ry, CurrentTime);
    XTestFakeButtonEvent(x.dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(x.dpy, 1, False, CurrentTime);
    XSync(x.dpy, False);
    return until([&] { pump(); }, [&] {
      Window w = 0;
      int revert = 0;
      XGetInputFocus(x.dpy, &w, &revert);
      return w == e.plat->window();
    });
  }
  // type: presses and releases the key (with Shift held when asked), then
  // pumps until `done` holds.
  bool type(KeySym sym, bool shift, const std::function<bool()>& done) {
    const KeyCode shiftKey = XKeysymToKeycode(x.dpy, XK_Shift_L), key = XKeysymToKeycode(x.dpy, sym);
    if (shift) XTestFakeKeyEvent(x.dpy, shiftKey, True, CurrentTime);
    XTestFakeKeyEvent(x.dpy, key, True, CurrentTime);
    XTestFakeKeyEvent(x.dpy, key, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(x.dpy, shiftKey, False, CurrentTime);
    XSync(x.dpy, False);
    return until([&] { pump(); }, done);
  }
};

TEST(Xlib, KeyHookTakesTheWindowsKeysOnlyWhileOn) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  KeyEditor ed(x, 0);
  ASSERT_TRUE(ed.plat->valid());
  Typist t{x, {&ed}};
  ASSERT_TRUE(t.focus(ed)) << "a click gives the window the focus";
  EXPECT_TRUE(t.type(XK_a, false, [&] { return ed.seen.keys == 1; })) << "off: the frame gets the key";
  EXPECT_EQ(ed.keys(), "");

  ed.hook->kbhkon();
  // Shift+A sends 65 once (nothing for its release); Up sends nothing; Left
  // sends 37; the frame sees none of them.
  std::string got;
  auto sent = [&](std::size_t n) {
    return [&got, &ed, n] {
      got += ed.keys();
      return got.size() >= n;
    };
  };
  EXPECT_TRUE(t.type(XK_a, true, sent(1)));
  EXPECT_TRUE(t.type(XK_Up, false, sent(0)));
  EXPECT_TRUE(t.type(XK_Left, false, sent(2)));
  EXPECT_EQ(got, "A%") << "Shift+A 65, Up nothing, Left 37";
  EXPECT_EQ(ed.seen.keys, 1);

  ed.hook->kbhkoff();
  EXPECT_TRUE(t.type(XK_b, false, [&] { return ed.seen.keys == 2; }));
  EXPECT_EQ(ed.keys(), "");
}

TEST(Xlib, TwoEditorsKeyHooksKeepTheirOwnEffects) {
  XRig x;
  if (x.dpy == nullptr) GTEST_SKIP() << "no virtual X server";
  KeyEditor a(x, 0), b(x, 60);
  ASSERT_TRUE(a.plat->valid() && b.plat->valid());
  Typist t{x, {&a, &b}};
  a.hook->kbhkon();
  b.hook->kbhkon();
  ASSERT_TRUE(t.focus(a));
  EXPECT_TRUE(t.type(XK_x, false, [&] { return a.keys() == "x"; }));
  b.hook->kbhkoff();
  EXPECT_TRUE(t.type(XK_y, false, [&] { return a.keys() == "y"; })) << "removing b's hook leaves a's";
  ASSERT_TRUE(t.focus(b));
  EXPECT_TRUE(t.type(XK_z, false, [&] { return b.seen.keys == 1; })) << "b's frame gets its key";
  EXPECT_EQ(a.keys(), "");
  EXPECT_EQ(b.keys(), "");
  EXPECT_EQ(a.seen.keys, 0);
}

}  // namespace
