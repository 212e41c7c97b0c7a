// The engine's effect library in a third-party VST 2 host (JUCE's plug-in
// host): it scans and loads the library beside a generated demo library,
// processes audio, lists the effect's parameters, takes back a saved state
// and shows the effect's editor in a window of JUCE's on a virtual X
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <fstream>
#include <functional>
#include <memory>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/plugin/VstAbi.h"
#include "tests/editor/HeadlessRender.h"
#include "tests/juce/DeskPeek.h"
#include "tests/juce/JuceConfig.h"
#include "tests/juce/PumpUntil.h"
#include "tests/support/CairoStatic.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tools/demo/DemoLibrary.h"
#include "tests/support/Signals.h"
#include "tests/support/TreePath.h"
#include "tests/support/Xvfb.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
// kSettleBlocks: a third of a second, past the fade-in after a program is
// selected.
constexpr int kSettleBlocks = 64;

// The host side: the message manager the plug-in host needs, and the VST 2
// format that scans and opens effect libraries.
struct Host {
  juce::ScopedJuceInitialiser_GUI messages;
  juce::VSTPluginFormat format;

  juce::OwnedArray<juce::PluginDescription> scan(const std::string& path) {
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, juce::String(path));
    return found;
  }

  // open: an instance created at `created` and played at `rate`.
  std::unique_ptr<juce::AudioPluginInstance> open(const juce::PluginDescription& d, std::string& error,
                                                  double rate = kRate, double created = kRate) {
    juce::String why;
    auto p = format.createInstanceFromDescription(d, created, kBlock, why);
    error = why.toStdString();
    if (p != nullptr) {
      p->setPlayConfigDetails(2, 2, rate, kBlock);
      p->prepareToPlay(rate, kBlock);
    }
    return p;
  }
};

// effectOf: the VST 2 record behind a plug-in instance the host opened (null
// for another format).
const AEffect* effectOf(juce::AudioPluginInstance& p) {
  struct Visitor : juce::ExtensionsVisitor {
    const AEffect* effect = nullptr;
    void visitVSTClient(const VSTClient& c) override { effect = c.getAEffectPtr(); }
  } v;
  p.getExtensions(v);
  return v.effect;
}

// run: `blocks` blocks of a fixed noise through the effect; the output of
// the last block.
juce::AudioBuffer<float> run(juce::AudioPluginInstance& p, int blocks) {
  juce::AudioBuffer<float> buf(2, kBlock);
  juce::MidiBuffer midi;
  juce::Random noise(4711);
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) buf.setSample(c, i, 0.5f * (noise.nextFloat() * 2.0f - 1.0f));
    p.processBlock(buf, midi);
  }
  return buf;
}

// The demo library's programs as the host numbers them.
constexpr int kImpulse = 1;
constexpr int kDynamics = 3;
constexpr int kTremolo = 4;

// feed: `in` (one channel, both sides) through the effect; channel 0 out.
std::vector<float> feed(juce::AudioPluginInstance& p, const std::vector<float>& in) {
  std::vector<float> out;
  juce::AudioBuffer<float> buf(2, kBlock);
  juce::MidiBuffer midi;
  for (size_t at = 0; at + kBlock <= in.size(); at += kBlock) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < kBlock; ++i) buf.setSample(c, i, in[at + static_cast<size_t>(i)]);
    p.processBlock(buf, midi);
    for (int i = 0; i < kBlock; ++i) out.push_back(buf.getSample(0, i));
  }
  return out;
}

