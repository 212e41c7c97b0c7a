// Fuzz target: the wrapper's configuration reader on any document text, XML
// or JSON, queried the way the option and redirection readers query it.
#include <cstddef>
#include <cstdint>

#include "wrapper/JXWrapper.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  JXWrapper doc("");
  doc.load(juce::String::fromUTF8(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  if (doc.mode() == JXWrapper::modeNone) return 0;
  (void)doc.isrot("MASTER");
  if (doc.mode() == JXWrapper::modeJson) doc.enter(doc.rtnam());
  static const char* const keys[] = {"REDIRECTPARENTLEVEL", "REDIRECT", "OPTIMIZECPU", "SETCHUNK", "DOUBLEPROC",
                                     "ALSUPPORT", "TSAFE", "INPUTCHANNELS", "OUTPUTCHANNELS", "TOOLBAR",
                                     "STATEBYPASS", "OPTIMIZECPUTHRESHOLD", "DEBUGWIN", "AAXFORMAT", "@KEY", "@"};
  for (const char* k : keys)
    if (doc.haskv(k)) {
      (void)doc.getst(k);
      (void)doc.getin(k);
      (void)doc.getbo(k);
    }
  doc.enter("MASTER");
  (void)doc.getin("INPUTCHANNELS");
  return 0;
}
