// The wrapper plug-in ZUQ.vst3 in a VST3 host (JUCE's, headless): a copy of
// the built bundle in a temporary folder, its factory's class records read
// straight from the module, its state stream, and its audio compared with
// the engine library's own in JUCE's VST 2 host; its editor under a
// virtual X server.
#ifdef TV_ZUQ_MODULE
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <vector>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include "tests/fixtures/SkinFixtures.h"
#include "tests/editor/HeadlessRender.h"
#include "tests/juce/DeskPeek.h"
#include "tests/juce/JuceConfig.h"
#include "tests/juce/PumpUntil.h"
#include "tests/juce/RawZuq.h"
#include "tests/juce/ZuqCopy.h"
#include "tests/plugin/SkinEngineDir.h"
#include "tests/support/DisplayEnv.h"
#include "tests/support/EngineDir.h"
#include "tests/support/Sanitized.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tests/support/Until.h"
#include "tests/support/Xvfb.h"
#include "tests/wrapper/recorder/RecControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

constexpr double kZuqRate = 48000.0;
constexpr int kZuqImpulse = 1;  // the demo library's Impulse program

struct ClassRecords {
  Steinberg::PFactoryInfo factory{};
  std::vector<Steinberg::PClassInfo2> classes;
};

// records: the factory's information and class records, from the module.
ClassRecords records(const std::string& module) {
  ClassRecords r;
  void* lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(lib, nullptr) << dlerror();
  if (lib == nullptr) return r;
  using Get = Steinberg::IPluginFactory* (*)();
  auto get = reinterpret_cast<Get>(dlsym(lib, "GetPluginFactory"));
  Steinberg::IPluginFactory* f = get == nullptr ? nullptr : get();
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return r;
  f->getFactoryInfo(&r.factory);
  Steinberg::IPluginFactory2* f2 = nullptr;
  if (f->queryInterface(Steinberg::IPluginFactory2_iid, reinterpret_cast<void**>(&f2)) == Steinberg::kResultOk) {
    for (Steinberg::int32 i = 0; i < f2->countClasses(); ++i) {
      Steinberg::PClassInfo2 info{};
      f2->getClassInfo2(i, &info);
      r.classes.push_back(info);
    }
    f2->release();
  }
  f->release();
  return r;
}

std::vector<int> idOf(const Steinberg::PClassInfo2& c) {
  return std::vector<int>(reinterpret_cast<const uint8_t*>(c.cid), reinterpret_cast<const uint8_t*>(c.cid) + 16);
}

struct Vst3Host {
  juce::ScopedJuceInitialiser_GUI messages;
  juce::VST3PluginFormat vst3;
  juce::VSTPluginFormat vst2;

  std::unique_ptr<juce::AudioPluginInstance> open(juce::AudioPluginFormat& f, const std::string& path, int block,
                                                  bool isDouble, std::string& error) {
    juce::OwnedArray<juce::PluginDescription> found;
    f.findAllTypesForFile(found, juce::String(path));
    if (found.isEmpty()) {
      error = "nothing found in " + path;
      return nullptr;
    }
    juce::String why;
    auto p = f.createInstanceFromDescription(*found[0], kZuqRate, block, why);
    error = why.toStdString();
    if (p == nullptr) return p;
    // Main stereo buses only (the wrapper's side-chain off).
    if (&f == &vst2)
      p->setPlayConfigDetails(2, 2, kZuqRate, block);
    else
      p->disableNonMainBuses();
    if (isDouble && p->supportsDoublePrecisionProcessing()) p->setProcessingPrecision(juce::AudioProcessor::doublePrecision);
    p->prepareToPlay(kZuqRate, block);
    return p;
  }
};

// through: `in` (both channels) through `p` in blocks of `block` frames;
// channel 0 out.
std::vector<double> through(juce::AudioPluginInstance& p, const std::vector<double>& in, int block) {
  std::vector<double> out;
  juce::MidiBuffer midi;
  const bool dbl = p.getProcessingPrecision() == juce::AudioProcessor::doublePrecision;
  juce::AudioBuffer<float> f(2, block);
  juce::AudioBuffer<double> d(2, block);
  for (size_t at = 0; at + static_cast<size_t>(block) <= in.size(); at += static_cast<size_t>(block)) {
    for (int c = 0; c < 2; ++c)
      for (int i = 0; i < block; ++i) {
        f.setSample(c, i, static_cast<float>(in[at + static_cast<size_t>(i)]));
        d.setSample(c, i, in[at + static_cast<size_t>(i)]);
      }
    if (dbl)
      p.processBlock(d, midi);
    else
      p.processBlock(f, midi);
    for (int i = 0; i < block; ++i) out.push_back(dbl ? d.getSample(0, i) : static_cast<double>(f.getSample(0, i)));
  }
  return out;
}

// settle: silence through `p` with the message loop running until `done`
// holds or `seconds` pass; false on time-out.
template <typename Done>
bool settle(juce::AudioPluginInstance& p, int block, Done done, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  const std::vector<double> silence(static_cast<size_t>(juce::jmax(block, 256)), 0.0);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    through(p, silence, block);
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
  }
  return true;
}

// worstUntilEqual: runs `in` through `p` until its output, read at its
// latency, matches `want` read at `lw` (past the first 50 ms), or 5 s pass;
// the largest difference of the last run.
double worstUntilEqual(juce::AudioPluginInstance& p, const std::vector<double>& in, int block,
                       const std::vector<double>& want, size_t lw) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  double worst = 0.0;
  do {
    const std::vector<double> got = through(p, in, block);
    const auto lg = static_cast<size_t>(p.getLatencySamples());
    worst = 0.0;
    for (size_t i = 2400; i + std::max(lw, lg) < got.size() && i + lw < want.size(); ++i)
      worst = std::max(worst, std::fabs(got[i + lg] - want[i + lw]));
    juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
  } while (worst >= 1e-3 && std::chrono::steady_clock::now() < until);
  return worst;
}

}  // namespace

TEST(ZuqVst3, ClassRecordsFromTheConfiguration) {
  {
    SCOPED_TRACE("no identity in the configuration");
    ZuqCopy z("ZUQ");
    const ClassRecords r = records(z.module);
    EXPECT_STREQ(r.factory.vendor, "Kavro");
    EXPECT_STREQ(r.factory.url, "");
    EXPECT_STREQ(r.factory.email, "");
    EXPECT_EQ(r.factory.flags, 16);
    ASSERT_EQ(r.classes.size(), 2u);
    for (const auto& c : r.classes) {
      EXPECT_STREQ(c.name, "ZUQ");
      EXPECT_STREQ(c.vendor, "Kavro");
      EXPECT_STREQ(c.subCategories, "Fx|Dynamics");
      EXPECT_STREQ(c.version, "3.0.0");
      EXPECT_STREQ(c.sdkVersion, "VST 3.7.2");
      EXPECT_EQ(c.cardinality, 0x7FFFFFFF);
      EXPECT_EQ(c.classFlags, 0u);
    }
    EXPECT_STREQ(r.classes[0].category, "Audio Module Class");
    EXPECT_STREQ(r.classes[1].category, "Component Controller Class");
    EXPECT_EQ(idOf(r.classes[0]), (std::vector<int>{0x7A, 0x54, 0x53, 0x56, 0x71, 0x55, 0x7A, 0x39, 0x75, 0x71, 0, 0, 0, 0, 0, 0}));
  }
  const std::string identity = "<MAGIC>ab12</MAGIC><VENDOR>Test Vendor</VENDOR><PLUGINTYPE>REVERB,DELAY</PLUGINTYPE>";
  const std::vector<int> component{0x61, 0x54, 0x53, 0x56, 0x31, 0x62, 0x7A, 0x32, 0x75, 0x71, 0, 0, 0, 0, 0, 0};
  const std::vector<int> controller{0x61, 0x45, 0x53, 0x56, 0x31, 0x62, 0x7A, 0x32, 0x75, 0x71, 0, 0, 0, 0, 0, 0};
  for (const char* name : {"ZUQ", "Other"}) {
    SCOPED_TRACE(name);
    ZuqCopy z(name, identity);
    const ClassRecords r = records(z.module);
    EXPECT_STREQ(r.factory.vendor, "Test Vendor");
    ASSERT_EQ(r.classes.size(), 2u);
    EXPECT_STREQ(r.classes[0].name, name);
    EXPECT_STREQ(r.classes[0].subCategories, "Fx|Reverb");
    EXPECT_STREQ(r.classes[1].vendor, "Test Vendor");
    EXPECT_EQ(idOf(r.classes[0]), component);
    EXPECT_EQ(idOf(r.classes[1]), controller);
  }
}

