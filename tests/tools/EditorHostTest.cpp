// The test host's editor calls on an effect with an editor (fixture/
// EditFixture.cpp), under a virtual X server started for the test: the
// editor opens as a child of the host's window at the size it reports, the
// screenshot shows what it draws, close and reopen work, and releasing the
// effect with its editor open takes the editor's window with it. Without a
// display, opening fails and the effect still closes. The engine's effect
// from the demo library, on the library's own skin and on the minimal
// fixture skin, shows in the host's screenshot exactly what the same skin's
// editor renders headless. Skipped where no virtual X server can be
// started. The screenshot command saves the fixture effect's editor and
// fails with a reason where it cannot.
#include <gtest/gtest.h>
#include <cairo.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/HeadlessRender.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/CairoStatic.h"
#include "tests/tools/HostRun.h"
#include "tests/tools/PlayingHost.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/demo/DemoSkin.h"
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

// opened: the effect library at `path`, loaded and opened; null (with a
// failure) when it does not load.
std::unique_ptr<VstHost> opened(const std::string& path) {
  std::string error;
  auto host = VstHost::load(path, error);
  EXPECT_NE(host, nullptr) << error;
  if (host != nullptr) host->open();
  return host;
}

std::unique_ptr<VstHost> editFixture() { return opened(TV_EDITFIXTURE); }

// onlyChild: the host window holds one child window, the editor's, at its
// top left corner and of w x h.
void onlyChild(HostWindow& win, int32_t w, int32_t h) {
  const std::vector<unsigned long> kids = win.children();
  ASSERT_EQ(kids.size(), 1u);
  Geometry g;
  ASSERT_TRUE(win.geometry(kids[0], g));
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, w);
  EXPECT_EQ(g.height, h);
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
    ASSERT_NO_FATAL_FAILURE(onlyChild(*win, w, h));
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
  auto host = opened(d.library);
  ASSERT_NE(host, nullptr);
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
    ASSERT_NO_FATAL_FAILURE(onlyChild(*win, w, h));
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
  auto host = opened(d.library);
  ASSERT_NE(host, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  std::string error;
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  ASSERT_TRUE(host->openEditor(win->id()));
  settled(*host, *win, skinfix::rgb(40));
  const std::vector<unsigned long> kids = win->children();
  ASSERT_EQ(kids.size(), 1u);
  host->clearRecords();
  drag(*host, *win, kids[0], 48, 30, 4);
  // The drag is one edit of one host slot: its begin, then its end once the
  // message thread has handled the values before it. This effect has not
  // booted (no program chosen, no audio), so its records still mark every
  // slot host-managed and the values go back to it as records: the host
  // hears no automation of its own here. With the engine running, the
  // demo-knob test below shows the values reaching the host.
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
  auto host = opened(d.library);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->hasEditor());
  EXPECT_FALSE(host->openEditor(0x200001));
  host->idleEditor();
  host->closeEditor();
  host->close();
  EXPECT_EQ(host->effect(), nullptr);
}

// crop: the top left w x h pixels of a picture `from` pixels wide.
std::vector<uint32_t> crop(const std::vector<uint32_t>& px, int32_t from, int32_t w, int32_t h) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * static_cast<std::size_t>(from) + static_cast<std::size_t>(x);
      if (i < px.size()) out.push_back(px[i]);
    }
  return out;
}

