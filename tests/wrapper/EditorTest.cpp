// The wrapper editor around the recording effect's X11 editor, under a
// virtual X server: sizes and window placement by the toolbar setting and
// the host's scale, the load-error text, and the engine editor following
// the host window's visibility up to the detach step.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/DisplayEnv.h"
#include "tests/support/Xvfb.h"
#include "tests/wrapper/WrapRig.h"
#include "tests/wrapper/XQuery.h"
#include "wrapper/ZUQ3AudioProcessor.h"
#include "wrapper/ZUQ3AudioProcessorEditor.h"

namespace {

// The tests check three views of one editor against each other: the JUCE components, the windows
// XQuery reads from the X server, and the calls the recording effect logged. Each test builds an
// EditorRig, lets its start-up timer run, and then changes scale, visibility or attachment. Timers
// and window events advance while pump or pumpUntil runs, so a condition is awaited before window
// state is read. Visibility calls are counted by exact text over the whole log, so the expected
// counts are running totals within a rig, not steps.
long visibleCalls(const std::string& which) {
  const std::vector<std::string> calls = recorder().callList();
  return std::count(calls.begin(), calls.end(), "vendor 11 " + which);
}

using Geometry = XQuery::Geometry;

// HostCounter: what reaches the host of the wrapper processor.
struct HostCounter : juce::AudioProcessorListener {
  int changes = 0;
  void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override { ++changes; }
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
};

// EditorRig: a bundle with the recording effect (or none) and `keys` in
// its configuration, the processor, and its editor in a desktop window as
// a host's view holds it, on its own X server.
struct EditorRig {
  // Members initialise in declaration order: env reads server.name(), so server has to come first.
  // Destruction runs in reverse, so the X connection and the environment go before the server
  // does.
  Xvfb server;
  DisplayEnv env{server.name()};
  std::unique_ptr<WrapBundle> bundle;
  std::unique_ptr<ZUQ3AudioProcessor> proc;
  juce::Component host;
  std::unique_ptr<ZUQ3AudioProcessorEditor> editor;
  std::unique_ptr<XQuery> x;

  // Returns false when no X server can be used, and callers then skip. Passing engine as false
  // leaves the effect out of the bundle, and an editorWidth of 0 gives an effect without an
  // editor. The width is set before the processor and editor are built.
  bool make(const std::string& keys, bool engine = true, int editorWidth = 985) {
    if (server.name().empty()) return false;
    x = std::make_unique<XQuery>(server.name());
    if (!x->open()) return false;
    bundle = std::make_unique<WrapBundle>();
    if (engine) bundle->recfx();
    recorder().editorWidth = editorWidth;
    bundle->config(keys);
    proc = std::make_unique<ZUQ3AudioProcessor>();
    editor.reset(static_cast<ZUQ3AudioProcessorEditor*>(proc->createEditor()));
    host.setSize(1000, 500);
    // The editor becomes a child of host and gets no desktop window of its own, so hiding host is
    // how a test hides the view around it.
    host.addAndMakeVisible(*editor);
    host.addToDesktop(0);
    host.setVisible(true);
    return true;
  }
  ~EditorRig() {
    // The editor must go before the processor it belongs to. Tests that have already reset the
    // editor are fine here, since resetting an empty pointer does nothing.
    editor.reset();
    host.removeFromDesktop();
    proc.reset();
  }

  // started: the start-up timer has run.
  bool started() {
    // This is also true at once if the timer was never started, so it shows only that no start-up
    // is pending.
    return pumpUntil([&] { return !editor->isTimerRunning(ZUQ3AudioProcessorEditor::kStartup); });
  }
  Geometry geometry(unsigned long window) const { return x->geometry(window); }
  unsigned long handle(juce::Component& c) const {
    // getPeer climbs to the nearest parent on the desktop. For the editor this yields the host's
    // native window, for the plug-in window its own; 0 means no peer.
    auto* peer = c.getPeer();
    return peer == nullptr ? 0 : reinterpret_cast<unsigned long>(peer->getNativeHandle());
  }
};

}  // namespace