namespace {

// Played: the engine library playing the Impulse program in the VST 2 host
// at one block size, and what it made of the input at its latency.
struct Played {
  std::unique_ptr<juce::AudioPluginInstance> engine;
  std::vector<double> want;
  size_t latency = 0;
};

// noiseInput: half a second of fixed noise.
std::vector<double> noiseInput() {
  juce::Random noise(7);
  std::vector<double> in(static_cast<size_t>(kZuqRate / 2));
  for (double& v : in) v = 0.5 * (noise.nextDouble() - 0.5);
  return in;
}

// playsAsTheEngine: at each block size the engine library plays the Impulse
// program in the VST 2 host; the wrapper, told the same program in the
// given precision, must sound the same, each read at its latency (the
// program's latency reaching the host through the wrapper's poll). The
// last wrapper instance and the last reference are handed back.
std::unique_ptr<juce::AudioPluginInstance> playsAsTheEngine(Vst3Host& host, const ZuqCopy& z, const EngineDir& ref,
                                                            bool isDouble, Played& last) {
  const std::vector<double> in = noiseInput();
  std::unique_ptr<juce::AudioPluginInstance> zuqLast;
  std::string error;
  for (int block : {1, 64, 4096}) {
    SCOPED_TRACE(std::string(isDouble ? "double" : "float") + ", " + std::to_string(block) + " frames");
    const std::vector<double> input = block == 1 ? std::vector<double>(in.begin(), in.begin() + 4096) : in;
    Played p;
    p.engine = host.open(host.vst2, ref.library, block, false, error);
    EXPECT_NE(p.engine, nullptr) << error;
    if (p.engine == nullptr) return nullptr;
    p.engine->setCurrentProgram(kZuqImpulse);
    EXPECT_TRUE(settle(*p.engine, block, [&] { return p.engine->getCurrentProgram() == kZuqImpulse; }, 20.0));
    p.want = through(*p.engine, input, block);
    p.latency = static_cast<size_t>(p.engine->getLatencySamples());

    auto zuq = host.open(host.vst3, z.bundle, block, isDouble, error);
    EXPECT_NE(zuq, nullptr) << error;
    if (zuq == nullptr) return nullptr;
    EXPECT_EQ(zuq->getProcessingPrecision() == juce::AudioProcessor::doublePrecision, isDouble);
    zuq->setCurrentProgram(kZuqImpulse);
    EXPECT_TRUE(settle(*zuq, block, [&] { return zuq->getLatencySamples() == p.engine->getLatencySamples(); }, 5.0))
        << zuq->getLatencySamples() << " vs " << p.engine->getLatencySamples();
    // The engine switches programs on its own thread: the input runs
    // through until the output matches (or the time is up).
    EXPECT_LT(worstUntilEqual(*zuq, input, block, p.want, p.latency), 1e-3);
    zuqLast = std::move(zuq);
    last = std::move(p);
  }
  return zuqLast;
}

}  // namespace

TEST(ZuqVst3, PlaysAsTheEngineDoesInFloat) {
  ZuqCopy z("ZUQ");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  Played last;
  EXPECT_NE(playsAsTheEngine(host, z, ref, false, last), nullptr);
}

TEST(ZuqVst3, PlaysAsTheEngineDoesInDoubleAndKeepsItsState) {
  ZuqCopy z("ZUQ", "<MAGIC>ab12</MAGIC>");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  // The bundle's engine copy finds its kernel libraries beside it.
  {
    juce::ChildProcess p;
    ASSERT_TRUE(p.start(juce::String("readelf -d ") + z.bundle + "/Contents/Resources/talvoncore.so"));
    const juce::String dyn = p.readAllProcessOutput();
    EXPECT_TRUE(dyn.contains("[$ORIGIN/lib]")) << dyn;
    EXPECT_FALSE(dyn.contains("[/")) << dyn;
  }
  Played played;
  auto last = playsAsTheEngine(host, z, ref, true, played);
  ASSERT_NE(last, nullptr);
  const std::vector<double> in = noiseInput();
  const std::vector<double>& want = played.want;
  const size_t lw = played.latency;
  std::string error;

  // The component's state: the VST 2 compatible header, then the chunk.
  juce::MemoryBlock saved;
  last->getStateInformation(saved);
  const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
  ASSERT_NE(xml, nullptr);
  juce::MemoryBlock stream;
  ASSERT_TRUE(stream.fromBase64Encoding(xml->getChildElementAllSubText("IComponent", {})));
  ASSERT_GT(stream.getSize(), 176u);
  const auto* s = static_cast<const uint8_t*>(stream.getData());
  auto be = [&](size_t at) { return (uint32_t(s[at]) << 24) | (uint32_t(s[at + 1]) << 16) | (uint32_t(s[at + 2]) << 8) | s[at + 3]; };
  const uint32_t n = static_cast<uint32_t>(stream.getSize()) - 176;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s), 4), "VstW");
  EXPECT_EQ(be(4), 8u);
  EXPECT_EQ(be(8), 1u);
  EXPECT_EQ(be(12), 0u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 16), 4), "CcnK");
  EXPECT_EQ(be(20), 152u + n);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s + 24), 4), "FBCh");
  EXPECT_EQ(be(28), 2u);
  EXPECT_EQ(be(32), 0x61623132u);
  EXPECT_EQ(be(36), 0x30000u);
  EXPECT_EQ(be(40), 0u);
  for (size_t i = 44; i < 172; ++i) ASSERT_EQ(s[i], 0) << i;
  EXPECT_EQ(be(172), n);

  // A second instance restored from it plays the same.
  auto again = host.open(host.vst3, z.bundle, 4096, false, error);
  ASSERT_NE(again, nullptr) << error;
  again->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  ASSERT_TRUE(settle(*again, 4096, [&] { return again->getLatencySamples() == played.engine->getLatencySamples(); }, 5.0));
  EXPECT_LT(worstUntilEqual(*again, in, 4096, want, lw), 1e-3);

  // Malformed state streams change nothing: too short for the headers, a
  // header length past the end, a chunk length past the end.
  auto be32 = [](std::string& b, uint32_t v) {
    for (int k = 3; k >= 0; --k) b.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
  };
  std::vector<std::string> bad;
  bad.emplace_back("VstW\0\0");
  bad.emplace_back("VstW");
  be32(bad.back(), 0x7FFFFFF0u);
  bad.emplace_back(std::string("VstW"));
  be32(bad.back(), 8);
  be32(bad.back(), 1);
  be32(bad.back(), 0);
  bad.back() += "CcnK";
  bad.emplace_back(std::string(reinterpret_cast<const char*>(stream.getData()), 176));
  bad.back()[172] = '\x7F';
  for (const std::string& b : bad) {
    SCOPED_TRACE("malformed state of " + std::to_string(b.size()) + " bytes");
    auto doc = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
    ASSERT_NE(doc, nullptr);
    auto* component = doc->getChildByName("IComponent");
    ASSERT_NE(component, nullptr);
    component->deleteAllTextElements();
    component->addTextElement(juce::MemoryBlock(b.data(), b.size()).toBase64Encoding());
    juce::MemoryBlock malformed;
    juce::AudioProcessor::copyXmlToBinary(*doc, malformed);
    again->setStateInformation(malformed.getData(), static_cast<int>(malformed.getSize()));
    EXPECT_LT(worstUntilEqual(*again, in, 4096, want, lw), 1e-3);
  }
}

