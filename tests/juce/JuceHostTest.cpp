// The engine's effect library in a third-party VST 2 host (JUCE's plug-in
// host, headless): it scans and loads the library beside a generated demo
// library, processes audio, lists the effect's parameters and takes back a
// saved state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "engine/plugin/VstAbi.h"
#include "tests/juce/JuceConfig.h"
#include "tests/support/EngineDir.h"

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

  std::unique_ptr<juce::AudioPluginInstance> open(const juce::PluginDescription& d, std::string& error) {
    juce::String why;
    auto p = format.createInstanceFromDescription(d, kRate, kBlock, why);
    error = why.toStdString();
    if (p != nullptr) {
      p->setPlayConfigDetails(2, 2, kRate, kBlock);
      p->prepareToPlay(kRate, kBlock);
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

}  // namespace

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
  ASSERT_GT(first->getNumPrograms(), 2);
  first->setCurrentProgram(2);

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
  // partitions round differently). After a chunk restore
  // the effect still reports program 0, so the program number is not
  // compared.
  juce::MemoryBlock state;
  first->getStateInformation(state);
  ASSERT_GT(state.getSize(), 0u) << "the effect saves a state";
  auto second = host.open(desc, error);
  ASSERT_NE(second, nullptr) << error;
  second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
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
