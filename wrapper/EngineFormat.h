#pragma once
// EngineFormat: JUCE's VST 2 host taught the engine's file names: a regular
// file ending in ".so" or ".engine" (either case) may hold the engine.
// Folders never do (the host cannot load them).
#include <juce_audio_processors/juce_audio_processors.h>

class EngineFormat : public juce::VSTPluginFormat {
 public:
  bool fileMightContainThisPluginType(const juce::String& fileOrIdentifier) override;
};