TEST(EditorHost, DemoEffectScreenshotEqualsTheHeadlessRenderOfItsSkin) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  // The minimal fixture skin has no background: the editor's size is 0 x 0,
  // its window the smallest X allows (1 x 1) and there are no pixels to
  // compare; the window still opens as a child and closes. The demo skin's
  // views between its live rows show the engine's state once the engine has
  // booted, which it does by itself while the editor is open, so there the
  // picture is the editor's (most pixels as rendered) and elsewhere it is
  // the render's, pixel for pixel.
  struct Case {
    const char* name;
    bool minimal;  // the minimal fixture skin in place of the library's own
    int32_t width, height;
    int32_t liveTop, liveBottom;  // rows that may show the engine's state
  };
  const Case cases[] = {
      {"the demo library's skin", false, demoskin::kWidth, demoskin::kHeight, demoskin::kLiveTop, demoskin::kLiveBottom},
      {"the minimal fixture skin", true, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EngineDir d(TV_TALVONCORE);
    const std::string skin = d.dir / (std::string("data/Skins/") + DemoLibrary::kSkin);
    if (c.minimal) {
      TempDir fx;
      ASSERT_TRUE(skinfix::write(fx.path()));
      std::filesystem::remove_all(skin);
      std::filesystem::create_directories(skin);
      std::filesystem::copy(fx / "minimal", skin, std::filesystem::copy_options::recursive);
    }
    int32_t hw = -1, hh = -1;
    std::vector<uint32_t> want;
    ASSERT_TRUE(headlessRender(skin, want, hw, hh)) << "the headless editor opens";
    EXPECT_EQ(hw, c.width);
    EXPECT_EQ(hh, c.height);

    std::string error;
    auto host = opened(d.library);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host->hasEditor());
    int32_t w = 0, h = 0;
    ASSERT_TRUE(host->editorRect(w, h));
    EXPECT_EQ(w, hw);
    EXPECT_EQ(h, hh);
    const int32_t ww = std::max(w, 1), wh = std::max(h, 1);
    auto win = HostWindow::open(ww, wh, x.name(), error);
    ASSERT_NE(win, nullptr) << error;
    ASSERT_TRUE(host->openEditor(win->id()));
    win->pump();
    ASSERT_NO_FATAL_FAILURE(onlyChild(*win, ww, wh));
    // still: the rows outside the live ones.
    auto still = [&](const std::vector<uint32_t>& px) {
      std::vector<uint32_t> out;
      for (int32_t y = 0; y < hh; ++y)
        if (y < c.liveTop || y >= c.liveBottom)
          out.insert(out.end(), px.begin() + static_cast<std::ptrdiff_t>(y) * hw,
                     px.begin() + static_cast<std::ptrdiff_t>(y + 1) * hw);
      return out;
    };
    std::vector<uint32_t> got;
    const bool same = until([&] {
      host->idleEditor();
      win->pump();
      int32_t cw = 0, ch = 0;
      const std::vector<uint32_t> shot = win->capture(cw, ch);
      if (shot.empty()) return false;
      got = crop(shot, cw, hw, hh);
      return got.size() == want.size() && differing(still(got), still(want)) == 0 &&
             differing(got, want) * 4 < want.size() + 4;
    });
    EXPECT_TRUE(same) << differing(still(got), still(want)) << " still pixels and " << differing(got, want)
                      << " in all differ from the headless render";
    host->closeEditor();
    host->close();
  }
}

// region: the square of `side` pixels at (x, y) of a picture `width` wide.
std::vector<uint32_t> region(const std::vector<uint32_t>& px, int32_t width, int x, int y, int side) {
  std::vector<uint32_t> r;
  for (int j = y; j < y + side; ++j)
    for (int i = x; i < x + side; ++i) {
      const std::size_t k = static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + static_cast<std::size_t>(i);
      r.push_back(k < px.size() ? px[k] & 0xFFFFFFu : 0u);
    }
  return r;
}

