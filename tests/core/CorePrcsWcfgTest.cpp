// Master configuration write-back: members changed while the instance ran,
// written back and saved, come back through the configuration reader of the
// next instance; SETUPn sections, other keys and the file's form stay.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

const char* const kSetup2 = "<SETUP2><METERTYPE>33</METERTYPE><HDIM>4</HDIM></SETUP2>";

// section: the XML text of a MASTER child, "-" when missing.
std::string section(CorePrcs& p, const char* name) {
  const CoreXmln* m = p.configuration().doc->root()->findc(CoreStrg("MASTER"));
  const CoreXmln* n = m ? m->findc(CoreStrg(name)) : nullptr;
  return n ? CoreXml_::xmtxt(n, 0, false, false).text() : "-";
}

}  // namespace

// Every member written back is read again the same, zeros and non-default
// values included; SETUP2 and keys the write-back does not own stay.
TEST(CorePrcsWcfg, WriteBackReadsAgainTheSame) {
  PrcsRig rig;
  // The start-up values (look-ahead, DSP buffer, default tempo, which
  // nothing changes while the instance runs) come from the file, spelt
  // as the write-back does not spell them; an offset of its own (any value
  // but 0, which the running engine sets below) keeps the look-ahead. The
  // file names the boot's keys (no key the boot would fill in).
  const std::string file = rig.tmp.put(
      "cfg/TALVON2.XML", rig.master("<VENDOR>Keep</VENDOR><METERTYPE>8</METERTYPE><ALTERNATIVEDATAPATH>b</ALTERNATIVEDATAPATH>"
                                    "<AHEADLENGTH>3000.0</AHEADLENGTH><DSPBUFFER>0600</DSPBUFFER><FORCEOFFSET>1</FORCEOFFSET>"
                                    "<FASTBOOT>0.0</FASTBOOT><OTIMED>3</OTIMED><BPMDEFAULT>0097500</BPMDEFAULT>",
                                    kSetup2));
  auto p = rig.build(1, "0");
  ASSERT_FALSE(p->failed());
  // The instance boots (program 0 from the library's text): the settings
  // below are those a booted instance takes.
  rig.libs->texts[0] = "<PROGRAM><NAME>Zero</NAME><A1><GAIN>-3</GAIN></A1></PROGRAM>";
  {
    int32_t stage = 0;
    CoreStrg text("");
    uint8_t first = 0, last = 0;
    ASSERT_TRUE(p->boots(true, stage, text, first, last)) << stage << " " << text.text();
  }
  ASSERT_EQ(p->configuration().METERTYPE, 8);
  ASSERT_EQ(p->sizing().aheadCopy, 144);  // 3000 us at 48000 Hz
  ASSERT_EQ(p->sizing().rawDsp, 600);
  ASSERT_EQ(p->configuration().BPMDEFAULT, 97.5);
  const std::string setup = section(*p, "SETUP2");

  // Values the running engine set through its settings; several are zeros
  // whose default is not.
  using K = PrcsConfig;
  namespace hc = prcscode::i16;
  namespace lc = prcscode::i32;
  namespace bc = prcscode::bln;
  p->setbh(hc::kMeterType, 0, nullptr);
  p->setbh(hc::kOtimed, 5, nullptr);
  // Slot 0 is taken only when the first unit's player can run it: unit 0
  // gets a player as an installation makes one.
  p->lckpd();
  p->plset(0, 0, 64, 0, 0, 0, 0, 0, 0, 0);
  p->ulkpd();
  p->setbh(hc::kOfreqd, 0, nullptr);
  p->setbl(lc::kProgramRate, 2500, nullptr);
  p->setbh(hc::kExportQuality, 4, nullptr);
  p->setbl(lc::kForceOffset, 0, nullptr);
  CoreCidx timed{0, 0}, freqd{1, 0};
  p->setbl(lc::kTimeFreq, 777, &timed);
  p->setbl(lc::kTimeFreq, 0, &freqd);
  p->setbl(lc::kGuiRate, 12345, nullptr);
  p->setbh(hc::kHdim, 0, nullptr);
  p->setbb(bc::kScanBoot, false, nullptr);
  p->setbb(bc::kAutoThread, false, nullptr);
  p->setbh(hc::kFastBoot, 1, nullptr);
  p->setbl(lc::kRateConversion, 2, nullptr);
  p->setbh(hc::kFontColour, 3, nullptr);
  p->setbs(prcscode::txt::kSkinPath, CoreStrg("Blue Night"), nullptr);
  p->setbb(bc::kNoDrop, true, nullptr);
  p->setbh(hc::kLoaderPriority, 0, nullptr);
  p->setbb(bc::kMode, false, nullptr);
  p->setbs(prcscode::txt::kAddDataFolder, CoreStrg("A"), nullptr);
  p->learntable()->learn(2, 144, 5);
  p->learntable()->learn(8, 176, 0);
  ASSERT_TRUE(p->svcfg());

  auto q = rig.build(1, "0");
  ASSERT_FALSE(q->failed());
  const struct {
    const char* label;
    std::function<double(const K&)> get;
    double want;
  } rows[] = {
      {"METERTYPE 0 over default 2", [](const K& c) { return c.METERTYPE; }, 0},
      {"OTIMED", [](const K& c) { return c.OTIMED; }, 5},
      {"OFREQD 0 over default 20", [](const K& c) { return c.OFREQD; }, 0},
      {"PROGRAMRATE", [](const K& c) { return c.PROGRAMRATE; }, 2500},
      {"EXPORTAUDIOQUALITY", [](const K& c) { return c.EXPORTAUDIOQUALITY; }, 4},
      {"FORCEOFFSET 0 over default -1", [](const K& c) { return c.FORCEOFFSET; }, 0},
      {"LTIMED", [](const K& c) { return c.LTIMED; }, 777},
      {"LFREQD 0", [](const K& c) { return c.LFREQD; }, 0},
      {"GUIRATE", [](const K& c) { return c.GUIRATE; }, 12345},
      {"HDIM 0 over default 1", [](const K& c) { return c.HDIM; }, 0},
      {"BPMDEFAULT in thousandths", [](const K& c) { return c.BPMDEFAULT; }, 97.5},
      {"AHEADLENGTH in microseconds", [](const K& c) { return c.AHEADLENGTH; }, 3000},
      {"SCANBOOT off over default on", [](const K& c) { return c.SCANBOOT; }, 0},
      {"AUTOTHREAD off over default on", [](const K& c) { return c.AUTOTHREAD; }, 0},
      {"FASTBOOT", [](const K& c) { return c.FASTBOOT; }, 1},
      {"RATECONVERSION", [](const K& c) { return c.RATECONVERSION; }, 2},
      {"FONTCOLOUR", [](const K& c) { return c.FONTCOLOUR; }, 3},
      {"NODROP", [](const K& c) { return c.NODROP; }, 1},
      {"LOADERPRIORITY 0 over default 1", [](const K& c) { return c.LOADERPRIORITY; }, 0},
      {"MODE off over default on", [](const K& c) { return c.MODE; }, 0},
      {"DSPBUFFER as read", [](const K& c) { return c.DSPBUFFER; }, 600},
      {"alternative paths", [](const K& c) { return c.ndpth(); }, 2},
  };
  for (const auto& r : rows) EXPECT_EQ(r.get(q->configuration()), r.want) << r.label;
  EXPECT_STREQ(q->configuration().SKINNAME.text(), "Blue Night");
  EXPECT_STREQ(q->configuration().dpath(0).text(), "A");
  EXPECT_STREQ(q->configuration().dpath(1).text(), "B");
  EXPECT_EQ(q->learntable()->slot(2)->status, 144);
  EXPECT_EQ(q->learntable()->slot(2)->ctrl, 5);
  EXPECT_EQ(q->learntable()->slot(8)->ctrl, 0);
  EXPECT_EQ(q->learntable()->slot(1)->ctrl, p->learntable()->slot(1)->ctrl);

  EXPECT_EQ(section(*q, "SETUP2"), setup);
  EXPECT_STREQ(q->configuration().VENDOR.text(), "Keep");
  const std::string text = TempDir::read(file);
  EXPECT_EQ(text.find("MIDISTSMIX11"), std::string::npos);
  EXPECT_EQ(text.find("MIDISTSMIX9"), std::string::npos);
  EXPECT_NE(text.find("97500"), std::string::npos) << "BPMDEFAULT holds thousandths";
  // The values read at start-up are written again, in the write-back's
  // own spelling.
  EXPECT_EQ(text.find("3000.0"), std::string::npos) << text;
  EXPECT_EQ(text.find("0600"), std::string::npos) << text;
  EXPECT_EQ(text.find("0097500"), std::string::npos) << text;
}

