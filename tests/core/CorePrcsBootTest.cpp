// The staged boot: single steps through the settings codes with their texts
// and flags, runs that stop at a failing stage, the kernel slot and DSP
// buffer decisions, the cache and overlay handling and the re-boot trigger.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/PrcsCodes.h"
#include "tests/core/LoadRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

namespace fs = std::filesystem;
namespace bc = prcscode::bln;

// The keys that keep stage 9 from writing the configuration (and a short
// standby fade: no audio thread takes the standby requests here).
const char* const kQuiet = "<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FASTBOOT>1</FASTBOOT><OTIMED>3</OTIMED>"
                           "<DSPBUFFER>4096</DSPBUFFER><FADEINBYPASS>1000</FADEINBYPASS>";

// ready: slot 0 of the rig's library loadable.
void readyPrcsBoot(LoadRig& r) {
  r.lib->slots[0] = mkslot("Rom", "rom.xml", "0", progtext("Rom"));
  r.write("Programs/rom.xml", progtext("Rom"));
  r.container("Vectors/rom.T2V", "rom.wav", "RIFF");
}

struct Outs {
  bool ok = false;
  int32_t stage = -1;
  CoreStrg text{"unset"};
  uint8_t first = 9, last = 9;
};

Outs runall(CorePrcs& p) {
  Outs o;
  o.ok = p.boots(true, o.stage, o.text, o.first, o.last);
  return o;
}

}  // namespace

TEST(CorePrcsBoot, SingleStepsThroughTheSettings) {
  LoadRig rig;
  auto p = rig.load(kQuiet, false);
  readyPrcsBoot(rig);
  const char* const texts[12] = {"BRENNOR LOADER ver 1.4.908",
                                 "DEBUG level: 7",
                                 "MASTER Ok (talvon2.xml)",
                                 "ROM MEMORY Ok (rom.xml)",
                                 "PROGRAM MANAGER Ok ",
                                 "SSE2 supported ",
                                 "CONVOLVER ENGINE Ok ",
                                 "GRAPHICS Ok ",
                                 "PROGRAM #0 Ok (rom)",
                                 "SETTINGS Ok ",
                                 "STARTING...",
                                 "STARTING..."};
  for (int32_t s = 0; s < 12; ++s) {
    SCOPED_TRACE("stage " + std::to_string(s));
    EXPECT_TRUE(p->getbb(bc::kBooting, nullptr) || s > 10) << "pending until stage 10";
    p->setbb(bc::kBootStage, false, nullptr);
    EXPECT_TRUE(p->getbb(bc::kLastBoot, nullptr));
    EXPECT_EQ(p->getbi(prcscode::int_::kBootStep, nullptr), s);
    EXPECT_STREQ(p->getbs(prcscode::txt::kBootText, nullptr).text(), texts[s]);
    EXPECT_EQ(p->getbb(bc::kBootFlag1, nullptr), s == 0);
    EXPECT_EQ(p->getbb(bc::kBootFlag2, nullptr), s == 11);
  }
  EXPECT_EQ(p->bootpending()->value(), 0);
  EXPECT_EQ(p->currentslot(), 0);
  EXPECT_EQ(p->bootrate(), p->currentrate());
  // A thirteenth call runs nothing.
  p->setbb(bc::kBootStage, false, nullptr);
  EXPECT_TRUE(p->getbb(bc::kLastBoot, nullptr));
  EXPECT_STREQ(p->getbs(prcscode::txt::kBootText, nullptr).text(), "");
  EXPECT_TRUE(p->getbb(bc::kBootFlag2, nullptr));
  EXPECT_EQ(p->getbi(prcscode::int_::kBootStep, nullptr), 11);
  EXPECT_EQ(p->nextbootstage(), 12);
}

TEST(CorePrcsBoot, RunAllStopsAtTheFailingStage) {
  struct Case {
    const char* label;
    bool config;     // a configuration text is given
    bool bank;       // the ROM bank loads
    bool program0;   // slot 0 is loadable
    bool ok;
    int32_t stage;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no configuration", false, true, true, false, 2,
       "MASTER Ko: master descriptor not found (<CFG>TALVON2.XML)"},
      {"no ROM bank", true, false, true, false, 3, "ROM MEMORY Ko: rom descriptor not found (<DATA>/Rom.Xml)"},
      {"program 0 unloadable", true, true, false, false, 8, ""},
      {"complete", true, true, true, true, 11, "STARTING..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = c.config ? rig.load(kQuiet, false) : rig.inst("0");
    rig.lib->bankok = c.bank;
    if (c.program0) readyPrcsBoot(rig);
    const Outs o = runall(*p);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.stage, c.stage);
    std::string want = c.text;
    if (const std::size_t at = want.find("<DATA>"); at != std::string::npos) want.replace(at, 6, rig.datadir);
    if (const std::size_t at = want.find("<CFG>"); at != std::string::npos) want.replace(at, 5, rig.cfgdir);
    EXPECT_STREQ(o.text.text(), want.c_str());
    EXPECT_EQ(p->nextbootstage(), c.stage + 1);
    EXPECT_EQ(p->bootpending()->value(), c.ok ? 0 : 1);
    EXPECT_EQ(p->outputmuted(), c.stage == 8 ? 1 : 0);
    if (!c.ok) {
      // Nothing runs after a failure.
      const Outs again = runall(*p);
      EXPECT_FALSE(again.ok);
      EXPECT_EQ(again.stage, -1);
      EXPECT_EQ(p->nextbootstage(), c.stage + 1);
    }
  }
}

