// The talvoncore library as a host loads it: the plug-in entry and "main"
// are exported and engine code stays hidden, and the entry answers a host
// by its version.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "tests/plugin/VstRig.h"

namespace {

using TalvoncoreEntry = AEffect* (*)(audioMasterCallback);

struct TalvoncoreLib {
  void* h = dlopen(TALVON_CORE_LIB, RTLD_NOW | RTLD_LOCAL);
  ~TalvoncoreLib() {
    if (h != nullptr) dlclose(h);
  }
  TalvoncoreEntry entry(const char* name) const { return reinterpret_cast<TalvoncoreEntry>(dlsym(h, name)); }
};

TEST(Talvoncore, ExportsTheEntryOnly) {
  TalvoncoreLib lib;
  ASSERT_NE(lib.h, nullptr) << dlerror();
  EXPECT_NE(lib.entry("VSTPluginMain"), nullptr);
  EXPECT_NE(lib.entry("main"), nullptr);
  // Engine code inside stays hidden.
  for (const char* hidden : {"_ZN8CoreTvlg8uniqueIdEPKc", "_ZN9VstEffectD2Ev", "_Z6logmsg8CoreStrgis"}) {
    SCOPED_TRACE(hidden);
    EXPECT_EQ(dlsym(lib.h, hidden), nullptr);
  }
}

TEST(Talvoncore, EntryAnswersTheHostByItsVersion) {
  TalvoncoreLib lib;
  ASSERT_NE(lib.h, nullptr) << dlerror();
  for (const char* name : {"VSTPluginMain", "main"}) {
    SCOPED_TRACE(name);
    TalvoncoreEntry entry = lib.entry(name);
    ASSERT_NE(entry, nullptr);
    {
      MiniHost host;
      host.version = 0;
      EXPECT_EQ(entry(&MiniHost::cb), nullptr);
    }
    EXPECT_EQ(entry(nullptr), nullptr);
    MiniHost host;
    AEffect* e = entry(&MiniHost::cb);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, vst::kMagic);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_NE(e->processDoubleReplacing, nullptr);
    // Whether or not the engine found its configuration, the host can
    // process, ask and close.
    float buf[16] = {};
    float* io[4] = {buf, buf, buf, buf};
    dispatch(e, vst::effMainsChanged, 0, 1);
    e->processReplacing(e, io, io, 16);
    char text[80];
    EXPECT_EQ(dispatch(e, vst::effGetVendorString, 0, 0, text), 1);
    EXPECT_EQ(dispatch(e, vst::effClose), 1);
  }
}

}  // namespace