// playing: silence runs through the effect (as a host keeps playing) until
// it names program `n`; false when it does not within 20 s.
bool playing(juce::AudioPluginInstance& p, int n) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const std::vector<float> silence(kBlock, 0.0f);
  while (p.getCurrentProgram() != n) {
    if (std::chrono::steady_clock::now() > until) return false;
    feed(p, silence);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// delayOf: where an impulse at frame 1000 comes out loudest, minus 1000.
int delayOf(juce::AudioPluginInstance& p, double rate) {
  std::vector<float> in(static_cast<size_t>(rate / 4) / kBlock * kBlock, 0.0f);
  in[1000] = 1.0f;
  const std::vector<float> out = feed(p, in);
  size_t loud = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if (std::fabs(out[i]) > std::fabs(out[loud])) loud = i;
  return static_cast<int>(loud) - 1000;
}

// same: two instances sound alike for the same noise, each read at the
// latency it reports (past the first tenth of a second).
void same(juce::AudioPluginInstance& a, juce::AudioPluginInstance& b, double rate, const std::string& label) {
  juce::Random noise(99);
  std::vector<float> in(static_cast<size_t>(rate / 2) / kBlock * kBlock);
  for (float& v : in) v = 0.5f * (noise.nextFloat() - 0.5f);
  const std::vector<float> x = feed(a, in), y = feed(b, in);
  const auto la = static_cast<size_t>(a.getLatencySamples()), lb = static_cast<size_t>(b.getLatencySamples());
  double worst = 0.0;
  for (size_t i = static_cast<size_t>(rate / 10); i + std::max(la, lb) < in.size(); ++i)
    worst = std::max(worst, static_cast<double>(std::fabs(x[i + la] - y[i + lb])));
  EXPECT_LT(worst, 1e-3) << label;
}

}  // namespace

// The LFO program at each rate, the instance created at 44.1 kHz or at the
// rate itself: a 0.5 s period, and an impulse at the latency JUCE was told.
TEST(JuceHost, TheHostRateRules) {
  EngineDir d(TV_TALVONCORE);
  Host host;
  const auto found = host.scan(d.library);
  ASSERT_EQ(found.size(), 1);
  for (double rate : {44100.0, 48000.0, 96000.0}) {
    for (double created : {44100.0, rate}) {
      if (created == rate && rate == 44100.0) continue;
      SCOPED_TRACE(std::to_string(static_cast<int>(rate)) + " Hz, created at " + std::to_string(static_cast<int>(created)));
      std::string error;
      auto p = host.open(*found[0], error, rate, created);
      ASSERT_NE(p, nullptr) << error;
      p->setCurrentProgram(kTremolo);
      ASSERT_TRUE(playing(*p, kTremolo));
      const std::vector<float> out = feed(*p, std::vector<float>(static_cast<size_t>(rate * 1.8), 0.5f));
      EXPECT_NEAR(testsig::crossingPeriod(out, static_cast<size_t>(rate * 0.2), rate), 0.5, 0.005);
      EXPECT_EQ(delayOf(*p, rate), p->getLatencySamples());
      p->releaseResources();
    }
  }
}

// Program then state and state then program, as JUCE sends them: the last
// request plays and is named; a compressor chosen while running changes the
// latency JUCE holds to the measured delay.
TEST(JuceHost, TheLastRequestPlaysAndTheLatencyFollows) {
  EngineDir d(TV_TALVONCORE);
  Host host;
  const auto found = host.scan(d.library);
  ASSERT_EQ(found.size(), 1);
  const juce::PluginDescription& desc = *found[0];
  std::string error;
  auto saver = host.open(desc, error, 44100.0, 44100.0);
  ASSERT_NE(saver, nullptr) << error;
  saver->setCurrentProgram(kDynamics);
  juce::MemoryBlock dynamics;
  saver->getStateInformation(dynamics);
  saver->releaseResources();

  auto dyn = host.open(desc, error);
  auto imp = host.open(desc, error);
  ASSERT_TRUE(dyn && imp) << error;
  dyn->setCurrentProgram(kDynamics);
  imp->setCurrentProgram(kImpulse);
  ASSERT_TRUE(playing(*dyn, kDynamics) && playing(*imp, kImpulse));

  {
    SCOPED_TRACE("program then state");
    auto p = host.open(desc, error, kRate, 44100.0);
    ASSERT_NE(p, nullptr) << error;
    p->setCurrentProgram(kImpulse);
    p->setStateInformation(dynamics.getData(), static_cast<int>(dynamics.getSize()));
    ASSERT_TRUE(playing(*p, kDynamics));
    same(*p, *dyn, kRate, "program then state");
    EXPECT_EQ(delayOf(*p, kRate), p->getLatencySamples());
  }
  {
    SCOPED_TRACE("state then program");
    auto p = host.open(desc, error);
    ASSERT_NE(p, nullptr) << error;
    p->setStateInformation(dynamics.getData(), static_cast<int>(dynamics.getSize()));
    p->setCurrentProgram(kImpulse);
    ASSERT_TRUE(playing(*p, kImpulse));
    same(*p, *imp, kRate, "state then program");
  }
  {
    SCOPED_TRACE("compressor chosen while running");
    const int before = imp->getLatencySamples();
    imp->setCurrentProgram(kDynamics);
    ASSERT_TRUE(playing(*imp, kDynamics));
    EXPECT_NE(imp->getLatencySamples(), before);
    EXPECT_EQ(delayOf(*imp, kRate), imp->getLatencySamples());
  }
}