// A knob of the demo library's own skin dragged upwards in the host, with
// the engine running its Dynamics program: the knob first shows the
// engine's value, the drag is one edit of the knob's host slot whose values
// reach the host as automation from the editor's message thread between
// begin and end, starting above the engine's value, and the host's
// parameter then holds the value the knob last sent.
TEST(EditorHost, DemoKnobDragReachesTheHostsParameter) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  struct Case {
    const char* name;
    int32_t slot;
    int left;  // the knob's left edge
  };
  constexpr int kTop = 70, kSide = 56;
  const Case cases[] = {{"threshold", 0, 478}, {"input gain", 8, 404}, {"output gain", 9, 552}};
  EngineDir d(TV_TALVONCORE);
  // The skin as the editor opens it, before any value of the engine.
  std::vector<uint32_t> opening;
  int32_t ow = 0, oh = 0;
  ASSERT_TRUE(headlessRender(d.dir / (std::string("data/Skins/") + DemoLibrary::kSkin), opening, ow, oh));

  auto host = playingHost(d.library);
  ASSERT_NE(host, nullptr);
  host->setProgram(host->findProgram("Dynamics"));
  hostrun::settle(*host);
  ASSERT_GT(host->program(), 0);
  hostrun::run(*host, hostrun::Entry::Float, hostrun::noise(4800, 7, 0.5), {256});
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  ASSERT_EQ(w, ow);
  std::string error;
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  ASSERT_TRUE(host->openEditor(win->id()));
  const std::vector<unsigned long> kids = win->children();
  ASSERT_EQ(kids.size(), 1u);
  // The refresh turns every knob from its opening picture to the engine's
  // value (none of the three is at 0).
  const bool shown = until([&] {
    host->idleEditor();
    win->pump();
    int32_t cw = 0, ch = 0;
    const std::vector<uint32_t> shot = win->capture(cw, ch);
    if (cw != w) return false;
    for (const Case& c : cases)
      if (region(shot, cw, c.left, kTop, kSide) == region(opening, ow, c.left, kTop, kSide)) return false;
    return true;
  });
  EXPECT_TRUE(shown) << "the knobs never showed the engine's values";

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float before = host->param(c.slot);
    host->clearRecords();
    drag(*host, *win, kids[0], c.left + kSide / 2, kTop + kSide / 2, kTop + 10);
    std::vector<EditCall> calls;
    ASSERT_TRUE(until([&] {
      host->idleEditor();
      win->pump();
      calls = host->editCalls();
      return !calls.empty() && calls.back().kind == 'E';
    }));
    std::string kinds;
    for (const EditCall& e : calls) {
      kinds += e.kind;
      EXPECT_EQ(e.index, c.slot);
      if (e.kind == 'A') {
        EXPECT_NE(e.thread, std::this_thread::get_id()) << "automation from the UI thread";
      }
    }
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), 'B');
    EXPECT_EQ(kinds.substr(1, kinds.size() - 2), std::string(kinds.size() - 2, 'A')) << kinds;
    // The message thread coalesces moves it has not handled yet, so a busy
    // machine may send the whole drag as one value.
    const float first = calls[1].value, last = calls[calls.size() - 2].value;
    EXPECT_GT(first, before) << "the drag starts from the engine's value";
    EXPECT_GE(last, first);
    EXPECT_FLOAT_EQ(host->param(c.slot), last);
  }
  host->closeEditor();
  host->close();
}

// shot: runs the screenshot command with `args`; its exit status, -1 when it
// did not end normally.
int shot(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string cmd = TV_EDITOR_SHOT;
  argv.push_back(cmd.data());
  std::vector<std::string> copy = args;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execv(cmd.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

TEST(EditorHost, ScreenshotCommandSavesTheEditorsPictureOrSaysWhyNot) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  TempDir dir;
  const std::string png = dir / "editor.png";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string display;  // empty: the virtual server's
    int status;
  };
  const Case cases[] = {
      {"the fixture effect's editor", {"--library", TV_EDITFIXTURE, "--out", png}, "", 0},
      {"no output named", {"--library", TV_EDITFIXTURE}, "", 2},
      {"an unknown option", {"--library", TV_EDITFIXTURE, "--out", png, "--zoom", "2"}, "", 2},
      {"a missing library", {"--library", dir / "none.so", "--out", png}, "", 1},
      {"an effect without editor", {"--library", TV_VSTFIXTURE, "--out", png}, "", 1},
      {"no display", {"--library", TV_EDITFIXTURE, "--out", png}, "unix:" + (dir / "none"), 1},
      {"an output that cannot be written", {"--library", TV_EDITFIXTURE, "--out", dir / "no/such/editor.png"}, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(png);
    DisplayEnv env(c.display.empty() ? x.name() : c.display);
    EXPECT_EQ(shot(c.args), c.status);
    EXPECT_EQ(std::filesystem::exists(png), c.status == 0);
    if (c.status != 0) continue;
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 90);
    const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(s));
    std::size_t other = 0;
    for (int i = 0; i < w * h; ++i) other += (px[i] & 0xFFFFFFu) != kEditorColour ? 1 : 0;
    EXPECT_EQ(other, 0u) << "the saved picture is the editor's";
    cairo_surface_destroy(s);
  }
}

}  // namespace
