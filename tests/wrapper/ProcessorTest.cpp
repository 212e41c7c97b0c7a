// The wrapper processor around the recording effect: parameter shaping,
// state loads, the case without engine, layout checks with the speaker
// arrangements they announce, and the AAX identifiers.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "engine/plugin/VstCodes.h"
#include "tests/wrapper/WrapRig.h"
#include "wrapper/ZUQ3AudioProcessor.h"

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

using Set = juce::AudioChannelSet;

// AsWrapper: processors made in its scope are made for wrapper type `t`.
struct AsWrapper {
  explicit AsWrapper(juce::AudioProcessor::WrapperType t) {
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = t;
    juce::AudioProcessor::setTypeOfNextNewPlugin(t);
  }
  ~AsWrapper() {
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Undefined;
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
  }
};

}  // namespace

TEST(WrapProcessor, ParametersAsHostsWantThem) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  ASSERT_NE(p.engine(), nullptr) << p.loadError();
  EXPECT_EQ(p.getName(), "ZUQ.Recorder");
  ASSERT_EQ(p.getNumParameters(), 4);
  EXPECT_EQ(p.getParameterDefaultValue(0), 0.5f);   // engine: no default
  EXPECT_EQ(p.getParameterDefaultValue(1), 0.0f);   // a real 0 stays
  EXPECT_EQ(p.getParameterDefaultValue(2), 0.25f);
  EXPECT_FALSE(p.isMetaParameter(0));
  EXPECT_TRUE(p.isMetaParameter(1));
  EXPECT_TRUE(p.isMetaParameter(2));
  EXPECT_FALSE(p.isMetaParameter(3));
  // JUCE's VST 2 host reports its default step count (far above the limit).
  EXPECT_EQ(p.getParameterNumSteps(0), 1001);
  EXPECT_TRUE(p.ready());
  p.setParameter(0, 0.75f);
  EXPECT_FLOAT_EQ(p.getParameter(0), 0.75f);
}

// Hosts send back the values they were shown. A write of the value the
// host was last shown, after the engine moved away from it on its own (a
// program or state load landed), is an echo: the engine keeps its value (a
// host writing back what it read before the engine started does not mute
// it). So is the value shown before such a move while the host may not have
// seen the move yet (its echo races the report). Any other write, the
// earlier value once the display polls gave the host time to see the new
// one, and the shown value where the engine holds it within its own
// rounding, reach the engine.
TEST(WrapProcessor, HostEchoesOfShownValuesKeepALoadedValue) {
  WrapBundle b;
  b.recfx();
  ZUQ3AudioProcessor p;
  ASSERT_TRUE(p.ready());
  RecControl& rec = recorder();
  ASSERT_NE(rec.land, nullptr);
  struct Step {
    const char* what;
    float landed;  // what a load landing in the engine sets first (< 0: nothing)
    int reports;   // engine reports shown to the host before the write
    int polls;     // display polls before the write
    float write;   // what the host writes
    float want;    // the engine's value after it
  };
  const Step steps[] = {
      {"the value read at the start, after the engine's own load", 0.5f, 0, 0, 0.0f, 0.5f},
      {"a value of the host's own", -1.0f, 0, 0, 0.2f, 0.2f},
      {"that value again, after a load landed", 0.7f, 0, 0, 0.2f, 0.7f},
      {"the shown value again before the poll", -1.0f, 0, 0, 0.2f, 0.7f},
      {"the earlier value racing the report of the load", -1.0f, 1, 0, 0.2f, 0.7f},
      {"the earlier value one poll later", -1.0f, 0, 1, 0.2f, 0.7f},
      {"the earlier value once the host had time to see the load", -1.0f, 0, 1, 0.2f, 0.2f},
      {"the shown value where the engine rounded it", 0.2004f, 0, 0, 0.2f, 0.2f},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.landed >= 0.0f) rec.land(rec.effect, 0, s.landed);
    for (int i = 0; i < s.reports; ++i) p.showEngine();
    for (int i = 0; i < s.polls; ++i) p.showEngine(true);
    p.setParameter(0, s.write);
    EXPECT_FLOAT_EQ(p.engine()->getParameter(0), s.want);
  }
}

