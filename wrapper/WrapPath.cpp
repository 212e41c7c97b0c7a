/*
 * Asks the dynamic loader where this module's code lives, unless aim has set another path, and
 * derives the Resources folder and base name from the answer. The aimed path is the only shared
 * state and is guarded by a mutex.
 */
#include "wrapper/WrapPath.h"

#include <dlfcn.h>

#include <mutex>

namespace {

std::mutex& aimLock() {
  static std::mutex m;
  return m;
}

juce::String& aimed() {
  static juce::String path;
  return path;
}

}  // namespace

juce::String WrapPath::modfile() {
  {
    std::lock_guard<std::mutex> g(aimLock());
    if (aimed().isNotEmpty()) return aimed();
  }
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&WrapPath::modfile), &info) == 0 || info.dli_fname == nullptr) return {};
  // The loader may report a relative name, which is resolved against the working folder; an
  // absolute one passes unchanged.
  return juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(info.dli_fname)).getFullPathName();
}

void WrapPath::aim(const juce::String& path) {
  std::lock_guard<std::mutex> g(aimLock());
  aimed() = path;
}

juce::File WrapPath::rsrcs() {
  const juce::String file = modfile();
  if (file.isEmpty() || !juce::File::isAbsolutePath(file)) return {};
  return juce::File(file).getParentDirectory().getParentDirectory().getChildFile("Resources");
}

juce::String WrapPath::basnm() { return basnm(modfile()); }

juce::String WrapPath::basnm(const juce::String& path) {
  // Without a separator `cut` is -1 and the whole path is the name.
  const int cut = juce::jmax(path.lastIndexOfChar('/'), path.lastIndexOfChar('\\'));
  const juce::String name = path.substring(cut + 1);
  const int dot = name.lastIndexOfChar('.');
  return dot < 0 ? name : name.substring(0, dot);
}