TEST(CorePrcsBoot, KernelSlotFallsBackTo20) {
  struct Case {
    const char* label;
    int32_t ofreqd;
    int32_t after;
  };
  for (const Case& c : {Case{"27 is no slot", 27, 20}, Case{"negative is no slot", -1, 20}, Case{"26 kept", 26, 26},
                        Case{"5 kept", 5, 5}}) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = rig.load(std::string(kQuiet) + "<OFREQD>" + std::to_string(c.ofreqd) + "</OFREQD>", false);
    readyPrcsBoot(rig);
    ASSERT_EQ(p->configuration().OFREQD, c.ofreqd);
    ASSERT_TRUE(runall(*p).ok);
    EXPECT_EQ(p->configuration().OFREQD, c.after);
  }
}

TEST(CorePrcsBoot, DspBufferFromTheHostBlock) {
  struct Case {
    const char* label;
    int32_t block;
    bool given;  // DSPBUFFER configured (2048)
    int32_t dsp;
  };
  for (const Case& c : {Case{"600", 600, false, 1024}, Case{"300", 300, false, 512}, Case{"20000", 20000, false, 8192},
                        Case{"none", 0, false, 512}, Case{"configured", 600, true, 2048}}) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    auto p = rig.load(std::string("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FASTBOOT>1</FASTBOOT><OTIMED>3</OTIMED>"
                                      "<FADEINBYPASS>1000</FADEINBYPASS>") +
                          (c.given ? "<DSPBUFFER>2048</DSPBUFFER>" : ""),
                      false);
    readyPrcsBoot(rig);
    p->setbi(prcscode::int_::kHostBlock, c.block, nullptr);  // booting: recorded only
    ASSERT_TRUE(runall(*p).ok);
    EXPECT_EQ(p->configuration().DSPBUFFER, c.dsp);
    EXPECT_EQ(p->configuration().FASTBOOT, 1);
  }
}

TEST(CorePrcsBoot, FastBootSwitchedOnWhenAbsentAndWrittenBack) {
  LoadRig rig;
  auto p = rig.load("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><OTIMED>3</OTIMED><DSPBUFFER>4096</DSPBUFFER>"
                    "<FADEINBYPASS>1000</FADEINBYPASS>",
                    false);
  readyPrcsBoot(rig);
  // The configuration came as a text: its file in the configuration folder
  // is the one the boot writes.
  ASSERT_FALSE(fs::exists(rig.cfgdir + "TALVON2.XML"));
  ASSERT_TRUE(runall(*p).ok);
  EXPECT_EQ(p->configuration().FASTBOOT, 1);
  const std::string out = TempDir::read(rig.cfgdir + "TALVON2.XML");
  EXPECT_NE(out.find("<FASTBOOT> 1 </FASTBOOT>"), std::string::npos) << out;
}

TEST(CorePrcsBoot, UnwritableConfigurationStillBoots) {
  LoadRig rig;
  // The configuration folder given is a plain file: the configuration file
  // in it can be neither read nor written.
  rig.write("plainfile", "x");
  rig.cfgdir = rig.datadir + "plainfile/";
  auto p = rig.load("<SETUPROMNAME>Rom.Xml</SETUPROMNAME><FADEINBYPASS>1000</FADEINBYPASS>", false);
  ASSERT_STREQ(p->configuration().path.text(), (rig.datadir + "plainfile/TALVON2.XML").c_str());
  readyPrcsBoot(rig);
  const Outs o = runall(*p);
  EXPECT_TRUE(o.ok);
  EXPECT_STREQ(o.text.text(), "STARTING...");
}

TEST(CorePrcsBoot, OverlayClearsOnlyTheCacheFolder) {
  struct Case {
    const char* label;
    const char* cachesub;
    bool cachegone;  // the regular file in the cache folder is deleted
  };
  for (const Case& c : {Case{"empty cache sub-path deletes nothing", "", false},
                        Case{"cache folder cleared", "CACHE/", true},
                        Case{"sub-path leaving the data folder", "../", false}}) {
    SCOPED_TRACE(c.label);
    LoadRig rig;
    // The installer's overlay beside the configuration file, merged at
    // construction.
    const std::string overlay = rig.tmp.put("cfg/TALVON2_installer.XML", "<MASTER/>");
    auto p = rig.load(std::string(kQuiet) + "<CACHESUBPATH>" + c.cachesub + "</CACHESUBPATH>", false);
    ASSERT_EQ(p->configuration().overlayMerged, 1);
    readyPrcsBoot(rig);
    rig.write("keep.txt", "k");
    rig.write("CACHE/a.cache", "a");
    rig.write("CACHE/sub/b.cache", "b");
    ASSERT_TRUE(runall(*p).ok);
    EXPECT_TRUE(fs::exists(rig.datadir + "keep.txt"));
    EXPECT_TRUE(fs::exists(rig.datadir + "Programs/rom.xml"));
    EXPECT_EQ(fs::exists(rig.datadir + "CACHE/a.cache"), !c.cachegone);
    EXPECT_TRUE(fs::exists(rig.datadir + "CACHE/sub/b.cache"));
    EXPECT_FALSE(fs::exists(overlay));
  }
}

