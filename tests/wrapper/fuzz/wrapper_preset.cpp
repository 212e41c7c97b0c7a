// Fuzz target: the preset file reader on any text, with its state block and
// thumbnail (decoded by JUCE's picture readers after the size check).
#include <cstddef>
#include <cstdint>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ZuqPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ZuqPreset::Read r = ZuqPreset::parse(text, "ZUQ", juce::AudioProcessor::wrapperType_VST3);
  if (r.ok && r.thumb.isValid()) (void)r.thumb.getPixelAt(0, 0);
  (void)ZuqPreset::fits(data, size);
  return 0;
}