TEST(WrapProcessor, StateLoads) {
  {
    SCOPED_TRACE("state-bypass round trip around the chunk");
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    ASSERT_NE(p.engine(), nullptr);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);
    recorder().reset();
    recorder().stateBypass = 3;
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(recorder().callList(), (std::vector<std::string>{"vendor 8", "setChunk chunk-0", "vendor 9 3"}));
    EXPECT_EQ(p.heldStateBypass(), 3);
    EXPECT_TRUE(p.ready());
    // The same state at an odd address, as a VST3 stream holds it: the
    // engine's host reads it as aligned records (the sanitizer stage
    // catches a misaligned read).
    juce::MemoryBlock odd(state.getSize() + 1);
    odd.copyFrom(state.getData(), 1, state.getSize());
    recorder().reset();
    p.setStateInformation(static_cast<const char*>(odd.getData()) + 1, static_cast<int>(state.getSize()));
    EXPECT_EQ(recorder().callList(), (std::vector<std::string>{"vendor 8", "setChunk chunk-0", "vendor 9 3"}));
  }
  {
    // States whose counts or lengths run past their end (JUCE's VST 2 host
    // reads them in place, trusting what they say) reach the engine's host
    // not at all: no state-bypass calls, no chunk.
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    auto record = [](const char* kind, size_t size, std::initializer_list<std::pair<size_t, uint32_t>> numbers,
                     char fill = 0) {
      std::string s(size, fill);
      s.replace(0, 4, "CcnK");
      s.replace(8, 4, kind);
      for (const auto& [at, v] : numbers)
        for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (24 - 8 * i));
      return s;
    };
    const std::pair<const char*, std::string> cases[] = {
        {"chunk bank shorter than its head", record("FBCh", 100, {})},
        {"program with more parameters than bytes", record("FxCk", 60, {{24, 1000}})},
        {"program chunk shorter than its head", record("FPCh", 40, {})},
        {"chunk bank with a negative chunk size", record("FBCh", 200, {{156, 0xFFFFFFFF}})},
        {"chunk bank, magic in the other byte order, shorter than its head", record("hCBF", 100, {})},
        {"program whose name runs on", record("FxCk", 60, {{24, 1}}, 'x')},
        {"bank of five programs holding one", record("FxBk", 156 + 56, {{24, 5}, {156 + 24, 0}})},
    };
    for (const auto& [label, state] : cases) {
      SCOPED_TRACE(label);
      recorder().reset();
      p.setStateInformation(state.data(), static_cast<int>(state.size()));
      EXPECT_TRUE(recorder().callList().empty());
      EXPECT_TRUE(p.ready());
    }
  }
  {
    SCOPED_TRACE("SETCHUNK 0: the engine gets nothing");
    WrapBundle b;
    b.recfx();
    b.config("<SETCHUNK>0</SETCHUNK>");
    ZUQ3AudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    recorder().reset();
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_TRUE(recorder().callList().empty());
  }
  {
    SCOPED_TRACE("STATEBYPASS 0: the chunk alone");
    WrapBundle b;
    b.recfx();
    b.config("<STATEBYPASS>0</STATEBYPASS>");
    ZUQ3AudioProcessor p;
    juce::MemoryBlock state;
    p.getStateInformation(state);
    recorder().reset();
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    EXPECT_EQ(recorder().callList(), (std::vector<std::string>{"setChunk chunk-0"}));
  }
}