namespace {

// The fixture skin's background is widened to an engine editor width the
// toolbar has pictures for (its compact row: buttons 49 x 20).
constexpr int kSkinWidth = 354;
constexpr int kSkinHeight = 60;
constexpr int kToolbarHeight = 20;

// zuqSkin: the bundle's engine given a skin of a background alone, of
// kSkinWidth x kSkinHeight, whose every pixel differs from its neighbours (a
// shifted or cut-off editor shows); the skin folder, empty on failure. No
// section draws anything the engine changes (the display panel, lamps), so
// the editor shows the headless render however far the engine has booted.
std::string zuqSkin(const ZuqCopy& z) {
  const std::string resources = z.bundle + "/Contents/Resources";
  if (!useFullSkin(resources, "talvoncore.xml")) return {};
  const std::string folder = resources + "/data/Skins/Full";
  std::ofstream(folder + "/ROM.XML", std::ios::binary) << "<SKIN><GLOBAL><BACKGROUND>bg.png</BACKGROUND></GLOBAL></SKIN>";
  juce::Image bg(juce::Image::RGB, kSkinWidth, kSkinHeight, false);
  for (int y = 0; y < kSkinHeight; ++y)
    for (int x = 0; x < kSkinWidth; ++x)
      bg.setPixelAt(x, y, juce::Colour(static_cast<juce::uint8>(x), static_cast<juce::uint8>(y * 4 + x / 256 * 128),
                                       static_cast<juce::uint8>(x * 7 + y * 13)));
  juce::File png(folder + "/bg.png");
  png.deleteFile();
  juce::FileOutputStream out(png);
  if (!out.openedOk() || !juce::PNGImageFormat().writeImageToStream(bg, out)) return {};
  return folder;
}

// WindowNode: one window below a top window, its place and its parent.
struct WindowNode {
  unsigned long id = 0, parent = 0;
  DeskPeek::Geometry place;
};

// client: the X client that made a window (the server gives each client
// its own range of ids above the low 21 bits).
unsigned long client(unsigned long window) { return window >> 21; }

// plugWindow: below `top`, the wrapper's plug-in window: made by the
// plug-in's connection, as its parent (the wrapper editor's window) was, and
// holding only a window of `w` x `h` that another client made (the engine's
// editor).
bool plugWindow(DeskPeek& desk, unsigned long top, int32_t w, int32_t h, WindowNode& found) {
  std::vector<WindowNode> todo{{top, 0, {}}};
  while (!todo.empty()) {
    const WindowNode n = todo.back();
    todo.pop_back();
    const std::vector<unsigned long> kids = desk.children(n.id);
    DeskPeek::Geometry g;
    if (n.parent != 0 && client(n.id) != client(top) && client(n.id) == client(n.parent) && kids.size() == 1 &&
        client(kids[0]) != client(n.id) && desk.geometry(kids[0], g) && g.width == w && g.height == h &&
        desk.children(kids[0]).empty()) {
      found = n;
      return true;
    }
    for (unsigned long kid : kids) {
      WindowNode k{kid, n.id, {}};
      if (desk.geometry(kid, k.place)) todo.push_back(k);
    }
  }
  return false;
}

}  // namespace

// The wrapper's editor in JUCE's VST3 host, on a desktop window under a
// virtual X server, over the real engine with the fixture skin: the engine's
// editor sits in the wrapper's plug-in window below the toolbar at its own
// size and shows the headless render of the skin; the editor opens and closes again and again, and the
// plug-in goes at once with its editor when the host's window goes first.
TEST(ZuqVst3, EditorShowsTheEngineEditorBelowTheToolbar) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  ZuqCopy z("ZUQ");
  const std::string skin = zuqSkin(z);
  ASSERT_FALSE(skin.empty());
  int32_t w = 0, h = 0;
  std::vector<uint32_t> flat;
  ASSERT_TRUE(headlessRender(skin, flat, w, h));
  ASSERT_EQ(flat.size(), static_cast<size_t>(w) * static_cast<size_t>(h));
  ASSERT_EQ(w, kSkinWidth);
  ASSERT_EQ(h, kSkinHeight);
  DeskPeek desk(x.name());
  ASSERT_TRUE(desk.valid());
  Vst3Host host;
  std::string error;
  auto p = host.open(host.vst3, z.bundle, 512, false, error);
  ASSERT_NE(p, nullptr) << error;
  ASSERT_TRUE(p->hasEditor());

  // Opening and closing again and again: each cycle waits for the editor's
  // start-up timer (about 80 ms optimised, half a second in a sanitizer
  // build), so the count is kept to a few seconds of test time.
#ifdef TV_SANITIZED
  constexpr int kCycles = 5;
#else
  constexpr int kCycles = 25;
#endif
  for (int round = 0; round <= kCycles; ++round) {
    SCOPED_TRACE(round);
    juce::Component holder;
    auto* editor = p->createEditorIfNeeded();
    ASSERT_NE(editor, nullptr);
    holder.addAndMakeVisible(editor);
    holder.setSize(editor->getWidth(), editor->getHeight());
    holder.addToDesktop(0);
    holder.setVisible(true);
    const auto top = reinterpret_cast<unsigned long>(holder.getWindowHandle());
    WindowNode plug;
    ASSERT_TRUE(pumpUntil([&] { return plugWindow(desk, top, w, h, plug); })) << "no engine editor window";
    const std::vector<unsigned long> engineWindows = desk.children(plug.id);
    ASSERT_EQ(engineWindows.size(), 1u);
    if (round == 0) {
      // The plug-in window sits below the toolbar.
      EXPECT_EQ(plug.place.x, 0);
      EXPECT_EQ(plug.place.y, kToolbarHeight);
      EXPECT_EQ(plug.place.width, w);
      EXPECT_EQ(plug.place.height, h);
      EXPECT_EQ(editor->getWidth(), w);
      EXPECT_EQ(editor->getHeight(), h + kToolbarHeight);
      std::vector<uint32_t> shown;
      pumpUntil([&] {
        shown = desk.capture(plug.id, w, h);
        return shown == flat;
      });
      EXPECT_TRUE(shown == flat) << "the area below the toolbar differs from the headless render";
    }
    DeskPeek::Geometry gone;
    if (round == kCycles) {
      // The view and the plug-in go at once, with the engine editor still
      // shown (no message runs between them).
      delete editor;
      p->releaseResources();
      p.reset();
    } else {
      delete editor;
      EXPECT_EQ(p->getActiveEditor(), nullptr);
    }
    holder.removeFromDesktop();
    EXPECT_TRUE(pumpUntil([&] { return !desk.geometry(engineWindows[0], gone); })) << "the engine's window stays";
  }
}

// The bundle as built (the demo library's own skin, 700 x 300) shows the
// toolbar above the engine's editor: the editor is the toolbar's height (40,
// the row of the nearest toolbar width, 708) taller than the engine's.
TEST(ZuqVst3, ShippedBundleShowsTheToolbar) {
  Xvfb x;
  if (x.name().empty()) GTEST_SKIP() << "no virtual X server";
  DisplayEnv env(x.name());
  ZuqCopy z("ZUQ");
  Vst3Host host;
  std::string error;
  auto p = host.open(host.vst3, z.bundle, 512, false, error);
  ASSERT_NE(p, nullptr) << error;
  std::unique_ptr<juce::AudioProcessorEditor> editor(p->createEditorIfNeeded());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->getWidth(), 700);
  EXPECT_EQ(editor->getHeight(), 300 + 40);
}

