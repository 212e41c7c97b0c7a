// The engine's editor in the test host under a virtual X server, with audio
// running: as the controller publishes its refresh blocks, the editor's
// meters follow the signal, so the meter's area of the host window changes
// between loud and quiet passages again and again (not only once, from the
// state the editor opens with to the first reading), and the demo effect's
// meters follow the output although its configuration switches their
// followers off. Skipped where no virtual X server can be started.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/fixtures/SkinFixtures.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tests/tools/PlayingHost.h"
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

// The demo effect as installed: its skin and its configuration, whose
// heuristic optimisation switches the meters' followers off for every demo
// program (none reads the signals as a modulation source). While the editor
// shows them the meters run all the same: after silence they are dark,
// loud blocks light them, and silence lets them fall back to the picture
// before.
TEST(EditorMeters, TheDemoEditorsMetersFollowTheOutput) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  std::string error;
  auto host = playingHost(d.library);
  ASSERT_NE(host, nullptr);
  int32_t w = 0, h = 0;
  ASSERT_TRUE(host->editorRect(w, h));
  ASSERT_EQ(w, demoskin::kWidth);
  auto win = HostWindow::open(w, h, x.name(), error);
  ASSERT_NE(win, nullptr) << error;
  ASSERT_TRUE(host->openEditor(win->id()));

  std::vector<float> l(256), r(256), ol(256), orr(256);
  float* in[2] = {l.data(), r.data()};
  float* out[2] = {ol.data(), orr.data()};
  double phase = 0.0;
  std::vector<uint32_t> meters;
  // play: blocks of a sine at `gain` until `done` holds for the meters'
  // pixels, for at most 20 s.
  auto play = [&](float gain, const std::function<bool()>& done) {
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
      if (!px.empty()) {
        meters = AreaOf(px, cw, demoskin::kMeterArea);
        if (done()) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  };
  // Silence until the meters stay the same for a second: the picture before.
  std::vector<uint32_t> last;
  int same = 0;
  ASSERT_TRUE(play(0.0f, [&] {
    same = meters == last ? same + 1 : 0;
    last = meters;
    return same >= 25;
  }));
  const std::vector<uint32_t> quiet = meters;
  EXPECT_TRUE(play(1.5f, [&] { return meters != quiet; })) << "the meters stand still";
  EXPECT_TRUE(play(0.0f, [&] { return meters == quiet; })) << "the meters do not fall back";
  host->closeEditor();
  host->suspend();
  host->close();
}

}  // namespace
