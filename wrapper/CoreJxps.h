#pragma once
// CoreJxps: a saved configuration-reader position (JSON object and XML
// element being looked in, and the document mode) for JXWrapper::enter.
#include <juce_core/juce_core.h>

struct CoreJxps {
  juce::DynamicObject* json = nullptr;  // current JSON object, may be null
  juce::XmlElement* xml = nullptr;      // current XML element, may be null
  juce::String name;                    // always empty as the wrapper uses it
  int mode = 0;                         // JXWrapper::Mode
};