TEST(JuceHost, ScansLoadsProcessesAndRestoresTheEffect) {
  EngineDir d(TV_TALVONCORE);
  Host host;

  const auto found = host.scan(d.library);
  ASSERT_EQ(found.size(), 1) << "one effect in the library";
  const juce::PluginDescription& desc = *found[0];
  EXPECT_EQ(desc.pluginFormatName, "VST");
  EXPECT_FALSE(desc.isInstrument);
  EXPECT_EQ(desc.numInputChannels, 2);
  EXPECT_EQ(desc.numOutputChannels, 2);

  std::string error;
  auto first = host.open(desc, error);
  ASSERT_NE(first, nullptr) << error;
  EXPECT_GT(first->getLatencySamples(), 0) << "the engine buffers, so it reports a delay";

  // The first instance leaves its start program before it plays, so a
  // restore below that takes nothing leaves the second sounding different.
  // The compressor program installs no kernels in the background; both
  // instances play once their loads have run and after the same silence.
  ASSERT_GT(first->getNumPrograms(), kDynamics);
  first->setCurrentProgram(kDynamics);
  ASSERT_TRUE(playing(*first, kDynamics));
  const std::vector<float> silence(static_cast<size_t>(kBlock) * 8, 0.0f);
  feed(*first, silence);

  // Well past the latency and the fade-in the noise comes through: finite
  // and not silent.
  const int warm = std::max(first->getLatencySamples() / kBlock + 4, kSettleBlocks);
  const juce::AudioBuffer<float> out = run(*first, warm);
  double energy = 0.0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) {
      const float v = out.getSample(c, i);
      ASSERT_TRUE(std::isfinite(v)) << "channel " << c << " frame " << i;
      energy += static_cast<double>(v) * v;
    }
  EXPECT_GT(energy, 0.0) << "the effect gives silence";

  // The host lists every parameter the effect declares, each readable by
  // name and value.
  const AEffect* effect = effectOf(*first);
  ASSERT_NE(effect, nullptr) << "the instance is no VST 2 effect";
  ASSERT_GT(effect->numParams, 0);
  const auto& params = first->getParameters();
  ASSERT_EQ(params.size(), effect->numParams);
  for (auto* prm : params) {
    const float v = prm->getValue();
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << prm->getName(64) << " " << v;
    // Every parameter is a control of the program: automatable and named.
    EXPECT_TRUE(prm->isAutomatable()) << prm->getName(64);
    EXPECT_FALSE(prm->getName(64).trim().isEmpty()) << "parameter " << prm->getParameterIndex();
  }

  // A saved state goes into a second instance, which then gives the same
  // output for the same input, each at the delay it reports (two instances
  // of one program may report delays a sample apart; shifted, the kernel's
  // partitions round differently).
  juce::MemoryBlock state;
  first->getStateInformation(state);
  ASSERT_GT(state.getSize(), 0u) << "the effect saves a state";
  auto second = host.open(desc, error);
  ASSERT_NE(second, nullptr) << error;
  second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  ASSERT_TRUE(playing(*second, kDynamics));
  feed(*second, silence);
  const juce::AudioBuffer<float> again = run(*second, warm);
  const int lag = first->getLatencySamples() - second->getLatencySamples();
  ASSERT_LT(std::abs(lag), kBlock / 2) << "the delays reported differ by " << lag;
  const float tol = lag == 0 ? 0.0f : 1e-4f;
  for (int c = 0; c < 2; ++c)
    for (int i = std::max(0, -lag); i < std::min(kBlock, kBlock - lag); ++i)
      ASSERT_NEAR(again.getSample(c, i), out.getSample(c, i + lag), tol) << "channel " << c << " frame " << i << ", lag " << lag;

  // A value the host sets is the one the control keeps (the input gain).
  auto* gainIn = params[8];
  EXPECT_EQ(gainIn->getName(64), juce::String("Gain in"));
  gainIn->setValue(0.25f);
  EXPECT_NEAR(gainIn->getValue(), 0.25f, 1e-6f);

  second->releaseResources();
  first->releaseResources();
}

