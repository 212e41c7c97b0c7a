#pragma once
// AaxCollection: what an AAX host hands the plug-in to describe itself,
// as our own small interface (the host side is not part of this system):
// the collection with its description host and feature information, the
// effect descriptor and the component descriptors it makes. Hosts and
// tests implement it.
#include <cstdint>
#include <memory>

#include "wrapper/aax/AaxStem.h"

// AaxFeatureInfo: the host's answer about one feature.
class AaxFeatureInfo {
 public:
  virtual ~AaxFeatureInfo() = default;
  // byProperty: support is told per property (per stem format).
  virtual bool byProperty() const = 0;
  // supported: the answer for one stem format; false when the host has no
  // property for it (then `yes` is untouched).
  virtual bool supported(AaxStem stem, bool& yes) const = 0;
};

// AaxDescriptionHost: the host's description services.
class AaxDescriptionHost {
 public:
  virtual ~AaxDescriptionHost() = default;
  // featureInfo: the information on the feature with this identifier; null
  // when the host has none. The caller releases it.
  virtual std::unique_ptr<AaxFeatureInfo> featureInfo(const char* uuid) = 0;
};

// AaxComponentDescriptor: one processing component (one main layout).
class AaxComponentDescriptor {
 public:
  // The fields of the component's processing context, in order.
  enum class Field { audioIn, audioOut, bufferLength, bypassPort, privateData, meters, sideChainIn, nativeProcess };
  enum class MidiNode { localInput };

  virtual ~AaxComponentDescriptor() = default;
  virtual void addField(Field f) = 0;
  virtual void addMidiNode(int node, MidiNode type, const char* name, uint32_t channelMask) = 0;
  virtual void addAuxOutputStem(AaxStem stem, const char* name) = 0;
  virtual void addProperty(uint32_t id, int32_t value) = 0;
};

// AaxEffectDescriptor: one effect and its components.
class AaxEffectDescriptor {
 public:
  enum class Proc { processor = 0, gui = 1 };  // creation procedures by the host's ids

  virtual ~AaxEffectDescriptor() = default;
  virtual void addName(const char* name) = 0;
  virtual void addCategory(uint32_t bits) = 0;
  virtual void addProcPtr(Proc id) = 0;
  // newComponentDescriptor: owned by this descriptor; null on failure.
  virtual AaxComponentDescriptor* newComponentDescriptor() = 0;
  virtual void addComponent(AaxComponentDescriptor* c) = 0;
};

class AaxCollection {
 public:
  virtual ~AaxCollection() = default;
  // descriptionHost: null when the host offers none.
  virtual AaxDescriptionHost* descriptionHost() = 0;
  // newDescriptor: owned by the collection; null on failure.
  virtual AaxEffectDescriptor* newDescriptor() = 0;
  virtual void addEffect(const char* effectId, AaxEffectDescriptor* d) = 0;
  virtual void setManufacturerName(const char* name) = 0;
  virtual void addPackageName(const char* name) = 0;
  virtual void setPackageVersion(uint32_t version) = 0;
};