// The component in every order a host may call it: before its set-up and
// after its deactivation it plays silence (no stale memory, no engine call
// after the engine let go of its buffers); set up and active it writes every
// output sample, for blocks up to the announced length and for longer ones
// (twice and 64 times the length: the client's buffers hold the announced
// length only), and again after reactivation at another rate and length.
TEST(ZuqVst3, ComponentPlaysInEveryLifecycleOrder) {
  ZuqCopy z("ZUQ");
  RawZuq zuq(z.module);
  ASSERT_NE(zuq.processor, nullptr);
  constexpr float kStale = 0.75f;
  enum class Want { Silence, Written };
  struct Step {
    const char* what;
    std::function<void()> before;
    int frames;
    Want want;
  };
  const Step steps[] = {
      {"before the set-up", [] {}, 256, Want::Silence},
      {"set up, not active", [&] { ASSERT_TRUE(zuq.setup(48000.0, 256)); }, 256, Want::Silence},
      {"active", [&] { zuq.activate(true); }, 256, Want::Written},
      {"a block of twice the announced length", [] {}, 512, Want::Written},
      {"a block of 64 times the announced length", [] {}, 256 * 64, Want::Written},
      {"deactivated", [&] { zuq.activate(false); }, 256, Want::Silence},
      {"set up again, not active", [&] { ASSERT_TRUE(zuq.setup(96000.0, 64)); }, 64, Want::Silence},
      {"active again at 96 kHz, 64 frames", [&] { zuq.activate(true); }, 64, Want::Written},
      {"a block of twice the new length", [] {}, 128, Want::Written},
      {"deactivated again", [&] { zuq.activate(false); }, 64, Want::Silence},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.before();
    for (int round = 0; round < 4; ++round) {
      const OutputCounts n = countOutput(zuq.process(s.frames, kStale), kStale);
      ASSERT_EQ(n.total, static_cast<size_t>(2 * s.frames));
      EXPECT_EQ(n.stale, 0u) << "output samples left as the host's memory held them";
      EXPECT_EQ(n.broken, 0u);
      if (s.want == Want::Silence) {
        EXPECT_EQ(n.silent, n.total);
      }
    }
  }
}

// A block while the component is inactive plays silence whatever the host
// changed before it: on a fresh component and after a deactivation, with
// no bus change, or with the side-chain bus activated after accepted mono
// or stereo arrangements or a refused 5.1 request (which still moves the
// buses to the nearest layout: the side-chain takes 5.1), the host's buffers
// as the component reports its buses. The next activation plays again, on
// buffers made for the new layout.
TEST(ZuqVst3, BlocksWhileInactiveAfterBusChangesPlaySilence) {
  namespace sa = Steinberg::Vst::SpeakerArr;
  ZuqCopy z("ZUQ");
  constexpr float kStale = 0.75f;
  struct Change {
    const char* what;
    bool arranged;
    Steinberg::Vst::SpeakerArrangement in, side, out;
    Steinberg::tresult answer;
  };
  const Change changes[] = {
      {"no change", false, 0, 0, 0, Steinberg::kResultTrue},
      {"accepted mono", true, sa::kMono, sa::kMono, sa::kMono, Steinberg::kResultTrue},
      {"accepted stereo", true, sa::kStereo, sa::kStereo, sa::kStereo, Steinberg::kResultTrue},
      {"refused 5.1", true, sa::k51, sa::k51, sa::k51, Steinberg::kResultFalse},
  };
  for (const bool played : {false, true})
    for (const Change& c : changes) {
      SCOPED_TRACE(std::string(played ? "after deactivation, " : "fresh, ") + c.what);
      RawZuq zuq(z.module);
      ASSERT_NE(zuq.processor, nullptr);
      if (played) {
        ASSERT_TRUE(zuq.setup(48000.0, 256));
        zuq.activate(true);
        EXPECT_EQ(countOutput(zuq.process(256, kStale), kStale).stale, 0u);
        zuq.activate(false);
      }
      if (c.arranged) {
        EXPECT_EQ(zuq.arrange(c.in, c.side, c.out), c.answer);
        zuq.component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 1, true);
      }
      const int ins = zuq.channels(Steinberg::Vst::kInput, 0), outs = zuq.channels(Steinberg::Vst::kOutput, 0);
      const int sides = zuq.channels(Steinberg::Vst::kInput, 1);
      ASSERT_GT(outs, 0);
      for (int round = 0; round < 4; ++round) {
        const OutputCounts n = countOutput(zuq.process(256, kStale, ins, outs, sides), kStale);
        ASSERT_EQ(n.total, static_cast<size_t>(outs * 256));
        EXPECT_EQ(n.silent, n.total) << "a block while inactive";
      }
      ASSERT_TRUE(zuq.setup(48000.0, 256));
      zuq.activate(true);
      for (int round = 0; round < 4; ++round) {
        const OutputCounts n = countOutput(zuq.process(256, kStale, ins, outs, sides), kStale);
        EXPECT_EQ(n.stale, 0u) << "a block once active again";
        EXPECT_EQ(n.broken, 0u);
      }
      zuq.activate(false);
    }
}

// A block whose counts promise bus arrays the host left null, or buses
// without channel arrays, writes every output it has: silence while
// inactive or without an input array, never the host's stale memory.
TEST(ZuqVst3, NullBusArraysCrashNothingAndLeaveNoStaleOutput) {
  ZuqCopy z("ZUQ");
  RawZuq zuq(z.module);
  ASSERT_NE(zuq.processor, nullptr);
  ASSERT_TRUE(zuq.setup(48000.0, 256));
  constexpr float kStale = 0.75f;
  constexpr int kFrames = 256;
  enum class Null { Outputs, Inputs, Both, OutputChannels, InputChannels };
  const std::pair<const char*, Null> cases[] = {
      {"one output bus, no output array", Null::Outputs},
      {"two input buses, no input array", Null::Inputs},
      {"no arrays at all", Null::Both},
      {"an output bus without channels", Null::OutputChannels},
      {"an input bus without channels", Null::InputChannels},
  };
  for (const bool active : {false, true}) {
    if (active) zuq.activate(true);
    for (const auto& [what, null] : cases) {
      SCOPED_TRACE(std::string(active ? "active, " : "inactive, ") + what);
      std::vector<std::vector<float>> in(3, std::vector<float>(kFrames, 0.25f));
      std::vector<std::vector<float>> out(2, std::vector<float>(kFrames, kStale));
      float* inMain[] = {in[0].data(), in[1].data()};
      float* inSide[] = {in[2].data()};
      float* outMain[] = {out[0].data(), out[1].data()};
      Steinberg::Vst::AudioBusBuffers inputs[2]{}, outputs[1]{};
      inputs[0].numChannels = 2;
      inputs[0].channelBuffers32 = null == Null::InputChannels ? nullptr : inMain;
      inputs[1].numChannels = 1;
      inputs[1].channelBuffers32 = inSide;
      outputs[0].numChannels = 2;
      outputs[0].channelBuffers32 = null == Null::OutputChannels ? nullptr : outMain;
      Steinberg::Vst::ProcessData d =
          RawZuq::block(kFrames, null == Null::Inputs || null == Null::Both ? nullptr : inputs,
                        null == Null::Outputs || null == Null::Both ? nullptr : outputs);
      for (int round = 0; round < 4; ++round) zuq.processor->process(d);
      const OutputCounts n = countOutput(out, kStale);
      // Only these two rows give the host's output channels.
      const bool written = null == Null::Inputs || null == Null::InputChannels;
      if (written) {
        EXPECT_EQ(n.stale, 0u) << "output samples left as the host's memory held them";
        EXPECT_EQ(n.broken, 0u);
      }
      // An input bus without channels reaches an active engine as silence,
      // whose output then is what the engine still held from earlier rows.
      if (null == Null::Inputs || (null == Null::InputChannels && !active)) {
        EXPECT_EQ(n.silent, n.total);
      }
    }
    // The component still plays a whole block afterwards.
    const OutputCounts n = countOutput(zuq.process(kFrames, kStale), kStale);
    EXPECT_EQ(n.stale, 0u);
    EXPECT_EQ(n.broken, 0u);
  }
  zuq.activate(false);
}

