/*
 * Filters candidates by path and extension alone, without opening them; relative paths are refused
 * before a File is built.
 */
#include "wrapper/EngineFormat.h"

bool EngineFormat::fileMightContainThisPluginType(const juce::String& fileOrIdentifier) {
  if (!juce::File::isAbsolutePath(fileOrIdentifier)) return false;
  const juce::File f(fileOrIdentifier);
  return f.existsAsFile() && (f.getFileExtension().equalsIgnoreCase(".so") || f.getFileExtension().equalsIgnoreCase(".engine"));
}
