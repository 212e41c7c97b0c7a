// The talvoncore library as a host loads it: the plug-in entry and "main"
// are exported and engine code stays hidden, and the entry answers a host
// by its version.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/plugin/SkinEngineDir.h"
#include "tests/plugin/VstRig.h"
#include "tests/support/EngineDir.h"
#include "tests/support/TreePath.h"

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

// The effect in a host, its engine folder's skin the full fixture skin: the
// host parameters are the skin's IFACES in ORDER order with their names,
// units (shown after the value) and default values (-2 where the skin gives none).
TEST(Talvoncore, HostParametersComeFromTheSkin) {
  EngineDir dir(TALVON_CORE_LIB);
  ASSERT_TRUE(useFullSkin(dir.dir.path(), "talvoncore.xml"));
  void* lib = dlopen(dir.library.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  {
    TalvoncoreEntry entry = reinterpret_cast<TalvoncoreEntry>(dlsym(lib, "VSTPluginMain"));
    MiniHost host;
    AEffect* e = entry(&MiniHost::cb);
    ASSERT_NE(e, nullptr);
    struct Slot {
      const char* name;
      const char* unit;
      float def;
    };
    const Slot want[] = {{"Release", "%", 0.5f}, {"Attack", "dB", 0.5f}, {"Width", "%", 0.5f}, {"Mix", "dB", 0.0f},
                         {"Input", "dB", 0.5f},  {"Output", "%", 0.5f},  {"Drive", "dB", 0.5f}, {"Tone", "%", -2.0f}};
    for (int j = 0; j < 8; ++j) {
      SCOPED_TRACE(j);
      char text[64] = {};
      dispatch(e, vst::effGetParamName, j, 0, text);
      EXPECT_STREQ(text, want[j].name);
      // The unit follows the value in the display text.
      char display[64] = {};
      dispatch(e, vst::effGetParamDisplay, j, 0, display);
      const std::string shown(display), unit = std::string(" ") + want[j].unit;
      EXPECT_TRUE(shown.size() >= unit.size() && shown.compare(shown.size() - unit.size(), unit.size(), unit) == 0)
          << shown;
      float def = 9.0f;
      dispatch(e, vst::effVendorSpecific, 4, j, &def);
      EXPECT_EQ(def, want[j].def);
    }
    float def = 9.0f;
    dispatch(e, vst::effVendorSpecific, 4, 20, &def);
    EXPECT_EQ(def, -2.0f) << "a slot the skin leaves out";
    EXPECT_EQ(dispatch(e, vst::effClose), 1);
  }
  dlclose(lib);
}

}  // namespace
