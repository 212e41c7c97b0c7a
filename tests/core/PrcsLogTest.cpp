// The start-up log of a default and a rich configuration against files kept
// under tests/core/golden/ (reviewed by hand). A missing golden file is
// written from the current output and the test fails, asking for review.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsLog.h"
#include "engine/core/PrcsRouting.h"
#include "engine/core/PrcsSizes.h"
#include "engine/documents/CorePtcl.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/Logger.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"

namespace {

std::string kvPrcsLog(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }

// startup: the log lines an instance writes at start-up for the MASTER body,
// with the "<pid>-<tid> " prefix cut and the data folder shown as <DATA>.
std::string startup(const std::string& body) {
  TempDir dir;
  PrcsConfig cfg;
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  PrcsArgs a;
  a.folder = CoreStrg("/opt/product/engine/");
  a.text = CoreStrg(("<MASTER>" + kvPrcsLog("DATAPATH", dir.path() + "/") + kvPrcsLog("DL4", "3") + body + "</MASTER>").c_str());
  a.rate = 48000;
  cfg.rdcfg(a, patches, midi, routing);
  PrcsSizes sz;
  szblk(cfg, sz);
  cfg.vendr();
  EXPECT_TRUE(lgbeg(cfg, 0));
  lgcfg(cfg, sz, a.rate);
  loginit(-1);
  logfold(CoreStrg(""));
  logname(CoreStrg("RUdezu.log"));

  std::istringstream in(TempDir::read(dir / "RUdezu.log"));
  std::string out;
  for (std::string line; std::getline(in, line);) {
    const size_t blank = line.find(' ');
    line = blank == std::string::npos ? line : line.substr(blank + 1);
    for (size_t at = line.find(dir.path()); at != std::string::npos; at = line.find(dir.path())) {
      line.replace(at, dir.path().size(), "<DATA>");
    }
    out += line + "\n";
  }
  return out;
}

void golden(const std::string& name, const std::string& actual) { ::golden(TALVON_GOLDEN_DIR, name, actual); }

TEST(PrcsLog, DefaultConfiguration) { golden("startup_default.log", startup("")); }

TEST(PrcsLog, RichConfiguration) {
  golden("startup_rich.log",
         startup(kvPrcsLog("MAGIC", " tvx1z ") + kvPrcsLog("THREADS", "1") + kvPrcsLog("THREADSMINDIM", "4096") + kvPrcsLog("DSPBUFFER", "3000") +
                 kvPrcsLog("HOSTBUFFER", "512") + kvPrcsLog("PARTITIONEDLATENCY", "1") + kvPrcsLog("FASTBOOT", "1") +
                 kvPrcsLog("PROGRAMSUBPATH", "programs\\main") + kvPrcsLog("ROUTINGROMNAME", "ROUTING.XML") +
                 kvPrcsLog("BPMDEFAULT", "90000") + kvPrcsLog("GAINBYPASS", "-6") + kvPrcsLog("PROTECTIONDB", "1.5") +
                 kvPrcsLog("DISABLEFORCERATE", "1") + kvPrcsLog("KEEPSEQUENCE", "0.0") + kvPrcsLog("FORCESPEAKERQUADRO", "0.0") +
                 kvPrcsLog("LEDSPEED", "2,5") + kvPrcsLog("VORSEKCLIENT", "1") + kvPrcsLog("VENDOR", "Other") + kvPrcsLog("EXPANDEDMIXES", "-4") +
                 kvPrcsLog("CHUNKTYPE", "3") + kvPrcsLog("PROCESSCHANNELS", "70000")));
}


// started: a configuration of the MASTER body read from a text in a fresh
// folder, its log started.
struct Started {
  TempDir dir;
  PrcsConfig cfg;
  explicit Started(const std::string& body, const std::string& data = "") {
    CorePtcl patches;
    CoreMidi midi;
    PrcsRouting routing;
    PrcsArgs a;
    a.folder = CoreStrg((dir.path() + "/").c_str());
    a.name = CoreStrg("engine");
    a.text = body.empty() ? CoreStrg("0")
                          : CoreStrg(("<MASTER>" + kvPrcsLog("DATAPATH", data.empty() ? dir.path() + "/" : data) +
                                      kvPrcsLog("DL4", "3") + body + "</MASTER>")
                                         .c_str());
    a.rate = 48000;
    cfg.rdcfg(a, patches, midi, routing);
  }
  ~Started() {
    loginit(-1);
    logfold(CoreStrg(""));
    logname(CoreStrg("RUdezu.log"));
    loglimit(kLogLimitDefault);
    plat::setSettingsFile("");
  }
};

TEST(PrcsLog, TheLogBoundComesFromAPrivateSettingsFile) {
  // Table: the settings file's value and permissions; the bound in force and
  // whether the log says the file was refused.
  struct Case {
    const char* what;
    const char* value;  // null: no settings file
    mode_t mode;
    int64_t bound;
    bool refused;
  };
  const Case cases[] = {
      {"no settings file", nullptr, 0, kLogLimitDefault, false},
      {"a bound of 64 KiB", "65536", 0600, 65536, false},
      {"a bound below the least", "100", 0644, kLogLimitMin, false},
      {"no number", "big", 0600, kLogLimitDefault, false},
      {"a negative bound", "-1", 0600, kLogLimitDefault, false},
      {"a file others may write", "65536", 0666, kLogLimitDefault, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Started s(kvPrcsLog("FASTBOOT", "1"));
    loglimit(12345);  // what an earlier instance set
    const std::string ini = s.dir / "settings.ini";
    if (c.value) {
      s.dir.put("settings.ini", std::string("[Software\\Talvon\\Engine]\nLogLimit=") + c.value + "\n");
      ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
    }
    plat::setSettingsFile(ini);
    ASSERT_TRUE(lgbeg(s.cfg, 0));
    EXPECT_EQ(loglimitnow(), c.bound);
    const std::string log = TempDir::read(s.dir / "RUdezu.log");
    EXPECT_EQ(log.find("writable by other users: its values are not used") != std::string::npos, c.refused) << log;
  }
}

TEST(PrcsLog, WhatLeavesTheEngineWithoutLibraryAndLogIsSaidOnTheErrorStream) {
  // Table: no configuration at all, a data folder that does not exist, and a
  // configuration that names an existing folder (nothing said).
  struct Case {
    const char* what;
    std::string body;  // empty: no configuration
    bool missingData;
    const char* said;  // null: nothing
  };
  const Case cases[] = {
      {"no configuration", "", false, "no master configuration could be read from "},
      {"a data folder that does not exist", kvPrcsLog("FASTBOOT", "1"), true, " does not exist: "},
      {"an existing data folder", kvPrcsLog("FASTBOOT", "1"), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir gone;
    const std::string missing = gone / "data/";
    Started s(c.body, c.missingData ? missing : "");
    testing::internal::CaptureStderr();
    const bool said = lgwarn(s.cfg);
    lgbeg(s.cfg, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.said != nullptr);
    if (c.said) {
      EXPECT_NE(err.find(c.said), std::string::npos) << err;
      EXPECT_NE(err.find(c.missingData ? missing : s.dir / "engine.xml"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "the data folder was made";
  }
}
}  // namespace
