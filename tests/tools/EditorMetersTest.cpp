// The engine's editor in the test host under a virtual X server, with audio
// running: as the controller publishes its refresh blocks, the editor's
// meters follow the signal, so the meter's area of the host window changes
// between loud and quiet passages again and again (not only once, from the
// state the editor opens with to the first reading), and the demo effect's
// meters follow the output although its configuration switches their
// followers off, and its overload lamp lights on a clip and holds it.
// Skipped where no virtual X server can be started.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/editor/HeadlessRender.h"
#include "tests/fixtures/SkinFixtures.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tests/tools/PlayingHost.h"
#include "tools/demo/DemoLibrary.h"
#include "tools/demo/DemoSkin.h"
#include "tools/vsthost/HostWindow.h"
#include "tools/vsthost/VstHost.h"

namespace {

using vsthost::HostWindow;
using vsthost::VstHost;

// AreaOf: the pixels of `a` in a capture `w` pixels wide.
std::vector<uint32_t> AreaOf(const std::vector<uint32_t>& px, int32_t w, demoskin::Area a) {
  std::vector<uint32_t> out;
  for (int32_t y = a.y; y < a.y + a.h; ++y)
    for (int32_t x = a.x; x < a.x + a.w; ++x) {
      const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
      out.push_back(at < px.size() ? px[at] : 0u);
    }
  return out;
}

// MeterArea: the pixels of the full fixture skin's second meter (three
// 6 x 6 LEDs from (3, 0)) in a capture `w` pixels wide.
std::vector<uint32_t> MeterArea(const std::vector<uint32_t>& px, int32_t w) { return AreaOf(px, w, {3, 0, 12, 6}); }

TEST(EditorMeters, WithAudioRunningTheMetersMove) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  ASSERT_TRUE(useFullSkin(d.dir.path(), "talvoncore.xml"));
  {
    // The heuristic optimisation switches the meters' followers off for a
    // program that reads none of them; without it they run. The value is
    // written "0.0": the configuration takes the text "0" for a missing key,
    // which would keep the default (on).
    const std::string path = d.dir.path() + "/talvoncore.xml";
    std::string cfg = TempDir::read(path);
    const std::size_t end = cfg.find("</MASTER>");
    ASSERT_NE(end, std::string::npos);
    cfg.insert(end, "<HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>");
    std::ofstream(path, std::ios::binary) << cfg;
  }
  std::string error;
  auto host = playingHost(d.library);
  ASSERT_NE(host, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  ASSERT_TRUE(host->openEditor(win->id()));

  // Drawn once: the skin's background shows.
  const uint32_t bg = skinfix::rgb(40);
  ASSERT_TRUE(until([&] {
    host->idleEditor();
    win->pump();
    int32_t cw = 0, ch = 0;
    for (uint32_t p : win->capture(cw, ch))
      if (p == bg) return true;
    return false;
  }));

  std::vector<float> l(256), r(256), ol(256), orr(256);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  std::vector<uint32_t> last;
  int changes = 0;
  double phase = 0.0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (int pass = 0; changes < 3 && std::chrono::steady_clock::now() < end; ++pass) {
    // Alternately a loud sine and silence, a fifth of a second each.
    const float gain = (pass / 10) % 2 == 0 ? 0.9f : 0.0f;
    for (int b = 0; b < 4; ++b) {
      for (int i = 0; i < 256; ++i) {
        l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = gain * static_cast<float>(std::sin(phase));
        phase += 2.0 * M_PI * 440.0 / 48000.0;
      }
      host->process(in, out, 256);
    }
    host->idleEditor();
    win->pump();
    int32_t cw = 0, ch = 0;
    const std::vector<uint32_t> px = win->capture(cw, ch);
    if (px.empty()) continue;
    std::vector<uint32_t> area = MeterArea(px, cw);
    if (!last.empty() && area != last) ++changes;
    last = std::move(area);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(changes, 3) << "the meter does not follow the signal";
  host->closeEditor();
  host->suspend();
  host->close();
}

// DemoPlay: the demo effect as installed in the test host, its editor open
// in a host window; `play` runs blocks of a 440 Hz sine at a gain, with
// the editor idled and captured after every four, until `done` holds for
// the capture (at most 20 s). `ok` is false (with a failure) when the
// editor did not open.
struct DemoPlay {
  explicit DemoPlay(const std::string& display) : d(TV_TALVONCORE) {
    std::string error;
    host = playingHost(d.library);
    if (host == nullptr) return;
    int32_t w = 0, h = 0;
    EXPECT_TRUE(host->editorRect(w, h));
    EXPECT_EQ(w, demoskin::kWidth);
    win = HostWindow::open(w, h, display, error);
    EXPECT_NE(win, nullptr) << error;
    ok = win != nullptr && host->openEditor(win->id());
  }
  ~DemoPlay() {
    if (host == nullptr) return;
    if (ok) host->closeEditor();
    host->suspend();
    host->close();
  }
  bool play(float gain, const std::function<bool(const std::vector<uint32_t>&, int32_t)>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      for (int b = 0; b < 4; ++b) {
        for (int i = 0; i < 256; ++i) {
          l[static_cast<std::size_t>(i)] = r[static_cast<std::size_t>(i)] = gain * static_cast<float>(std::sin(phase));
          phase += 2.0 * M_PI * 440.0 / 48000.0;
        }
        host->process(in, out, 256);
      }
      host->idleEditor();
      win->pump();
      int32_t cw = 0, ch = 0;
      const std::vector<uint32_t> px = win->capture(cw, ch);
      if (!px.empty() && done(px, cw)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // settle: silence until `area` stays the same for 25 captures in a row;
  // its picture then.
  bool settle(demoskin::Area area, std::vector<uint32_t>& picture) {
    std::vector<uint32_t> last;
    int same = 0;
    return play(0.0f, [&](const std::vector<uint32_t>& px, int32_t cw) {
      picture = AreaOf(px, cw, area);
      same = picture == last ? same + 1 : 0;
      last = picture;
      return same >= 25;
    });
  }

  EngineDir d;
  std::unique_ptr<VstHost> host;
  std::unique_ptr<HostWindow> win;
  bool ok = false;
  std::vector<float> l = std::vector<float>(256), r = std::vector<float>(256), ol = std::vector<float>(256),
                     orr = std::vector<float>(256);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  double phase = 0.0;
};

// The demo effect as installed: its skin and its configuration, whose
// heuristic optimisation switches the meters' followers off for every demo
// program (none reads the signals as a modulation source). While the editor
// shows them the meters run all the same: after silence they are dark, as
// the editor draws them at open (the headless render of the same skin),
// loud blocks light them, and silence lets them fall back to the picture
// before.
TEST(EditorMeters, TheDemoEditorsMetersFollowTheOutput) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  DemoPlay fx(x.name());
  ASSERT_TRUE(fx.ok);
  std::vector<uint32_t> opening;
  int32_t ow = 0, oh = 0;
  ASSERT_TRUE(headlessRender(fx.d.dir / (std::string("data/Skins/") + DemoLibrary::kSkin), opening, ow, oh));
  std::vector<uint32_t> quiet;
  ASSERT_TRUE(fx.settle(demoskin::kMeterArea, quiet));
  EXPECT_EQ(quiet, AreaOf(opening, ow, demoskin::kMeterArea)) << "silence lights the meters";
  auto meters = [](const std::vector<uint32_t>& px, int32_t cw) { return AreaOf(px, cw, demoskin::kMeterArea); };
  EXPECT_TRUE(fx.play(1.5f, [&](const std::vector<uint32_t>& px, int32_t cw) { return meters(px, cw) != quiet; }))
      << "the meters stand still";
  EXPECT_TRUE(fx.play(0.0f, [&](const std::vector<uint32_t>& px, int32_t cw) { return meters(px, cw) == quiet; }))
      << "the meters do not fall back";
}

// The demo editor's overload lamp: after silence it rests as the editor
// draws it at open (the headless render of the same skin); a sine at 8.0
// clips the demo program's output on every block and lights it; silence
// does not clear a clip (the lamp holds it), a change of a parameter's
// value does, and the lamp goes back to rest.
TEST(EditorMeters, TheDemoEditorsOverloadLampLightsOnAClipAndHoldsIt) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  DemoPlay fx(x.name());
  ASSERT_TRUE(fx.ok);
  std::vector<uint32_t> opening;
  int32_t ow = 0, oh = 0;
  ASSERT_TRUE(headlessRender(fx.d.dir / (std::string("data/Skins/") + DemoLibrary::kSkin), opening, ow, oh));
  const std::vector<uint32_t> rest = AreaOf(opening, ow, demoskin::kOverLamp);
  std::vector<uint32_t> lamp;
  ASSERT_TRUE(fx.settle(demoskin::kOverLamp, lamp));
  EXPECT_EQ(lamp, rest) << "the lamp is lit before any clip";
  auto lit = [&](const std::vector<uint32_t>& px, int32_t cw) { return AreaOf(px, cw, demoskin::kOverLamp) != rest; };
  EXPECT_TRUE(fx.play(8.0f, lit)) << "a clipping output leaves the lamp dark";
  std::vector<uint32_t> held;
  ASSERT_TRUE(fx.settle(demoskin::kOverLamp, held));
  EXPECT_NE(held, rest) << "silence cleared the clip";
  // Gain out moved: a changed value clears the clip.
  const float gain = fx.host->param(9);
  fx.host->setParam(9, gain > 0.25f ? gain - 0.25f : gain + 0.25f);
  EXPECT_TRUE(fx.play(0.0f, [&](const std::vector<uint32_t>& px, int32_t cw) { return !lit(px, cw); }))
      << "the lamp stays lit after the clip was cleared";
}

}  // namespace
