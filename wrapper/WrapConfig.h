#pragma once
// WrapConfig: finds the engine file and the wrapper's configuration inside
// the bundle's Resources folder. The first document is the last "*.xml"
// file below Resources; it names the configuration proper by REDIRECT (a
// path, relative ones under Resources) or REDIRECTPARENTLEVEL (the module
// base name plus ".xml", that many folders above Resources). Listings are
// sorted by full path, so "last" is the same on every platform.
#include <juce_core/juce_core.h>

#include "wrapper/CoreWopt.h"

class WrapConfig {
 public:
  // findeng: the last regular file "*.so" or "*.engine" directly in
  // Resources; empty when there is none.
  static juce::String findeng();
  // frstdoc: the first document; empty when there is none.
  static juce::String frstdoc(const juce::File& resources);
  // rsvredir: the configuration proper named by the first document; empty
  // when it names none.
  static juce::String rsvredir(const juce::File& resources, const juce::String& first, const juce::String& base);
  // proper: the configuration proper of the running module.
  static juce::String proper();
  // rdopt: the options of the configuration proper over `opt` (keys it
  // lacks keep their value); the silence counter restarts when it is read.
  static void rdopt(CoreWopt& opt);
  // rdchlay: the channel configuration: input count (0 when absent),
  // output count (2 when absent) and, when asked for, AAXFORMAT, the AAX
  // multichannel input format asked for (kAaxFormat when absent; read and
  // kept, the AAX input layout stays 7.1.2). True when the input count is
  // above 0. False with the outputs untouched when there is no
  // configuration.
  static bool rdchlay(int& inputs, int& outputs, juce::String* aaxFormat = nullptr);
  // kAaxFormat: AAXFORMAT's default.
  static constexpr const char* kAaxFormat = "7.1.2";
  // chans: a channel count as read, kept to 0..kMaxChannels.
  static int chans(int n);
};