// A host block longer than the length the host announced plays as the same
// input in blocks of that length: the engine library's own output in the
// VST 2 host, read at its latency.
TEST(ZuqVst3, LongBlocksPlayAsTheEngineDoes) {
  ZuqCopy z("ZUQ");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  const std::vector<double> in = noiseInput();
  std::string error;
  constexpr int kBlock = 64;
  auto engine = host.open(host.vst2, ref.library, kBlock, false, error);
  ASSERT_NE(engine, nullptr) << error;
  engine->setCurrentProgram(kZuqImpulse);
  ASSERT_TRUE(settle(*engine, kBlock, [&] { return engine->getCurrentProgram() == kZuqImpulse; }, 20.0));
  const std::vector<double> want = through(*engine, in, kBlock);
  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  zuq->setCurrentProgram(kZuqImpulse);
  ASSERT_TRUE(settle(*zuq, kBlock, [&] { return zuq->getLatencySamples() == engine->getLatencySamples(); }, 5.0));
  for (int block : {2 * kBlock, 7 * kBlock + 5}) {
    SCOPED_TRACE(std::to_string(block) + " frames against " + std::to_string(kBlock) + " announced");
    EXPECT_LT(worstUntilEqual(*zuq, in, block, want, static_cast<size_t>(engine->getLatencySamples())), 1e-3);
  }
}

namespace {

// hostParameter: the host's parameter with VST3 ID `id`.
juce::AudioProcessorParameter* hostParameter(juce::AudioPluginInstance& p, int id) {
  for (auto* prm : p.getParameters())
    if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*>(prm))
      if (withId->getParameterID() == juce::String(id)) return prm;
  return nullptr;
}

// rms: the root mean square of `v` past its first quarter.
double rms(const std::vector<double>& v) {
  double sum = 0.0;
  const size_t from = v.size() / 4;
  for (size_t i = from; i < v.size(); ++i) sum += v[i] * v[i];
  return std::sqrt(sum / static_cast<double>(v.size() - from));
}

constexpr int kZuqDynamics = 3;  // the demo library's Dynamics program
constexpr int kEngineParams = 10;

}  // namespace

// The engine's parameters under their engine index as VST3 ID: what the host
// reads of them without the editor ever opened, after a program choice,
// equals the engine library's own values and names for that program in the
// VST 2 host; the output gain the host then sets lowers the output by as
// many decibels as the ratio of the values.
TEST(ZuqVst3, HostReadsAndSetsTheEngineParameters) {
  ZuqCopy z("ZUQ");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  std::string error;
  constexpr int kBlock = 512;
  auto engine = host.open(host.vst2, ref.library, kBlock, false, error);
  ASSERT_NE(engine, nullptr) << error;
  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  for (int program : {kZuqDynamics, kZuqImpulse}) {
    SCOPED_TRACE("program " + std::to_string(program));
    engine->setCurrentProgram(program);
    ASSERT_TRUE(settle(*engine, kBlock, [&] { return engine->getCurrentProgram() == program; }, 20.0));
    const auto& want = engine->getParameters();
    ASSERT_EQ(want.size(), kEngineParams);
    zuq->setCurrentProgram(program);
    auto same = [&] {
      for (int i = 0; i < kEngineParams; ++i) {
        auto* got = hostParameter(*zuq, i);
        if (got == nullptr || got->getName(64) != want[i]->getName(64) || got->getValue() != want[i]->getValue())
          return false;
      }
      return true;
    };
    settle(*zuq, kBlock, same, 10.0);
    for (int i = 0; i < kEngineParams; ++i) {
      auto* got = hostParameter(*zuq, i);
      ASSERT_NE(got, nullptr) << "no parameter with ID " << i;
      EXPECT_EQ(got->getName(64), want[i]->getName(64)) << i;
      EXPECT_EQ(got->getValue(), want[i]->getValue()) << i << " " << want[i]->getName(64);
    }
  }
  // The Impulse program plays its input at unity with the output gain at
  // its value 0.5.
  auto* gainOut = hostParameter(*zuq, 9);
  ASSERT_NE(gainOut, nullptr);
  ASSERT_EQ(gainOut->getName(64), juce::String("Gain out"));
  ASSERT_FLOAT_EQ(gainOut->getValue(), 0.5f);
  const std::vector<double> in = noiseInput();
  const double before = rms(through(*zuq, in, kBlock));
  gainOut->setValueNotifyingHost(0.3f);
  through(*zuq, in, kBlock);
  const double after = rms(through(*zuq, in, kBlock));
  EXPECT_NEAR(20.0 * std::log10(after / before), 20.0 * std::log10(0.3 / 0.5), 0.05);
  EXPECT_FLOAT_EQ(gainOut->getValue(), 0.3f);
}

namespace {

// ToldValues: what JUCE's VST3 host hears of the plug-in's first `count`
// parameters (VST3 IDs 0..count-1): per parameter, whether it was told a
// value inside a gesture (the host's listeners see a gesture begin, then the
// value) and the last value it was told (any thread).
struct ToldValues : juce::AudioProcessorParameter::Listener {
  ToldValues(juce::AudioPluginInstance& p, int count) {
    for (int id = 0; id < count; ++id) {
      juce::AudioProcessorParameter* prm = hostParameter(p, id);
      EXPECT_NE(prm, nullptr) << id;
      params.push_back(prm);
      if (prm != nullptr) prm->addListener(this);
    }
    open.assign(params.size(), false);
    told.assign(params.size(), false);
    last.assign(params.size(), 0.0f);
  }
  ~ToldValues() override {
    for (juce::AudioProcessorParameter* prm : params)
      if (prm != nullptr) prm->removeListener(this);
  }
  // at: the ID of the host's parameter index `index`, -1 when not watched.
  int at(int index) const {
    for (size_t id = 0; id < params.size(); ++id)
      if (params[id] != nullptr && params[id]->getParameterIndex() == index) return static_cast<int>(id);
    return -1;
  }
  void parameterValueChanged(int index, float value) override {
    std::lock_guard<std::mutex> g(lock);
    const int id = at(index);
    if (id < 0) return;
    last[static_cast<size_t>(id)] = value;
    if (open[static_cast<size_t>(id)]) told[static_cast<size_t>(id)] = true;
  }
  void parameterGestureChanged(int index, bool starting) override {
    std::lock_guard<std::mutex> g(lock);
    const int id = at(index);
    if (id >= 0) open[static_cast<size_t>(id)] = starting;
  }
  void clear() {
    std::lock_guard<std::mutex> g(lock);
    told.assign(params.size(), false);
  }
  // all: every parameter told, its last value the one of `want` (by ID;
  // within the rounding of a value the engine's state stores as text).
  bool all(const std::vector<float>& want) {
    std::lock_guard<std::mutex> g(lock);
    for (size_t id = 0; id < params.size(); ++id)
      if (!told[id] || !(std::fabs(last[id] - want[id]) <= 1e-6f)) return false;
    return true;
  }
  std::string text() {
    std::lock_guard<std::mutex> g(lock);
    std::string t;
    for (size_t id = 0; id < params.size(); ++id)
      t += std::to_string(id) + (told[id] ? "=" : "?") + juce::String(last[id], 9).toStdString() + " ";
    return t;
  }