namespace {

// EditorWindow: a desktop window of JUCE's holding the plug-in's editor.
struct EditorWindow : juce::DocumentWindow {
  explicit EditorWindow(juce::AudioProcessorEditor* editor)
      : juce::DocumentWindow("editor", juce::Colours::black, juce::DocumentWindow::closeButton) {
    setUsingNativeTitleBar(true);
    setContentOwned(editor, true);
    setTopLeftPosition(0, 0);
    setVisible(true);
  }
};

}  // namespace

// JUCE's own peer (7.0.5) leaves the child list of its window query
// unfreed each time a plug-in window asks for its native handle: not this
// program's leak.
extern "C" const char* __lsan_default_suppressions() { return "leak:juce::LinuxComponentPeer::getNativeHandle\n"; }

namespace {

// Watchdog: ends the test program with a message when the test has not
// finished within a bound: an editor call that never returns (a deadlock
// inside the effect) fails the test instead of holding the whole run.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds bound)
      : thread_([this, bound] {
          std::unique_lock<std::mutex> g(lock_);
          if (!wake_.wait_for(g, bound, [this] { return done_; })) {
            std::fprintf(stderr, "the editor test did not finish within %d s: an editor call never returned\n",
                         static_cast<int>(bound.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace

// The engine's editor in JUCE's VST 2 host, on a desktop window of JUCE's
// under a virtual X server: its window is a child of JUCE's at the size
// the editor reports (the size of the headless render of the demo
// library's skin), and once JUCE's message loop has run the editor's idle
// it shows the skin's panel as the headless render has it (most pixels
// alike: the display's cells, knobs and meters follow the engine's state,
// which the headless render at open does not have); closing the window and
// opening it again work, and so does taking JUCE's window off the desktop
// with the editor still open in it.
TEST(JuceHost, EditorShowsInAJuceWindowOnTheDesktop) {
  Watchdog watchdog(std::chrono::seconds(60));
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  EngineDir d(TV_TALVONCORE);
  int32_t w = 0, h = 0;
  std::vector<uint32_t> flat;
  ASSERT_TRUE(headlessRender(d.dir / (std::string("data/Skins/") + DemoLibrary::kSkin), flat, w, h));
  ASSERT_GT(w, 0);
  ASSERT_GT(h, 0);
  DeskPeek desk(x.name());
  ASSERT_TRUE(desk.valid());
  Host host;
  const auto found = host.scan(d.library);
  ASSERT_EQ(found.size(), 1);
  std::string error;
  auto p = host.open(*found[0], error);
  ASSERT_NE(p, nullptr) << error;
  ASSERT_TRUE(p->hasEditor());

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round == 0 ? "open" : round == 1 ? "reopen" : "window taken off the desktop");
    auto win = std::make_unique<EditorWindow>(p->createEditorIfNeeded());
    const auto top = reinterpret_cast<unsigned long>(win->getWindowHandle());
    ASSERT_NE(top, 0u);
    ASSERT_TRUE(pumpUntil([&] { return desk.children(top).size() == 1; })) << "no editor window in JUCE's";
    const unsigned long kid = desk.children(top)[0];
    vsthost::Geometry g;
    ASSERT_TRUE(desk.geometry(kid, g));
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.width, w);
    EXPECT_EQ(g.height, h);
    EXPECT_EQ(win->getContentComponent()->getWidth(), w);
    EXPECT_EQ(win->getContentComponent()->getHeight(), h);
    // Only the editor's idle draws into its window (black before).
    std::vector<uint32_t> shown;
    const auto alike = [&] {
      shown = desk.capture(kid, w, h);
      return shown.size() == flat.size() && differing(shown, flat) < flat.size() / 4;
    };
    EXPECT_TRUE(pumpUntil(alike)) << differing(shown, flat) << " of " << flat.size()
                                  << " pixels differ from the headless render";
    if (round == 2) win->removeFromDesktop();
    win.reset();
    EXPECT_TRUE(pumpUntil([&] { return !desk.geometry(kid, g); })) << "the editor's window stays";
    EXPECT_EQ(p->getActiveEditor(), nullptr);
  }
  p->releaseResources();
  p.reset();
}
