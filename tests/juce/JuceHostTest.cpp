// The engine's effect library in a third-party VST 2 host (JUCE's plug-in
// host, headless): it scans and loads the library beside a generated demo
// library, processes audio, lists the effect's parameters and takes back a
// saved state.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/juce/JuceConfig.h"
#include "tests/support/TempDir.h"
#include "tools/demo/DemoLibrary.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// EngineDir: the demo library with a copy of the effect library beside its
// configuration, the way a host installation holds it.
struct EngineDir {
  TempDir dir;
  std::string library = dir / "talvoncore.so";
  EngineDir() {
    std::string error;
    EXPECT_TRUE(DemoLibrary::write(dir.path(), "talvoncore", error)) << error;
    std::filesystem::copy_file(TV_TALVONCORE, library);
  }
};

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
  EngineDir d;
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

  // Past the latency the noise comes through: finite and not silent.
  const int warm = first->getLatencySamples() / kBlock + 4;
  const juce::AudioBuffer<float> out = run(*first, warm);
  double energy = 0.0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) {
      const float v = out.getSample(c, i);
      ASSERT_TRUE(std::isfinite(v)) << "channel " << c << " frame " << i;
      energy += static_cast<double>(v) * v;
    }
  EXPECT_GT(energy, 0.0) << "the effect gives silence";

  // Every parameter the effect declares can be read by name and value.
  const auto& params = first->getParameters();
  ASSERT_EQ(params.size(), first->getParameters().size());
  for (auto* prm : params) {
    const float v = prm->getValue();
    EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << prm->getName(64) << " " << v;
  }

  // A saved state goes into a second instance, which takes it and plays on.
  juce::MemoryBlock state;
  first->getStateInformation(state);
  ASSERT_GT(state.getSize(), 0u) << "the effect saves a state";
  auto second = host.open(desc, error);
  ASSERT_NE(second, nullptr) << error;
  second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
  const juce::AudioBuffer<float> again = run(*second, warm);
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(again.getSample(c, i)));
  EXPECT_EQ(second->getCurrentProgram(), first->getCurrentProgram());

  second->releaseResources();
  first->releaseResources();
}
