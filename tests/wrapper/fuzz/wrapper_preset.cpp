// Fuzz target: the preset file reader on any text, with its state block, the
// thumbnail's Base64 and header size check, and the decoding of a PNG or
// GIF thumbnail (the system's libpng and giflib). JPEG thumbnails go to
// JUCE's decoder, which is left out here.
#include <cstddef>
#include <cstdint>
#include <string>

#include <juce_audio_processors/juce_audio_processors.h>

#include "wrapper/ZuqPreset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const ZuqPreset::Read r = ZuqPreset::parse(text, "ZUQ", juce::AudioProcessor::wrapperType_VST3);
  if (r.ok && r.hasThumb) {
    (void)ZuqPreset::fits(r.thumb.getData(), r.thumb.getSize());
    const auto* t = static_cast<const unsigned char*>(r.thumb.getData());
    if (r.thumbFits && (t[0] == 0x89 || t[0] == 'G')) (void)ZuqPreset::picture(r);
  }
  (void)ZuqPreset::fits(data, size);
  return 0;
}