  std::vector<juce::AudioProcessorParameter*> params;
  std::mutex lock;
  std::vector<bool> open, told;
  std::vector<float> last;
};

// componentState: the component's state stream in the host's saved state
// (its IComponent part); empty when the host's state has none.
std::string componentState(juce::AudioPluginInstance& p) {
  juce::MemoryBlock saved;
  p.getStateInformation(saved);
  const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
  if (xml == nullptr) return {};
  juce::MemoryBlock stream;
  if (!stream.fromBase64Encoding(xml->getChildElementAllSubText("IComponent", {}))) return {};
  return std::string(static_cast<const char*>(stream.getData()), stream.getSize());
}

// effectPart: the effect's own state inside a component's state stream:
// after the client's VST 2 compatible header (176 bytes) and before the
// client's private data (eight zero bytes, the data, its length as a
// little-endian 64-bit number, then "JUCEPrivateData"); empty when the
// stream has not both.
std::string effectPart(const std::string& s) {
  constexpr size_t kHead = 176;
  const std::string tag = "JUCEPrivateData";
  if (s.size() < kHead + 16 + tag.size() || s.compare(s.size() - tag.size(), tag.size(), tag) != 0) return {};
  const auto n = static_cast<uint64_t>(juce::ByteOrder::littleEndianInt64(s.data() + s.size() - tag.size() - 8));
  if (n > s.size() - kHead - 16 - tag.size()) return {};
  return s.substr(kHead, s.size() - kHead - 16 - tag.size() - static_cast<size_t>(n));
}

// libraryState: the engine library's state in JUCE's VST 2 host.
std::string libraryState(juce::AudioPluginInstance& p) {
  juce::MemoryBlock m;
  p.getStateInformation(m);
  return std::string(static_cast<const char*>(m.getData()), m.getSize());
}

// StateReads: the component's state read again and again, in pairs of two
// reads in a row; `changes` counts the reads that differ from the one
// before. Two reads in a row differ only when a load lands between them, so
// each stretch allows one change for each load that may land in it.
struct StateReads {
  juce::AudioPluginInstance& p;
  std::string last;
  int changes = 0;

  explicit StateReads(juce::AudioPluginInstance& plugin) : p(plugin), last(componentState(plugin)) {}
  // pair: two reads in a row (no block, no message between them).
  void pair() {
    const std::string a = componentState(p), b = componentState(p);
    changes += (a != last) + (b != a);
    last = b;
  }
};

}  // namespace

// The component's state as a host reads it (a host compares states to tell
// whether a session changed): two reads in a row give the same bytes (unless
// a load lands between them) before any block, between the first blocks (the
// engine may boot on its own meanwhile), right after a program choice and
// between blocks until its load has landed, and after a state restore, where
// every read is the state restored. The effect's state inside the stream is the engine library's own
// in the VST 2 host at the same point: the client adds its VST 2 compatible
// header before it and its private data (the bypass switch) after, the same
// bytes every time.
TEST(ZuqVst3, StateReadsRepeatAndCarryTheEngineState) {
  ZuqCopy z("ZUQ");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  std::string error;
  constexpr int kBlock = 512;
  const std::vector<double> silence(kBlock, 0.0);
  auto library = host.open(host.vst2, ref.library, kBlock, false, error);
  ASSERT_NE(library, nullptr) << error;
  library->setCurrentProgram(kZuqDynamics);
  const std::string chosen = libraryState(*library);
  ASSERT_TRUE(settle(*library, kBlock, [&] { return library->getCurrentProgram() == kZuqDynamics; }, 20.0));
  const std::string loaded = libraryState(*library);
  ASSERT_FALSE(chosen.empty());
  ASSERT_FALSE(loaded.empty());

  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  {
    SCOPED_TRACE("fresh, before any block and between the first blocks");
    StateReads r(*zuq);
    EXPECT_FALSE(effectPart(r.last).empty()) << r.last.size() << " bytes";
    r.pair();
    for (int b = 0; b < 16; ++b) {
      through(*zuq, silence, kBlock);
      r.pair();
    }
    // Once at most: when the engine's own start-up landed.
    EXPECT_LE(r.changes, 1);
  }
  std::string stream;
  {
    SCOPED_TRACE("right after a program choice, until its load has landed");
    zuq->setCurrentProgram(kZuqDynamics);
    StateReads r(*zuq);
    // Read before the load lands, the program's state in the engine's form
    // for a choice not yet loaded (a load that came first gives the loaded
    // form).
    const std::string first = effectPart(r.last);
    EXPECT_TRUE(first == chosen || first == loaded) << first.size() << " bytes, not the program's "
                                                    << chosen.size() << " or " << loaded.size();
    r.pair();
    EXPECT_TRUE(settle(*zuq, kBlock, [&] {
      r.pair();
      return effectPart(r.last) == loaded;
    }, 20.0)) << "the engine library's state of the program loaded is " << loaded.size() << " bytes, the wrapper's "
              << effectPart(r.last).size();
    for (int b = 0; b < 8; ++b) {
      through(*zuq, silence, kBlock);
      r.pair();
    }
    // Once at most: when the load landed.
    EXPECT_LE(r.changes, 1);
    stream = r.last;
  }
  {
    SCOPED_TRACE("after a state restore");
    juce::MemoryBlock saved;
    zuq->getStateInformation(saved);
    auto again = host.open(host.vst3, z.bundle, kBlock, false, error);
    ASSERT_NE(again, nullptr) << error;
    again->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    StateReads r(*again);
    r.pair();
    for (int b = 0; b < 64; ++b) {
      through(*again, silence, kBlock);
      r.pair();
      juce::MessageManager::getInstance()->runDispatchLoopUntil(2);
    }
    // None: the restored state is read back before and after its load.
    EXPECT_EQ(r.changes, 0);
    EXPECT_TRUE(r.last == stream) << r.last.size() << " bytes read back from " << stream.size();
  }
}

