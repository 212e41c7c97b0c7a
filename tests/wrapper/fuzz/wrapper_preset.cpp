// Fuzz target: the preset file reader on any text, with its state block and
// the thumbnail's Base64 and header size check. JUCE's picture decoders are
// left out: JUCE's PNG reader crashes on a damaged PNG (see the guide).
#include <cstddef>
#include <cstdint>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ZuqPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ZuqPreset::Read r = ZuqPreset::parse(text, "ZUQ", juce::AudioProcessor::wrapperType_VST3);
  if (r.ok && r.hasThumb) (void)ZuqPreset::fits(r.thumb.getData(), r.thumb.getSize());
  (void)ZuqPreset::fits(data, size);
  return 0;
}
