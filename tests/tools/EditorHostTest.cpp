// The test host's editor calls on an effect with an editor (fixture/
// EditFixture.cpp), under a virtual X server started for the test: the
// editor opens as a child of the host's window at the size it reports, the
// screenshot shows what it draws, close and reopen work, and releasing the
// effect with its editor open takes the editor's window with it. Without a
// display, opening fails and the effect still closes. Skipped where no
// virtual X server can be started.
#include <gtest/gtest.h>
#include <cairo.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/fixtures/SkinFixtures.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/CairoStatic.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TempDir.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tools/vsthost/HostWindow.h"
#include "tools/vsthost/VstHost.h"

// X11 last: its macros (None, Status) would rename the engine's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

using vsthost::EditCall;
using vsthost::Geometry;
using vsthost::HostWindow;
using vsthost::VstHost;

constexpr uint32_t kEditorColour = 0x336699;

std::unique_ptr<VstHost> editFixture() {
  std::string error;
  auto host = VstHost::load(TV_EDITFIXTURE, error);
  EXPECT_NE(host, nullptr) << error;
  if (host != nullptr) host->open();
  return host;
}

// closesItsWindow: the effect released with its editor open takes the
// editor's window from the host's.
bool closesItsWindow(VstHost& host, HostWindow& win) {
  host.close();
  return until([&] {
    win.pump();
    return win.children().empty();
  });
}

// shows: pumps the editor until the host window shows `colour` everywhere.
bool shows(VstHost& host, HostWindow& win, uint32_t colour) {
  return until([&] {
    host.idleEditor();
    win.pump();
    int32_t w = 0, h = 0;
    const std::vector<uint32_t> px = win.capture(w, h);
    if (px.empty()) return false;
    for (uint32_t p : px)
      if (p != colour) return false;
    return true;
  });
}

TEST(EditorHost, EditorOpensAsAChildOfTheHostWindowAndCloses) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  auto host = editFixture();
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->hasEditor());
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 90);
  std::string error;
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  TempDir dir;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "open" : "reopen");
    ASSERT_TRUE(host->openEditor(win->id()));
    EXPECT_TRUE(host->editorOpen());
    win->pump();
    const std::vector<unsigned long> kids = win->children();
    ASSERT_EQ(kids.size(), 1u);
    Geometry g;
    ASSERT_TRUE(win->geometry(kids[0], g));
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, w);
    EXPECT_EQ(g.height, h);
    ASSERT_TRUE(shows(*host, *win, kEditorColour));

    // The screenshot file holds the same pixels.
    const std::string png = dir / "editor.png";
    ASSERT_TRUE(win->writePng(png));
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(cairo_image_surface_get_width(s), w);
    EXPECT_EQ(cairo_image_surface_get_height(s), h);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    EXPECT_EQ(px[0] & 0xFFFFFFu, kEditorColour);
    EXPECT_EQ(px[static_cast<std::size_t>(w) * static_cast<std::size_t>(h) - 1] & 0xFFFFFFu, kEditorColour);
    cairo_surface_destroy(s);

    host->closeEditor();
    EXPECT_FALSE(host->editorOpen());
    win->pump();
    EXPECT_TRUE(win->children().empty());
  }

  // Released with its editor open, the effect takes the editor's window.
  ASSERT_TRUE(host->openEditor(win->id()));
  win->pump();
  EXPECT_EQ(win->children().size(), 1u);
  EXPECT_TRUE(closesItsWindow(*host, *win));
}

TEST(EditorHost, WithoutADisplayOpenFailsAndTheEffectStillCloses) {
  // A display nobody serves.
  TempDir dir;
  DisplayEnv env("unix:" + (dir / "none"));
  auto host = editFixture();
  ASSERT_NE(host, nullptr);
  std::string error;
  EXPECT_EQ(HostWindow::open(160, 90, "", error), nullptr);
  EXPECT_EQ(error, "no X display");
  EXPECT_FALSE(host->openEditor(0x200001));
  EXPECT_FALSE(host->editorOpen());
  host->idleEditor();
  host->closeEditor();
  host->close();
  EXPECT_EQ(host->effect(), nullptr);
}

// settled: pumps the editor until the host window shows the colour
// somewhere; the screenshot then.
std::vector<uint32_t> settled(VstHost& host, HostWindow& win, uint32_t colour) {
  std::vector<uint32_t> px;
  until([&] {
    host.idleEditor();
    win.pump();
    int32_t w = 0, h = 0;
    px = win.capture(w, h);
    for (uint32_t p : px)
      if (p == colour) return true;
    return false;
  });
  return px;
}

