/*
 * Locates the engine file and turns the configuration document into options and channel counts.
 * Both rdopt and rdchlay start from proper, which picks a first document under Resources and
 * follows its redirection; the settings come from the document it points at. Nothing is kept
 * between calls, so each one searches and parses again. A failed step yields an empty path, which
 * loads as no document, and the readers then return before writing anything.
 */
#include "wrapper/WrapConfig.h"

#include "wrapper/JXWrapper.h"
#include "wrapper/WrapPath.h"

namespace {

// lastOf: the last of `files` by full path.
juce::String lastOf(const juce::Array<juce::File>& files) {
  juce::String last;
  for (const juce::File& f : files)
    if (last.isEmpty() || f.getFullPathName() > last) last = f.getFullPathName();
  return last;
}

// master: `doc` holds a MASTER document; its MASTER object is entered for
// JSON.
bool master(JXWrapper& doc) {
  if (doc.mode() == JXWrapper::modeNone || !doc.isrot("MASTER")) return false;
  // In JSON the settings sit inside the object that the root property names. Without this step the
  // callers' key queries would run one level too high.
  if (doc.mode() == JXWrapper::modeJson) doc.enter(doc.rtnam());
  return true;
}

}  // namespace

juce::String WrapConfig::findeng() {
  const juce::File r = WrapPath::rsrcs();
  if (!r.isDirectory()) return {};
  return lastOf(r.findChildFiles(juce::File::findFiles, false, "*.so;*.engine", juce::File::FollowSymlinks::no));
}

juce::String WrapConfig::frstdoc(const juce::File& resources) {
  if (!resources.isDirectory()) return {};
  return lastOf(resources.findChildFiles(juce::File::findFiles, true, "*.xml", juce::File::FollowSymlinks::no));
}

juce::String WrapConfig::rsvredir(const juce::File& resources, const juce::String& first, const juce::String& base) {
  JXWrapper doc(first);
  if (!master(doc)) return {};
  juce::String result;
  if (doc.haskv("REDIRECTPARENTLEVEL")) {
    juce::File at = resources;
    // Level 2 from /a/b/Resources steps to /a/b and then to /a. The file system root is its own
    // parent, which ends the walk for a level that is too large; 0 or a negative level stays in
    // Resources.
    for (int n = doc.getin("REDIRECTPARENTLEVEL"); n > 0 && at != at.getParentDirectory(); --n)
      at = at.getParentDirectory();
    result = at.getChildFile(base + ".xml").getFullPathName();
  }
  // Handled second so that REDIRECT wins when both keys are present. An empty REDIRECT even clears
  // the path found by level.
  if (doc.haskv("REDIRECT")) {
    // A relative path is taken under Resources: hosts move the working
    // folder while they load plug-ins.
    const juce::String to = doc.getst("REDIRECT");
    result = to.isEmpty() ? juce::String() : resources.getChildFile(to).getFullPathName();
  }
  return result;
}

juce::String WrapConfig::proper() {
  const juce::File r = WrapPath::rsrcs();
  return rsvredir(r, frstdoc(r), WrapPath::basnm());
}

int WrapConfig::chans(int n) { return juce::jlimit(0, CoreWopt::kMaxChannels, n); }

void WrapConfig::rdopt(CoreWopt& opt) {
  JXWrapper doc(proper());
  if (!master(doc)) return;
  auto flag = [&](const char* key, bool& field) {
    if (doc.haskv(key)) field = doc.getbo(key);
  };
  auto number = [&](const char* key, int& field) {
    if (doc.haskv(key)) field = doc.getin(key);
  };
  flag("OPTIMIZECPU", opt.optimizecpu);
  flag("SETCHUNK", opt.setchunk);
  flag("DOUBLEPROC", opt.doubleproc);
  flag("ALSUPPORT", opt.alsupport);
  flag("TSAFE", opt.tsafe);
  // Channel counts are clamped by chans, while the fields set through number take the integer as
  // read.
  if (doc.haskv("INPUTCHANNELS")) opt.inputchannels = chans(doc.getin("INPUTCHANNELS"));
  if (doc.haskv("OUTPUTCHANNELS")) opt.outputchannels = chans(doc.getin("OUTPUTCHANNELS"));
  number("TOOLBAR", opt.toolbar);
  flag("STATEBYPASS", opt.statebypass);
  number("OPTIMIZECPUTHRESHOLD", opt.optimizecputhreshold);
  flag("DEBUGWIN", opt.debugwin);
  opt.silence = 0;
}

bool WrapConfig::rdchlay(int& inputs, int& outputs, juce::String* aaxFormat) {
  JXWrapper doc(proper());
  if (!master(doc)) return false;
  // Absent keys are given fixed values here, whereas rdopt leaves what the caller had.
  inputs = doc.haskv("INPUTCHANNELS") ? chans(doc.getin("INPUTCHANNELS")) : 0;
  outputs = doc.haskv("OUTPUTCHANNELS") ? chans(doc.getin("OUTPUTCHANNELS")) : 2;
  if (aaxFormat != nullptr) *aaxFormat = doc.haskv("AAXFORMAT") ? doc.getst("AAXFORMAT") : juce::String(kAaxFormat);
  return inputs > 0;
}