// Program choices around the recording effect holding its loads, which
// names the program playing before until a load lands: every choice made
// while loads wait reaches the effect (a quick choice back to the program
// still playing included), the processor names the last choice meanwhile,
// and the program that plays in the end is the last one chosen. With
// nothing waiting, choosing the program that plays reaches nothing.
TEST(WrapProcessor, ProgramChoicesWhileLoadsWait) {
  struct Case {
    const char* what;
    std::vector<int> choices;  // made one after the other, from program 0 playing
    std::vector<int> loads;    // the selections the effect takes
    int named;                 // getCurrentProgram before the loads land
    int plays;                 // and once they have
  };
  const Case cases[] = {
      {"back to the playing program before the other loaded", {1, 0}, {1, 0}, 0, 0},
      {"there and back and there again", {1, 0, 1}, {1, 0, 1}, 1, 1},
      {"one choice", {1}, {1}, 1, 1},
      {"the waiting choice again", {1, 1}, {1}, 1, 1},
      {"the playing program with nothing waiting", {0}, {}, 0, 0},
      {"a number past the last program", {9}, {3}, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WrapBundle b;
    b.recfx();
    RecControl& rec = recorder();
    rec.programs = 4;
    ZUQ3AudioProcessor p;
    ASSERT_NE(p.engine(), nullptr) << p.loadError();
    ASSERT_EQ(p.getNumPrograms(), 4);
    // Loads held from here on (JUCE's VST 2 host selects program 0 when it
    // opens the effect).
    rec.holdLoads = true;
    rec.reset();
    for (int choice : c.choices) p.setCurrentProgram(choice);
    EXPECT_EQ(rec.loadList(), c.loads);
    EXPECT_EQ(p.getCurrentProgram(), c.named);
    while (rec.loadsWaiting()) rec.landProgram(rec.effect);
    EXPECT_EQ(p.getCurrentProgram(), c.plays);
    EXPECT_EQ(rec.loadList(), c.loads);
  }
}

// What the processor names as its program once its choice no longer
// counts: the engine's own after a state restore (the state brings its
// program), and after everything chosen has run, even while a request the
// engine queued itself waits.
TEST(WrapProcessor, ProgramNamedAfterTheChoiceRan) {
  WrapBundle b;
  b.recfx();
  RecControl& rec = recorder();
  rec.programs = 4;
  ZUQ3AudioProcessor p;
  ASSERT_NE(p.engine(), nullptr) << p.loadError();
  rec.holdLoads = true;
  p.setCurrentProgram(2);
  ASSERT_EQ(p.getCurrentProgram(), 2);
  juce::MemoryBlock state;
  p.getStateInformation(state);
  p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  EXPECT_TRUE(rec.loadsWaiting());
  EXPECT_EQ(p.getCurrentProgram(), 0);
  rec.landProgram(rec.effect);
  p.setCurrentProgram(3);
  rec.landProgram(rec.effect);
  ASSERT_EQ(p.getCurrentProgram(), 3);
  {
    std::lock_guard<std::mutex> g(rec.lock);
    rec.playing = 1;
    rec.waiting.push_back(2);
  }
  EXPECT_EQ(p.getCurrentProgram(), 1);
}

TEST(WrapProcessor, WithoutEngine) {
  WrapBundle b;
  ZUQ3AudioProcessor p;
  EXPECT_EQ(p.engine(), nullptr);
  EXPECT_EQ(p.loadError(), "Can not find KAVRO engine ");
  EXPECT_EQ(p.getName(), "ZUQ");
  EXPECT_EQ(p.getNumParameters(), 0);
  EXPECT_EQ(p.getNumPrograms(), 1);
  EXPECT_EQ(p.getCurrentProgram(), 0);
  EXPECT_EQ(p.getParameterDefaultValue(0), 0.5f);
  EXPECT_EQ(p.getTailLengthSeconds(), 0.0);
  EXPECT_FALSE(p.ready());
  juce::MemoryBlock state;
  p.getStateInformation(state);
  EXPECT_EQ(state.getSize(), 0u);
  EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::discreteChannels(6), Set::mono(), Set::discreteChannels(6))));

  WrapBundle folder;
  std::filesystem::create_directories(folder.resources + "/engine.so");
  ZUQ3AudioProcessor q;
  EXPECT_EQ(q.engine(), nullptr);
}

TEST(WrapProcessor, LayoutChecks) {
  {
    SCOPED_TRACE("default mode");
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    recorder().reset();
    EXPECT_FALSE(p.isBusesLayoutSupported(buses(Set::quadraphonic(), Set::mono(), Set::stereo())));
    EXPECT_FALSE(p.isBusesLayoutSupported(buses(Set::stereo(), Set::mono(), Set::quadraphonic())));
    EXPECT_TRUE(recorder().arrangementList().empty());
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::mono(), Set::mono(), Set::stereo())));
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::stereo(), Set::stereo(), Set::mono())));
    const auto sent = recorder().arrangementList();
    ASSERT_EQ(sent.size(), 2u);
    for (const auto& a : sent) {
      EXPECT_EQ(a.inType, 11);
      EXPECT_EQ(a.inChannels, 4);
      EXPECT_EQ(a.outType, vst::kArrStereo);
      EXPECT_EQ(a.outChannels, 2);
    }
  }
  {
    SCOPED_TRACE("AAX");
    AsWrapper aax(juce::AudioProcessor::wrapperType_AAX);
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    EXPECT_FALSE(p.isBusesLayoutSupported(buses(Set::stereo(), Set::mono(), Set::mono())));
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::mono(), Set::mono(), Set::mono())));
  }
  {
    SCOPED_TRACE("multichannel mode");
    AsWrapper vst3(juce::AudioProcessor::wrapperType_VST3);
    WrapBundle b;
    b.recfx();
    b.config("<INPUTCHANNELS>8</INPUTCHANNELS><OUTPUTCHANNELS>2</OUTPUTCHANNELS>");
    ZUQ3AudioProcessor p;
    EXPECT_EQ(p.getChannelCountOfBus(true, 0), 8);
    EXPECT_EQ(p.getChannelCountOfBus(true, 1), 1);
    recorder().reset();
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::stereo(), Set::mono(), Set::stereo())));
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::discreteChannels(8), Set::mono(), Set::stereo())));
    p.setReaper(true);
    EXPECT_FALSE(p.isBusesLayoutSupported(buses(Set::stereo(), Set::mono(), Set::stereo())));
    EXPECT_TRUE(p.isBusesLayoutSupported(buses(Set::discreteChannels(8), Set::mono(), Set::stereo())));
    const auto sent = recorder().arrangementList();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].inType, vst::kArrUserDefined);
    EXPECT_EQ(sent[0].inChannels, 8);
    EXPECT_EQ(sent[0].outType, vst::kArrStereo);
    EXPECT_EQ(sent[0].outChannels, 2);
  }
}

