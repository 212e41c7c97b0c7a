#pragma once
// WrapIdentity: the plug-in's run-time identity, read from the engine
// configuration once per module load: the description (CoreFdsc), the
// plug-in code the VST3 state header carries, and the class IDs of the
// component, the controller and the client's shared processor interface.
// The VST3 client (patched copy, see wrapper/client) reads it from here.
#include <cstdint>

#include <juce_core/juce_core.h>

#include "wrapper/CoreFdsc.h"

class WrapIdentity {
 public:
  // Ids: 16-byte class IDs in the byte order the VST3 interfaces use.
  struct Ids {
    uint8_t processor[16];   // the client's shared processor interface
    uint8_t component[16];   // component class
    uint8_t controller[16];  // edit controller class
  };

  // desc / code / ids: the identity of this module load (read on first use).
  static const CoreFdsc& desc();
  static uint32_t code();
  static const Ids& ids();

  // rdfacty: fills the class name always; code, vendor and sub-category
  // from the configuration proper. False when there is none or it is not
  // a MASTER document.
  static bool rdfacty(CoreFdsc& d);
  // vst2uid: the class ID a VST 2 effect with `code` and `name` gets as a
  // VST3 component (controller false) or controller.
  static void vst2uid(bool controller, uint32_t code, const char* name, uint8_t out[16]);
  // magic: the plug-in code of a MAGIC text: its first four bytes, the
  // first most significant, a shorter text padded with spaces; missing,
  // empty or with a byte above 0x7F: 'zUq9'.
  static uint32_t magic(const juce::String& text);
  // subcat: the VST3 sub-category of a PLUGINTYPE text (trimmed; its first
  // comma-separated token, untrimmed, looked up exactly); empty when
  // unknown.
  static juce::String subcat(const juce::String& plugintype);
  // rdproper: the configuration proper's document element, found from the
  // first document by REDIRECTPARENTLEVEL (its first such child, or with
  // `lastLevel` each in turn so the last decides) and REDIRECT; null when
  // there is none or it does not parse.
  static std::unique_ptr<juce::XmlElement> rdproper(bool lastLevel);
  // child: the first child of `e` named `tag`, ignoring letter case.
  static const juce::XmlElement* child(const juce::XmlElement& e, const char* tag);
  // text: that child's text, trimmed (empty when there is none).
  static juce::String text(const juce::XmlElement& e, const char* tag);
  // procid: the shared processor interface ID for a plug-in code.
  static void procid(uint32_t code, uint8_t out[16]);
};