// After every program or state load the host is told every parameter's
// engine value as an edit (what a host keeping its own copy of the values
// saves is what plays) and reads the titles the engine gives: Dynamics, then
// Room, whose Mix 2-8 read 0, each equal to the engine library's own values
// and names for the program in the VST 2 host; then Room with the output gain
// the host set, restored from the saved state into a new instance playing
// Dynamics.
TEST(ZuqVst3, EveryLoadTellsTheHostTheEngineValuesAndTitles) {
  constexpr int kZuqRoom = 2;  // the demo library's Room program
  // A load's deadline: with the planning a host gets (no estimate setting)
  // a load on a busy machine takes seconds.
  constexpr double kLoadSeconds = 60.0;
  ZuqCopy z("ZUQ");
  EngineDir ref(TV_TALVONCORE);
  Vst3Host host;
  std::string error;
  constexpr int kBlock = 512;
  auto engine = host.open(host.vst2, ref.library, kBlock, false, error);
  ASSERT_NE(engine, nullptr) << error;
  // The engine library's values and names for a program.
  auto valuesOf = [&](int program, std::vector<float>& values, std::vector<juce::String>& names) {
    engine->setCurrentProgram(program);
    if (!settle(*engine, kBlock, [&] { return engine->getCurrentProgram() == program; }, kLoadSeconds)) return false;
    values.clear();
    names.clear();
    for (int i = 0; i < kEngineParams; ++i) {
      values.push_back(engine->getParameters()[i]->getValue());
      names.push_back(engine->getParameters()[i]->getName(64));
    }
    return true;
  };
  std::vector<float> dynamics, room;
  std::vector<juce::String> dynamicsNames, roomNames;
  ASSERT_TRUE(valuesOf(kZuqDynamics, dynamics, dynamicsNames));
  ASSERT_TRUE(valuesOf(kZuqRoom, room, roomNames));
  ASSERT_NE(dynamicsNames, roomNames);

  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  ToldValues told(*zuq, kEngineParams);
  auto titles = [](juce::AudioPluginInstance& p) {
    std::vector<juce::String> t;
    for (int i = 0; i < kEngineParams; ++i)
      if (auto* prm = hostParameter(p, i)) t.push_back(prm->getName(64));
    return t;
  };
  for (const auto& [program, want, names] :
       {std::make_tuple(kZuqDynamics, dynamics, dynamicsNames), std::make_tuple(kZuqRoom, room, roomNames)}) {
    SCOPED_TRACE("program " + std::to_string(program));
    told.clear();
    zuq->setCurrentProgram(program);
    EXPECT_TRUE(settle(*zuq, kBlock, [&] { return told.all(want) && titles(*zuq) == names; }, kLoadSeconds))
        << told.text();
  }
  // The host's own output gain, in the engine before the state is saved.
  // Set once the host has handed the edits it was told to its controller:
  // JUCE's host passes an edit that comes from another thread (the plug-in
  // runs its own message thread) to its controller on a timer, at 60 Hz,
  // and that would write the told value over one set before it.
  auto* gainOut = hostParameter(*zuq, 9);
  ASSERT_NE(gainOut, nullptr);
  const auto handed = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  settle(*zuq, kBlock, [&] { return std::chrono::steady_clock::now() > handed; }, 5.0);
  gainOut->setValueNotifyingHost(0.3f);
  room[9] = 0.3f;
  int blocks = 0;
  settle(*zuq, kBlock, [&] { return ++blocks > 8; }, 5.0);
  juce::MemoryBlock saved;
  zuq->getStateInformation(saved);
  auto again = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(again, nullptr) << error;
  ToldValues restored(*again, kEngineParams);
  // The new instance plays Dynamics first, so the restore changes names and
  // values.
  again->setCurrentProgram(kZuqDynamics);
  ASSERT_TRUE(settle(*again, kBlock, [&] { return restored.all(dynamics) && titles(*again) == dynamicsNames; },
                     kLoadSeconds))
      << restored.text();
  restored.clear();
  again->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
  EXPECT_TRUE(settle(*again, kBlock, [&] { return restored.all(room) && titles(*again) == roomNames; }, kLoadSeconds))
      << restored.text();
}

#ifdef TV_RECFX
extern "C" __attribute__((visibility("default"))) RecControl* tv_recfx_control() {
  static RecControl control;
  return &control;
}

namespace {

// recorderAsEngine: the bundle copy's engine library replaced by the
// recording effect (under the name the bundle's configuration gives).
void recorderAsEngine(const ZuqCopy& z) {
  const std::string resources = z.bundle + "/Contents/Resources/";
  std::filesystem::remove(resources + "talvoncore.so");
  std::filesystem::copy_file(TV_RECFX, resources + "engine.so");
}

}  // namespace

// MIDI controllers still reach the engine (the recording effect in the
// bundle's place of the engine), on every channel, while the host's
// parameter changes reach the engine's parameters and no MIDI.
TEST(ZuqVst3, MidiControllersAndParametersReachTheEngine) {
  RecControl& rec = *tv_recfx_control();
  rec.fresh();
  ZuqCopy z("ZUQ");
  recorderAsEngine(z);
  Vst3Host host;
  std::string error;
  constexpr int kBlock = 256;
  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  juce::AudioBuffer<float> audio(2, kBlock);
  audio.clear();
  juce::MidiBuffer midi;
  midi.addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 0);
  midi.addEvent(juce::MidiMessage::controllerEvent(16, 74, 127), 0);
  rec.reset();
  zuq->processBlock(audio, midi);
  std::vector<RecControl::Event> got(rec.events, rec.events + std::min(rec.eventCount, RecControl::kMaxEvents));
  std::sort(got.begin(), got.end(), [](const auto& a, const auto& b) { return a.status < b.status; });
  const std::vector<RecControl::Event> want{{0, 0, 0xB0, 7, 100}, {0, 0, 0xBF, 74, 127}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(rec.paramSets, 0);

  auto* gain = hostParameter(*zuq, 0);
  ASSERT_NE(gain, nullptr);
  EXPECT_EQ(gain->getName(64), juce::String("Gain"));
  midi.clear();
  rec.reset();
  gain->setValueNotifyingHost(0.3f);
  zuq->processBlock(audio, midi);
  EXPECT_EQ(rec.eventCount, 0);
  EXPECT_GE(rec.paramSets, 1);
  EXPECT_FLOAT_EQ(rec.setValues[0], 0.3f);
}

namespace {

// HandlerLog: the host's component handler, writing down the restarts the
// controller asks for and the edits it reports, each with whether it came
// between the ends of a gesture (from any thread).
struct HandlerLog : Steinberg::Vst::IComponentHandler {
  struct Edit {
    Steinberg::Vst::ParamID id;
    double value;
    bool inGesture;
  };
  std::mutex lock;
  std::vector<Steinberg::int32> restarts;
  std::vector<Edit> edits;
  std::vector<Steinberg::Vst::ParamID> open;

  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::Vst::IComponentHandler::iid) ||
        Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown::iid)) {
      *obj = this;
      return Steinberg::kResultOk;
    }
    *obj = nullptr;
    return Steinberg::kNoInterface;
  }
  Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
  Steinberg::uint32 PLUGIN_API release() override { return 1; }
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
    std::lock_guard<std::mutex> g(lock);
    open.push_back(id);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue v) override {
    std::lock_guard<std::mutex> g(lock);
    edits.push_back({id, v, std::find(open.begin(), open.end(), id) != open.end()});
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) override {
    std::lock_guard<std::mutex> g(lock);
    const auto at = std::find(open.begin(), open.end(), id);
    if (at != open.end()) open.erase(at);
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32 flags) override {
    std::lock_guard<std::mutex> g(lock);
    restarts.push_back(flags);
    return Steinberg::kResultOk;
  }
};

// ConnectedController: the controller of a component driven straight
// through the VST3 interfaces, made from the module's factory, given a
// HandlerLog as its component handler and connected to the component as a
// host connects them; undone (disconnected, its handler taken back,
// terminated) when it goes. `ok` is false, with a failure, when any step
// failed.
struct ConnectedController {
  Steinberg::Vst::IEditController* controller = nullptr;
  HandlerLog log;
  Steinberg::Vst::IConnectionPoint *fromComponent = nullptr, *fromController = nullptr;
  bool ok = false;

  explicit ConnectedController(RawZuq& zuq) {
    Steinberg::TUID cid{};
    EXPECT_EQ(zuq.component->getControllerClassId(cid), Steinberg::kResultOk);
    using Get = Steinberg::IPluginFactory* (*)();
    auto get = reinterpret_cast<Get>(dlsym(zuq.lib, "GetPluginFactory"));
    Steinberg::IPluginFactory* f = get == nullptr ? nullptr : get();
    EXPECT_NE(f, nullptr);
    if (f == nullptr) return;
    void* obj = nullptr;
    const auto made = f->createInstance(cid, Steinberg::Vst::IEditController::iid, &obj);
    f->release();
    EXPECT_EQ(made, Steinberg::kResultOk);
    if (made != Steinberg::kResultOk) return;
    controller = static_cast<Steinberg::Vst::IEditController*>(obj);
    EXPECT_EQ(controller->initialize(nullptr), Steinberg::kResultOk);
    controller->setComponentHandler(&log);
    zuq.component->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&fromComponent));
    controller->queryInterface(Steinberg::Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&fromController));
    EXPECT_NE(fromComponent, nullptr);
    EXPECT_NE(fromController, nullptr);
    if (fromComponent == nullptr || fromController == nullptr) return;
    fromComponent->connect(fromController);
    fromController->connect(fromComponent);
    ok = true;
  }
  ~ConnectedController() {
    if (controller == nullptr) return;
    if (fromComponent != nullptr && fromController != nullptr) {
      fromController->disconnect(fromComponent);
      fromComponent->disconnect(fromController);
    }
    if (fromController != nullptr) fromController->release();
    if (fromComponent != nullptr) fromComponent->release();
    controller->setComponentHandler(nullptr);
    controller->terminate();
    controller->release();
  }
};

}  // namespace