TEST(WrapProcessor, AaxIdentifiers) {
  WrapBundle b;
  ZUQ3AudioProcessor p;
  constexpr juce::int32 base = 0x6A636161;
  struct Case {
    Set in, out;
    juce::int32 id;
  };
  const Case cases[] = {
      {Set::stereo(), Set::stereo(), base + 2},        {Set::mono(), Set::stereo(), base + 1},
      {Set::create5point1(), Set::stereo(), base + 8}, {Set::create5point1(), Set::create5point1(), base},
      {Set::create7point1(), Set::stereo(), base + 4}, {Set::discreteChannels(8), Set::stereo(), base + 4},
      {Set::create7point1point2(), Set::stereo(), base + 14}, {Set::create7point0(), Set::stereo(), base + 11},
      {Set::discreteChannels(3), Set::stereo(), base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in.getDescription().toStdString());
    EXPECT_EQ(p.getAAXPluginIDForMainBusConfig(c.in, c.out, false), c.id);
  }
  EXPECT_EQ(p.getAAXPluginIDForMainBusConfig(Set::stereo(), Set::stereo(), true), 0x6A796161 + 2);
}

namespace {

// HostSide: what a host listening to the processor hears.
struct HostSide : juce::AudioProcessorListener {
  std::vector<std::pair<int, float>> changes;
  int gestures = 0;
  void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float v) override { changes.emplace_back(i, v); }
  void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
  void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++gestures; }
  void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++gestures; }
};

void drain() { pump(30); }

}  // namespace

TEST(WrapProcessor, EngineReportsReachTheHost) {
  {
    SCOPED_TRACE("TSAFE off: at once, and not sent back into the engine");
    WrapBundle b;
    b.recfx();
    b.config("<TSAFE>0</TSAFE>");
    ZUQ3AudioProcessor p;
    HostSide host;
    p.addListener(&host);
    p.listener().audioProcessorParameterChangeGestureBegin(p.engine(), 0);
    p.listener().audioProcessorParameterChanged(p.engine(), 0, 0.3f);
    p.listener().audioProcessorParameterChangeGestureEnd(p.engine(), 0);
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_EQ(host.changes[0], std::make_pair(0, 0.3f));
    EXPECT_EQ(host.gestures, 2);
    EXPECT_EQ(p.engine()->getParameter(0), 0.0f);
    EXPECT_TRUE(p.ready());
    p.removeListener(&host);
  }
  {
    SCOPED_TRACE("TSAFE on: posted, and then passed to the engine too");
    WrapBundle b;
    b.recfx();
    ZUQ3AudioProcessor p;
    HostSide host;
    p.addListener(&host);
    p.listener().audioProcessorParameterChanged(p.engine(), 0, 0.3f);
    EXPECT_TRUE(host.changes.empty());
    drain();
    ASSERT_EQ(host.changes.size(), 1u);
    EXPECT_FLOAT_EQ(p.engine()->getParameter(0), 0.3f);
    p.removeListener(&host);
  }
  {
    SCOPED_TRACE("posted reports outlived by their processor do nothing");
    WrapBundle b;
    b.recfx();
    auto p = std::make_unique<ZUQ3AudioProcessor>();
    p->listener().audioProcessorParameterChangeGestureBegin(p->engine(), 0);
    p->listener().audioProcessorParameterChanged(p->engine(), 1, 0.5f);
    p.reset();
    drain();
  }
}
