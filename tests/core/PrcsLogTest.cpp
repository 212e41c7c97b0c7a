// The start-up log of a default and a rich configuration against files kept
// under tests/core/golden/ (reviewed by hand). A missing golden file is
// written from the current output and the test fails, asking for review.
#include <gtest/gtest.h>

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
#include "engine/runtime/Logger.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"

namespace {

std::string kv(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }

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
  a.text = CoreStrg(("<MASTER>" + kv("DATAPATH", dir.path() + "/") + kv("DL4", "3") + body + "</MASTER>").c_str());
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
         startup(kv("MAGIC", " tvx1z ") + kv("THREADS", "1") + kv("THREADSMINDIM", "4096") + kv("DSPBUFFER", "3000") +
                 kv("HOSTBUFFER", "512") + kv("PARTITIONEDLATENCY", "1") + kv("FASTBOOT", "1") +
                 kv("PROGRAMSUBPATH", "programs\\main") + kv("ROUTINGROMNAME", "ROUTING.XML") +
                 kv("BPMDEFAULT", "90000") + kv("GAINBYPASS", "-6") + kv("PROTECTIONDB", "1.5") +
                 kv("DISABLEFORCERATE", "1") + kv("KEEPSEQUENCE", "0.0") + kv("FORCESPEAKERQUADRO", "0.0") +
                 kv("LEDSPEED", "2,5") + kv("VORSEKCLIENT", "1") + kv("VENDOR", "Other") + kv("EXPANDEDMIXES", "-4") +
                 kv("CHUNKTYPE", "3") + kv("PROCESSCHANNELS", "70000")));
}

}  // namespace