TEST(WrapEditor, SizesAndPlacesByToolbarSetting) {
  struct Case {
    const char* name;
    std::string keys;
    int width, height;  // the editor's size after start-up
    int windowY;        // the plug-in window's top, -1: no window (direct child)
  };
  // The engine editor is 400 high. A shown toolbar adds 30, which gives 430 and puts the window's
  // top at 30; with the toolbar hidden the window stays but starts at 0.
  const Case cases[] = {
      {"toolbar shown", "<TOOLBAR>1</TOOLBAR>", 985, 430, 30},
      {"no toolbar, direct child", "<TOOLBAR>0</TOOLBAR>", 985, 400, -1},
      {"toolbar hidden, window kept", "<TOOLBAR>-1</TOOLBAR>", 985, 400, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    if (!rig.make(c.keys)) GTEST_SKIP() << "no X server";
    ZUQ3AudioProcessorEditor& ed = *rig.editor;
    ASSERT_NE(ed.engineEditor(), nullptr);
    // The size is checked both before and after start-up, because it must already be final when
    // the editor has just been created.
    EXPECT_EQ(ed.getWidth(), c.width);
    EXPECT_EQ(ed.getHeight(), c.height);
    ASSERT_TRUE(rig.started());
    EXPECT_EQ(ed.getWidth(), c.width);
    EXPECT_EQ(ed.getHeight(), c.height);
    const unsigned long editorWindow = rig.handle(ed);
    ASSERT_NE(editorWindow, 0u);
    // A negative windowY selects the direct case, where the engine editor is a child of the editor
    // itself and neither the plug-in window nor the follow timer is in use.
    if (c.windowY < 0) {
      EXPECT_EQ(ed.windowMode(), ZUQ3AudioProcessorEditor::kDirect);
      EXPECT_EQ(ed.engineEditor()->getParentComponent(), &ed);
      EXPECT_EQ(ed.engineEditor()->getBounds(), juce::Rectangle<int>(0, 0, 985, 400));
      EXPECT_FALSE(ed.pluginWindow()->isOnDesktop());
      EXPECT_FALSE(ed.isTimerRunning(ZUQ3AudioProcessorEditor::kFollow));
      // The engine's window opens straight in the host's.
      ASSERT_TRUE(pumpUntil([&] { return recorder().editorWindow != 0; }));
      EXPECT_EQ(recorder().editorParent, editorWindow);
      EXPECT_EQ(visibleCalls("1"), 0);
      continue;
    }
    EXPECT_EQ(ed.windowMode(), ZUQ3AudioProcessorEditor::kWindowed);
    EXPECT_TRUE(ed.isTimerRunning(ZUQ3AudioProcessorEditor::kFollow));
    ZuqPluginWindow& w = *ed.pluginWindow();
    ASSERT_TRUE(w.isOnDesktop());
    EXPECT_EQ(ed.engineEditor()->getParentComponent(), &w);
    EXPECT_EQ(visibleCalls("1"), 1);
    // The plug-in window nests in the editor's window below the toolbar, and
    // the engine's own window in it.
    const unsigned long pluginWindow = rig.handle(w);
    // The X server applies nesting and moves asynchronously, so both the position and the engine's
    // window are awaited before the exact geometry is compared.
    ASSERT_TRUE(pumpUntil([&] { return rig.geometry(pluginWindow).y == c.windowY && recorder().editorWindow != 0; }));
    EXPECT_EQ(rig.geometry(pluginWindow), (Geometry{0, c.windowY, 985, 400, editorWindow}));
    EXPECT_EQ(recorder().editorParent, pluginWindow);
    EXPECT_EQ(rig.geometry(recorder().editorWindow).parent, pluginWindow);
    EXPECT_EQ(ed.toolbar()->isVisible(), c.windowY > 0);
  }
}

TEST(WrapEditor, HostScaleDividesTheSize) {
  EditorRig rig;
  if (!rig.make("<TOOLBAR>1</TOOLBAR>")) GTEST_SKIP() << "no X server";
  ASSERT_TRUE(rig.started());
  ZUQ3AudioProcessorEditor& ed = *rig.editor;
  struct Case {
    float scale;
    int width, height;
    // The factor the editor must report afterwards; for a rejected scale this is the last accepted
    // one.
    float kept;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  // Scales that are not finite or not above 0 change nothing.
  const Case cases[] = {{2.0f, 492, 215, 2.0f}, {0.0f, 492, 215, 2.0f}, {nan, 492, 215, 2.0f},
                        {-1.0f, 492, 215, 2.0f}, {inf, 492, 215, 2.0f}, {1.0f, 985, 430, 1.0f},
                        {0.5f, 1970, 860, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    ed.setScaleFactor(c.scale);
    EXPECT_EQ(ed.getWidth(), c.width);
    EXPECT_EQ(ed.getHeight(), c.height);
    EXPECT_EQ(ed.scaleFactor(), c.kept);
  }
}

TEST(WrapEditor, WithoutEngineOrEngineEditor) {
  {
    SCOPED_TRACE("no engine");
    EditorRig rig;
    if (!rig.make("", false)) GTEST_SKIP() << "no X server";
    ZUQ3AudioProcessorEditor& ed = *rig.editor;
    ASSERT_FALSE(rig.proc->loadError().isEmpty());
    EXPECT_EQ(ed.getWidth(), 500);
    EXPECT_EQ(ed.getHeight(), 100);
    EXPECT_EQ(ed.errorLabel().getText(), rig.proc->loadError());
    EXPECT_TRUE(ed.errorLabel().isVisible());
    EXPECT_EQ(ed.errorLabel().getParentComponent(), &ed);
    EXPECT_EQ(ed.toolbar(), nullptr);
    EXPECT_EQ(ed.pluginWindow(), nullptr);
    EXPECT_FALSE(ed.isTimerRunning(ZUQ3AudioProcessorEditor::kStartup));
    // With a load error the scale leaves the 500 width alone, and detaching has to cope with there
    // being no toolbar, window or engine editor.
    ed.setScaleFactor(2.0f);
    EXPECT_EQ(ed.getWidth(), 500);
    ed.dtach();
  }
  {
    SCOPED_TRACE("engine without editor");
    EditorRig rig;
    // Here the engine loads but offers no editor, so no error text is shown and no start-up timer
    // runs.
    if (!rig.make("", true, 0)) GTEST_SKIP() << "no X server";
    ZUQ3AudioProcessorEditor& ed = *rig.editor;
    EXPECT_EQ(ed.engineEditor(), nullptr);
    EXPECT_EQ(ed.toolbar(), nullptr);
    EXPECT_EQ(ed.pluginWindow(), nullptr);
    EXPECT_FALSE(ed.errorLabel().isVisible());
    EXPECT_FALSE(ed.isTimerRunning(ZUQ3AudioProcessorEditor::kStartup));
  }
}

TEST(WrapEditor, FollowsTheHostWindowUntilDetached) {
  EditorRig rig;
  if (!rig.make("<TOOLBAR>1</TOOLBAR>")) GTEST_SKIP() << "no X server";
  ZUQ3AudioProcessorEditor& ed = *rig.editor;
  HostCounter counter;
  rig.proc->addListener(&counter);
  RecControl& rec = recorder();
  ASSERT_TRUE(rig.started());
  ASSERT_TRUE(pumpUntil([&] { return rec.editorWindow != 0; }));
  EXPECT_EQ(visibleCalls("1"), 1);
  EXPECT_EQ(visibleCalls("0"), 0);

  // reaches: whether an engine-side parameter change comes through to the
  // host (awaited when expected; otherwise given 100 ms to show up).
  auto reaches = [&](float value, bool expected) {
    // Only a rise over this count matters, so earlier changes do not disturb the result.
    // Successive calls pass different values, so a repeated value cannot be why nothing arrives.
    const int before = counter.changes;
    rec.automate(rec.effect, 0, value);
    if (expected)
      pumpUntil([&] { return counter.changes > before; });
    else
      pump(100);
    return counter.changes > before;
  };
  EXPECT_TRUE(reaches(0.25f, true));

  // One show call precedes the loop. Round 0 brings the totals to 1 hide and 2 shows, round 1 to 2
  // and 3; the checks after detaching rely on these.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rig.host.setVisible(false);
    ASSERT_TRUE(pumpUntil([&] { return visibleCalls("0") == round + 1; }));
    EXPECT_FALSE(ed.pluginWindow()->isOnDesktop());
    EXPECT_EQ(ed.pluginWindow()->getNumChildComponents(), 0);
    // A zero handle shows that hiding closes the engine's window rather than just unmapping it, so
    // showing the host again must open a new one.
    EXPECT_EQ(rec.editorWindow, 0u);
    EXPECT_FALSE(reaches(0.5f, false));
    rig.host.setVisible(true);
    ASSERT_TRUE(pumpUntil([&] { return visibleCalls("1") == round + 2 && rec.editorWindow != 0; }));
    ASSERT_TRUE(ed.pluginWindow()->isOnDesktop());
    EXPECT_EQ(ed.engineEditor()->getParentComponent(), ed.pluginWindow());
    EXPECT_EQ(rig.geometry(rig.handle(*ed.pluginWindow())), (Geometry{0, 30, 985, 400, rig.handle(ed)}));
    EXPECT_EQ(ed.getHeight(), 430);
    EXPECT_TRUE(reaches(0.75f, true));
  }

  // Detached: the engine editor closed and deleted once; a second detach
  // and the timers find nothing to do.
  const int closes = rec.editCloses;
  ed.dtach();
  EXPECT_EQ(rec.editCloses, closes + 1);
  EXPECT_EQ(ed.engineEditor(), nullptr);
  EXPECT_EQ(rig.proc->engine()->getActiveEditor(), nullptr);
  EXPECT_FALSE(ed.pluginWindow()->isOnDesktop());
  EXPECT_FALSE(reaches(0.1f, false));
  ed.dtach();
  // Toggling the host would add show and hide calls if the editor still followed it. The totals
  // stay at 2 and 3, and the opens at 3: the first plus one per round.
  rig.host.setVisible(false);
  pump(50);
  rig.host.setVisible(true);
  pump(50);
  EXPECT_EQ(visibleCalls("0"), 2);
  EXPECT_EQ(visibleCalls("1"), 3);
  EXPECT_EQ(rec.editCloses, closes + 1);
  EXPECT_EQ(rec.editOpens, 3);

  // Destroying the editor still sends one last hide call, taking the total from 2 to 3, but must
  // not close the engine editor a second time.
  rig.editor.reset();
  EXPECT_EQ(rec.editCloses, closes + 1);
  EXPECT_EQ(visibleCalls("0"), 3);
  const std::vector<std::string> calls = rec.callList();
  EXPECT_EQ(calls.back(), "vendor 11 0");
  // counter is declared after rig and so destroyed before the processor, which must not be left
  // with a pointer to it.
  rig.proc->removeListener(&counter);
}

TEST(WrapEditor, DetachedBeforeStartUpShowsNothing) {
  EditorRig rig;
  if (!rig.make("<TOOLBAR>1</TOOLBAR>")) GTEST_SKIP() << "no X server";
  ZUQ3AudioProcessorEditor& ed = *rig.editor;
  // Detaching comes before the test waits for the start-up timer, so the engine editor is gone
  // before it was ever opened.
  ed.dtach();
  EXPECT_EQ(ed.engineEditor(), nullptr);
  pump(150);  // past the start-up timer's time
  EXPECT_EQ(recorder().editOpens, 0);
  EXPECT_EQ(visibleCalls("1"), 0);
  EXPECT_FALSE(ed.pluginWindow()->isOnDesktop());
  rig.editor.reset();
  // The destructor's hide call is sent even though no show call came before it.
  EXPECT_EQ(visibleCalls("0"), 1);
  EXPECT_EQ(visibleCalls("1"), 0);
  EXPECT_EQ(recorder().editCloses, 0);
}
