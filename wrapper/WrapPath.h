#pragma once
// WrapPath: where the wrapper's own module lives and the places derived from
// it. The module file is what the dynamic loader reports for this module's
// code (not the host's executable); tests aim it at a temporary bundle.
// Nothing is cached: every caller computes the places afresh.
#include <juce_core/juce_core.h>

class WrapPath {
 public:
  // modfile: the full path of the module file.
  static juce::String modfile();
  // aim: the module file to report from now on (empty: the real one again).
  static void aim(const juce::String& path);
  // rsrcs: the module file's parent's parent followed by "/Resources".
  static juce::File rsrcs();
  // basnm: the module base name: the file name after the last '/' or '\'
  // up to its last dot (the whole name when it has none).
  static juce::String basnm();
  // basnm of a given path.
  static juce::String basnm(const juce::String& path);
};