// Alternative data paths: one node per distinct sorted entry, in order.
TEST(CorePrcsWcfg, AlternativeDataPathsSortedAndDistinct) {
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<ALTERNATIVEDATAPATH>z/</ALTERNATIVEDATAPATH>"
                                   "<ALTERNATIVEDATAPATH>m/</ALTERNATIVEDATAPATH>"
                                   "<ALTERNATIVEDATAPATH>z/</ALTERNATIVEDATAPATH>"));
  p->wrcfg();
  const CoreXmln* m = p->configuration().doc->root()->findc(CoreStrg("MASTER"));
  ASSERT_NE(m, nullptr);
  ASSERT_EQ(m->count(CoreStrg("ALTERNATIVEDATAPATH")), 2);
  EXPECT_STREQ(m->getnt(CoreStrg("ALTERNATIVEDATAPATH"), 0).text(), "M/");
  EXPECT_STREQ(m->getnt(CoreStrg("ALTERNATIVEDATAPATH"), 1).text(), "Z/");
}

// A configuration read as JSON is saved as JSON and read again.
TEST(CorePrcsWcfg, JsonStaysJson) {
  PrcsRig rig;
  const std::string file = rig.tmp.put("cfg/TALVON2.XML", R"({"MASTER": {"DATAPATH": ")" + rig.datadir + R"(", "METERTYPE": "6"}})");
  auto p = rig.build(1, "0");
  ASSERT_EQ(p->configuration().METERTYPE, 6);
  p->setbh(prcscode::i16::kMeterType, 3, nullptr);
  ASSERT_TRUE(p->svcfg());
  const std::string text = TempDir::read(file);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  auto q = rig.build(1, "0");
  EXPECT_TRUE(q->configuration().doc->jsonmode());
  EXPECT_EQ(q->configuration().METERTYPE, 3);
}