TEST(CorePrcsBoot, LibraryStepsAndStartProgram) {
  LoadRig rig;
  auto p = rig.load(std::string(kQuiet) + "<SCANBOOT>1</SCANBOOT><FROZENBOOT>1</FROZENBOOT>", false);
  readyPrcsBoot(rig);
  rig.lib->slots[1] = mkslot("Start", "start.xml", "0", progtext("Start"));
  rig.container("Vectors/start.T2V", "start.wav", "RIFF");
  rig.lib->startslot = 1;
  const Outs o = runall(*p);
  ASSERT_TRUE(o.ok);
  EXPECT_EQ(rig.lib->calls,
            (std::vector<std::string>{"prep2", "ldbnk Rom.Xml 0", "scan 0", "ldbnk ~scanboot.xml 2"}));
  EXPECT_EQ(p->currentslot(), 1);
  EXPECT_STREQ(p->program()->name.text(), "Start");
}

// The program stage moves the instance to the rate the host gave while it
// booted, even when a later rate query (the controller's update) answered an
// older one.
TEST(CorePrcsBoot, TheProgramStageTakesTheHostsRate) {
  for (bool host : {true, false}) {
    SCOPED_TRACE(host ? "host gave a rate" : "no host rate");
    LoadRig rig;
    auto p = rig.load(kQuiet, false);
    readyPrcsBoot(rig);
    rig.lib->slots[1] = mkslot("Start", "start.xml", "0", progtext("Start"));
    rig.container("Vectors/start.T2V", "start.wav", "RIFF");
    rig.lib->startslot = 1;
    for (int s = 0; s < 8; ++s) p->setbb(bc::kBootStage, false, nullptr);
    if (host) p->setbi(prcscode::int_::kRate, 96000, nullptr);
    p->setbi(prcscode::int_::kGuiUpdate, 32000, nullptr);
    ASSERT_TRUE(runall(*p).ok);
    EXPECT_EQ(p->currentrate(), host ? 96000 : 32000);
    EXPECT_EQ(p->bootrate(), p->currentrate());
  }
}

// Stage 3 builds the second library a reload after a rate change takes its
// slots from, only under dynamic rate conversion.
TEST(CorePrcsBoot, RateConversionLibrary) {
  const struct {
    const char* label;
    const char* keys;
    bool copy;
  } rows[] = {
      {"dynamic rate conversion off", "", false},
      {"dynamic rate conversion on", "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION>", true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    LoadRig rig;
    auto p = rig.load(std::string(kQuiet) + r.keys, false);
    readyPrcsBoot(rig);
    rig.lib->slots[5] = mkslot("Five", "five.xml", "0", progtext("Five"));
    int32_t stage = 0;
    CoreStrg text("");
    uint8_t first = 0, last = 0;
    for (int k = 0; k < 4; ++k) ASSERT_TRUE(p->boots(false, stage, text, first, last));
    ASSERT_EQ(stage, 3);
    EXPECT_EQ(p->ratelibrary().valid(), r.copy);
    if (r.copy) {
      EXPECT_STREQ(p->ratelibrary()->name(5).text(), "Five");
      EXPECT_EQ(p->ratelibrary()->gettx(0, false), CoreStrg(progtext("Rom").c_str()));
    }
  }
}

TEST(CorePrcsBoot, RebootTrigger) {
  {
    SCOPED_TRACE("fresh instance boots completely");
    LoadRig rig;
    auto p = rig.load(kQuiet, false);
    readyPrcsBoot(rig);
    EXPECT_FALSE(p->getbb(bc::kReboot, nullptr));
    EXPECT_EQ(p->nextbootstage(), 12);
    EXPECT_EQ(p->bootpending()->value(), 0);
  }
  {
    SCOPED_TRACE("booted instance runs nothing");
    // The boot cell cleared with no stage run, which no boot leaves: only
    // there does the trigger's early exit for a booted instance show (after
    // a real boot no stage is left to run, so the trigger answers the same
    // without the exit).
    LoadRig rig;
    auto p = rig.load(kQuiet, false);
    PrcsHooks::booting(*p, false);
    readyPrcsBoot(rig);
    EXPECT_FALSE(p->rboot());
    EXPECT_EQ(p->nextbootstage(), 0);
  }
  {
    SCOPED_TRACE("a failing boot stays pending");
    LoadRig rig;
    auto p = rig.load(kQuiet, false);
    EXPECT_TRUE(p->rboot());
    EXPECT_EQ(p->nextbootstage(), 9);
  }
}