// A host sets its component handler and connects the controller to the
// component, then lists the parameters into its own tables. The controller
// makes its parameters on that connection holding the engine's values (the
// recording effect's 0, where the defaults it reports are 0.5 and 0.25),
// and asks the host for no restart: a restart requested then came on the
// plug-in's own message thread while the host was still listing the
// parameters. The restarts the host gets are the two for the values that
// land in the engine afterwards, and no more.
TEST(ZuqVst3, ControllerConnectsWithTheEngineValuesAndAsksForNoRestart) {
  RecControl& rec = *tv_recfx_control();
  rec.fresh();
  ZuqCopy z("ZUQ");
  recorderAsEngine(z);
  RawZuq zuq(z.module);
  ASSERT_NE(zuq.component, nullptr);
  ASSERT_NE(rec.effect, nullptr);
  ConnectedController connected(zuq);
  ASSERT_TRUE(connected.ok);
  Steinberg::Vst::IEditController* controller = connected.controller;
  HandlerLog& log = connected.log;

  ASSERT_GE(controller->getParameterCount(), 4);
  for (Steinberg::Vst::ParamID id = 0; id < 4; ++id) EXPECT_EQ(controller->getParamNormalized(id), 0.0) << id;
  auto restarts = [&] {
    std::lock_guard<std::mutex> g(log.lock);
    return log.restarts;
  };
  // Two values landing in the engine, one after the other, each shown to the
  // host by the display poll as one restart. The poll that shows the second
  // is posted after the first was handled, long after the connection.
  for (size_t n = 1; n <= 2; ++n) {
    const float value = 0.25f * static_cast<float>(n);
    rec.land(rec.effect, 0, value);
    EXPECT_TRUE(until([&] { return restarts().size() >= n; })) << n;
    EXPECT_FLOAT_EQ(static_cast<float>(controller->getParamNormalized(0)), value);
  }
  EXPECT_EQ(restarts(), (std::vector<Steinberg::int32>{Steinberg::Vst::kParamValuesChanged,
                                                       Steinberg::Vst::kParamValuesChanged}));
}

// A program load landing in the engine (the recording effect's, reported
// to its host as the engine reports one) tells the host, through the
// controller, every engine parameter's value as an edit inside a gesture,
// the ones the load moved and the ones it did not, and that the titles
// changed, after every load: a host keeping its own copy of the values (to
// save them) holds the engine's.
TEST(ZuqVst3, EveryLandedLoadTellsTheHostEveryValueAndTheTitles) {
  RecControl& rec = *tv_recfx_control();
  rec.fresh();
  rec.programs = 3;
  rec.holdLoads = true;
  ZuqCopy z("ZUQ");
  recorderAsEngine(z);
  RawZuq zuq(z.module);
  ASSERT_NE(zuq.component, nullptr);
  ASSERT_NE(rec.effect, nullptr);
  ConnectedController connected(zuq);
  ASSERT_TRUE(connected.ok);
  HandlerLog& log = connected.log;
  constexpr Steinberg::Vst::ParamID kRecParams = 4;
  for (int program : {1, 2, 2}) {
    SCOPED_TRACE("program " + std::to_string(program));
    {
      std::lock_guard<std::mutex> g(log.lock);
      log.edits.clear();
      log.restarts.clear();
    }
    {
      std::lock_guard<std::mutex> g(rec.lock);
      rec.waiting.push_back(program);
    }
    // The load sets the first parameter to (program + 1) / 10; the others
    // stay 0.
    rec.landProgram(rec.effect);
    const float landed = 0.1f * static_cast<float>(program + 1);
    std::string seen;
    auto told = [&] {
      std::lock_guard<std::mutex> g(log.lock);
      std::vector<bool> edited(kRecParams, false);
      seen.clear();
      for (const HandlerLog::Edit& e : log.edits) {
        seen += std::to_string(e.id) + "=" + std::to_string(e.value) + (e.inGesture ? " " : " (no gesture) ");
        if (e.id < kRecParams && e.inGesture && static_cast<float>(e.value) == (e.id == 0 ? landed : 0.0f))
          edited[e.id] = true;
      }
      bool titles = false;
      for (Steinberg::int32 f : log.restarts) titles = titles || (f & Steinberg::Vst::kParamTitlesChanged) != 0;
      return titles && std::all_of(edited.begin(), edited.end(), [](bool b) { return b; });
    };
    EXPECT_TRUE(until(told)) << "edits: " << seen;
  }
}

// Program choices through the VST3 client, with the recording effect in
// the engine's place holding its loads (it names the program playing before
// until a load lands, as the engine does): a choice back to the program
// still playing, made before the other choice loaded, reaches the effect,
// and the reports of the loads landing choose nothing again and leave the
// host on the program chosen last.
TEST(ZuqVst3, AQuickChoiceBackLandsAndLoadReportsChooseNothing) {
  RecControl& rec = *tv_recfx_control();
  rec.fresh();
  rec.programs = 4;
  ZuqCopy z("ZUQ");
  recorderAsEngine(z);
  Vst3Host host;
  std::string error;
  constexpr int kBlock = 256;
  auto zuq = host.open(host.vst3, z.bundle, kBlock, false, error);
  ASSERT_NE(zuq, nullptr) << error;
  ASSERT_EQ(zuq->getNumPrograms(), 4);
  ASSERT_EQ(zuq->getCurrentProgram(), 0);
  auto* gain = hostParameter(*zuq, 0);
  ASSERT_NE(gain, nullptr);
  // Loads held from here on (JUCE's VST 2 host in the plug-in selects
  // program 0 when it opens the effect).
  rec.holdLoads = true;
  rec.reset();
  const auto loads = [&rec] {
    std::string t;
    for (int p : rec.loadList()) t += std::to_string(p) + " ";
    return t;
  };
  zuq->setCurrentProgram(1);
  ASSERT_TRUE(settle(*zuq, kBlock, [&] { return rec.loadList() == std::vector<int>{1}; }, 10.0)) << loads();
  zuq->setCurrentProgram(0);
  EXPECT_TRUE(settle(*zuq, kBlock, [&] { return rec.loadList() == std::vector<int>{1, 0}; }, 10.0)) << loads();
  // Each load sets the first parameter as it lands: the host shows that
  // value once the report has passed through the client.
  for (int program : {1, 0}) {
    SCOPED_TRACE(program);
    rec.landProgram(rec.effect);
    const float landed = 0.1f * static_cast<float>(program + 1);
    EXPECT_TRUE(settle(*zuq, kBlock, [&] { return std::fabs(gain->getValue() - landed) < 1e-6f; }, 10.0))
        << gain->getValue();
  }
  EXPECT_EQ(rec.selectionList(), (std::vector<int>{1, 0}));
  EXPECT_EQ(rec.playing, 0);
  EXPECT_EQ(zuq->getCurrentProgram(), 0);
}
#endif  // TV_RECFX

#endif  // TV_ZUQ_MODULE
