#pragma once
// AaxDescription: the plug-in's description for an AAX host, built from the
// engine configuration each time the host asks: the effect's name (the
// module base name), product code (MAGIC), vendor (VENDOR) and categories
// (PLUGINTYPE), and one component per pair of main input and output stem
// formats that both the host and the processor take.
#include <cstdint>

#include <juce_core/juce_core.h>

#include "wrapper/aax/AaxCollection.h"

class AaxDescription {
 public:
  static constexpr int32_t kSuccess = 0;
  static constexpr int32_t kNullObject = -20004;  // the host's "no object" error
  static constexpr uint32_t kPackageVersion = 0x30000;
  static constexpr uint32_t kManufacturerId = 0x42524E52;  // 'BRNR'
  // The host's identifier of the stem-format feature.
  static constexpr const char* kStemFeature = "{729DD3E6-D3DC-484C-9169-F064A012601D}";

  // Component property numbers the wrapper sets.
  enum Property : uint32_t {
    manufacturerId = 11,
    productId = 12,
    nativeId = 13,
    audioSuiteId = 14,
    inputStem = 51,
    outputStem = 52,
    canBypass = 60,
    sideChainInput = 116,
    multiMono = 304,
  };

  // GetEffectDescriptions: describes the plug-in into `c`; kSuccess, or
  // kNullObject (nothing added) when the collection gives no descriptor.
  static int32_t GetEffectDescriptions(AaxCollection& c);
  // aaxdescr: fills `d` (loading and unloading the engine once) and gives
  // the effect's name and vendor.
  static void aaxdescr(AaxEffectDescriptor& d, const AaxFeatureInfo* stems, juce::String& name, juce::String& vendor);
  // categories: the category bits of a PLUGINTYPE text (trimmed, split at
  // commas, each token trimmed and matched exactly).
  static uint32_t categories(const juce::String& plugintype);
  // hostTakes: whether the host supports a stem format by its feature
  // information (without one: the first thirteen formats).
  static bool hostTakes(AaxStem stem, const AaxFeatureInfo* stems);
};