TEST(EditorHost, EngineEditorOpensOnItsSkinInTheHostWindow) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  ASSERT_TRUE(useFullSkin(d.dir.path(), "talvoncore.xml"));
  std::string error;
  auto host = VstHost::load(d.library, error);
  ASSERT_NE(host, nullptr) << error;
  host->open();
  ASSERT_TRUE(host->hasEditor());
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  // The fixture skin's background is 64 x 48 of one colour.
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 48);
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  const uint32_t bg = skinfix::rgb(40);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "open" : "reopen");
    ASSERT_TRUE(host->openEditor(win->id()));
    win->pump();
    const std::vector<unsigned long> kids = win->children();
    ASSERT_EQ(kids.size(), 1u);
    Geometry g;
    ASSERT_TRUE(win->geometry(kids[0], g));
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, w);
    EXPECT_EQ(g.height, h);
    const std::vector<uint32_t> px = settled(*host, *win, bg);
    ASSERT_EQ(px.size(), static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
    std::size_t background = 0;
    for (uint32_t p : px) background += p == bg ? 1 : 0;
    EXPECT_GT(background, 0u) << "the skin's background shows";
    EXPECT_LT(background, px.size()) << "and the controls over it";
    host->closeEditor();
    win->pump();
    EXPECT_TRUE(win->children().empty());
  }
  // Released with its editor open.
  ASSERT_TRUE(host->openEditor(win->id()));
  settled(*host, *win, bg);
  EXPECT_TRUE(closesItsWindow(*host, *win));
}

// drag: the left button pressed at (x, y) of `window`, moved in steps to
// (x, y2) and released, the editor idling between the steps.
void drag(VstHost& host, HostWindow& win, unsigned long window, int x, int y, int y2) {
  Display* dpy = win.display();
  int rx = 0, ry = 0;
  Window child;
  XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
  const auto step = [&] {
    XSync(dpy, False);
    for (int i = 0; i < 5; ++i) {
      host.idleEditor();
      win.pump();
    }
  };
  XTestFakeMotionEvent(dpy, -1, rx, ry, CurrentTime);
  step();
  XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
  step();
  for (int k = 1; k <= 5; ++k) {
    XTestFakeMotionEvent(dpy, -1, rx, ry + (y2 - y) * k / 5, CurrentTime);
    step();
  }
  XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
  step();
}

TEST(EditorHost, EngineEditorDragIsOneEditOfItsSlotAndReopeningLeavesNoWindow) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  ASSERT_TRUE(useFullSkin(d.dir.path(), "talvoncore.xml"));
  std::string error;
  auto host = VstHost::load(d.library, error);
  ASSERT_NE(host, nullptr) << error;
  host->open();
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  ASSERT_TRUE(host->openEditor(win->id()));
  settled(*host, *win, skinfix::rgb(40));
  const std::vector<unsigned long> kids = win->children();
  ASSERT_EQ(kids.size(), 1u);
  host->clearRecords();
  drag(*host, *win, kids[0], 48, 30, 4);
  // The drag is one edit of one host slot: its begin, then its end once the
  // message thread has handled the values before it. The engine's records
  // mark its parameters host-managed, so the values go back to it as
  // records and the host hears no automation of its own.
  std::vector<EditCall> calls;
  ASSERT_TRUE(until([&] {
    host->idleEditor();
    calls = host->editCalls();
    return !calls.empty() && calls.back().kind == 'E';
  }));
  std::string kinds;
  for (const EditCall& c : calls) {
    kinds += c.kind;
    EXPECT_EQ(c.index, calls[0].index);
  }
  EXPECT_EQ(kinds, "BE");
  EXPECT_EQ(host->editGestures(), 0);

  // Open and close over and over: every cycle leaves no window behind.
  for (int i = 0; i < 100; ++i) {
    host->closeEditor();
    ASSERT_TRUE(host->openEditor(win->id()));
    host->idleEditor();
  }
  host->closeEditor();
  win->pump();
  EXPECT_TRUE(win->children().empty());
  host->close();
}

TEST(EditorHost, EngineEditorWithoutADisplayFailsAndTheEffectCloses) {
  TempDir none;
  DisplayEnv env("unix:" + (none / "none"));
  EngineDir d(TV_TALVONCORE);
  ASSERT_TRUE(useFullSkin(d.dir.path(), "talvoncore.xml"));
  std::string error;
  auto host = VstHost::load(d.library, error);
  ASSERT_NE(host, nullptr) << error;
  host->open();
  ASSERT_TRUE(host->hasEditor());
  EXPECT_FALSE(host->openEditor(0x200001));
  host->idleEditor();
  host->closeEditor();
  host->close();
  EXPECT_EQ(host->effect(), nullptr);
}

}  // namespace
