#pragma once
// RawZuq: the wrapper plug-in's component loaded from a bundle copy and
// driven through the VST3 interfaces, and the counts of a block's output.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include "tests/juce/JuceConfig.h"

#include <juce_core/juce_core.h>

// RawZuq: the plug-in's component driven straight through the VST3
// interfaces, so a test chooses the host's call order itself (JUCE's host
// keeps to the order the interfaces ask for): main stereo buses active, the
// side-chain left off.
struct RawZuq {
  void* lib = nullptr;
  Steinberg::Vst::IComponent* component = nullptr;
  Steinberg::Vst::IAudioProcessor* processor = nullptr;

  explicit RawZuq(const std::string& module) {
    lib = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(lib, nullptr) << dlerror();
    if (lib == nullptr) return;
    using Get = Steinberg::IPluginFactory* (*)();
    auto get = reinterpret_cast<Get>(dlsym(lib, "GetPluginFactory"));
    Steinberg::IPluginFactory* f = get == nullptr ? nullptr : get();
    if (f == nullptr) return;
    Steinberg::PClassInfo info{};
    for (Steinberg::int32 i = 0; i < f->countClasses(); ++i)
      if (f->getClassInfo(i, &info) == Steinberg::kResultOk && std::strcmp(info.category, kVstAudioEffectClass) == 0) {
        void* obj = nullptr;
        if (f->createInstance(info.cid, Steinberg::Vst::IComponent::iid, &obj) == Steinberg::kResultOk)
          component = static_cast<Steinberg::Vst::IComponent*>(obj);
        break;
      }
    f->release();
    if (component == nullptr) return;
    component->initialize(nullptr);
    void* obj = nullptr;
    if (component->queryInterface(Steinberg::Vst::IAudioProcessor::iid, &obj) == Steinberg::kResultOk)
      processor = static_cast<Steinberg::Vst::IAudioProcessor*>(obj);
    component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
    component->activateBus(Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
  }
  ~RawZuq() {
    if (processor != nullptr) processor->release();
    if (component != nullptr) {
      component->terminate();
      component->release();
    }
  }

  bool setup(double rate, int block) {
    Steinberg::Vst::ProcessSetup s{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, block, rate};
    return processor->setupProcessing(s) == Steinberg::kResultOk;
  }
  void activate(bool on) {
    if (!on) processor->setProcessing(false);
    component->setActive(on);
    if (on) processor->setProcessing(true);
  }
  // arrange: the host's speaker arrangements for the main input, the
  // side-chain and the output; the component's answer.
  Steinberg::tresult arrange(Steinberg::Vst::SpeakerArrangement in, Steinberg::Vst::SpeakerArrangement side,
                             Steinberg::Vst::SpeakerArrangement out) {
    Steinberg::Vst::SpeakerArrangement ins[] = {in, side}, outs[] = {out};
    return processor->setBusArrangements(ins, 2, outs, 1);
  }
  // channels: the channel count of a bus as the component reports it.
  int channels(Steinberg::Vst::BusDirection dir, int bus) {
    Steinberg::Vst::SpeakerArrangement a = 0;
    if (processor->getBusArrangement(dir, bus, a) != Steinberg::kResultTrue) return 0;
    return Steinberg::Vst::SpeakerArr::getChannelCount(a);
  }
  // process: one block of `frames` frames of fixed noise on `ins` main input
  // channels and `sides` side-chain channels into `outs` output channels;
  // the outputs start out holding `stale` (what the host's memory held
  // before), and come back.
  std::vector<std::vector<float>> process(int frames, float stale, int ins = 2, int outs = 2, int sides = 1) {
    std::vector<std::vector<float>> in(static_cast<size_t>(ins + sides), std::vector<float>(static_cast<size_t>(frames), 0.0f));
    std::vector<std::vector<float>> out(static_cast<size_t>(outs), std::vector<float>(static_cast<size_t>(frames), stale));
    juce::Random noise(frames);
    for (auto& c : in)
      for (float& v : c) v = 0.25f * (noise.nextFloat() - 0.5f);
    std::vector<float*> inMain, inSide, outMain;
    for (int c = 0; c < ins + sides; ++c) (c < ins ? inMain : inSide).push_back(in[static_cast<size_t>(c)].data());
    for (auto& c : out) outMain.push_back(c.data());
    Steinberg::Vst::AudioBusBuffers inputs[2]{}, outputs[1]{};
    inputs[0].numChannels = ins;
    inputs[0].channelBuffers32 = inMain.data();
    inputs[1].numChannels = sides;
    inputs[1].channelBuffers32 = inSide.data();
    outputs[0].numChannels = outs;
    outputs[0].channelBuffers32 = outMain.data();
    Steinberg::Vst::ProcessData d = block(frames, inputs, outputs);
    processor->process(d);
    return out;
  }
  // block: a real-time 32-bit block of `frames` frames on two input buses
  // and one output bus (the arrays as given, null ones included).
  static Steinberg::Vst::ProcessData block(int frames, Steinberg::Vst::AudioBusBuffers* inputs,
                                           Steinberg::Vst::AudioBusBuffers* outputs) {
    Steinberg::Vst::ProcessData d;
    d.processMode = Steinberg::Vst::kRealtime;
    d.symbolicSampleSize = Steinberg::Vst::kSample32;
    d.numSamples = frames;
    d.numInputs = 2;
    d.numOutputs = 1;
    d.inputs = inputs;
    d.outputs = outputs;
    return d;
  }
};

// Counts of a block's output samples: left as the host's stale memory held
// them, silent, and not finite.
struct OutputCounts {
  size_t stale = 0, silent = 0, broken = 0, total = 0;
};

inline OutputCounts countOutput(const std::vector<std::vector<float>>& out, float stale) {
  OutputCounts n;
  for (const auto& c : out)
    for (float v : c) {
      ++n.total;
      if (v == stale) ++n.stale;
      if (v == 0.0f) ++n.silent;
      if (!std::isfinite(v)) ++n.broken;
    }
  return n;
}
