// The master configuration reader: one row per way of writing, locating and
// overriding the configuration, each checking the members it sets.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CoreMidi.h"
#include "engine/core/PrcsConfig.h"
#include "engine/core/PrcsRouting.h"
#include "engine/documents/CoreFsys.h"
#include "engine/documents/CorePtcl.h"
#include "engine/documents/FsysHelpers.h"
#include "engine/platform/Settings.h"
#include "engine/runtime/CoreBstr.h"
#include "engine/runtime/CorePool.h"
#include "tests/support/TempDir.h"

namespace {

// Copies the engine string into a std::string, so that a failed comparison prints readable text.
std::string s(const CoreStrg& t) { return t.text(); }
// Writes one element and escapes nothing, which lets the cases nest it: kv("SETUP2", kv("HDIM",
// "4")) gives a SETUP2 element holding an HDIM element.
std::string kv(const std::string& k, const std::string& v) { return "<" + k + ">" + v + "</" + k + ">"; }
std::string master(const std::string& body) { return kv("MASTER", body); }

// Read: what one reading produced.
struct Read {
  PrcsConfig cfg;
  CorePtcl patches;
  CoreMidi midi;
  PrcsRouting routing;
  // Stays empty unless the case sets fsys. The handle is kept here so that the check can still
  // question the context manager after the reading.
  CoreHndl<CoreFsys> fsys;
};

// Case: files to write (relative to a fresh folder), the configuration
// folder (relative), arguments and the members to check.
struct PrcsConfigCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;
  std::string folder = "";
  // "0" in name or text means the argument is not given, so the reader falls back to the file
  // named by kCfg.
  std::string name = "0";
  std::string text = "0";
  // Chooses the SETUPn element that is read on top of MASTER: instance 2 takes SETUP2, while
  // instance 1 ignores it.
  int32_t instance = 1;
  bool fsys = false;
  std::function<void(Read&, const TempDir&)> check;
  std::function<void(const TempDir&)> prep = nullptr;  // before reading
};

// atdir: the text with every "@/" standing for the test's folder.
std::string atdir(std::string text, const TempDir& dir) {
  // Only the "@" is replaced and the slash after it stays, so "@/bad.xml" becomes the folder's
  // path followed by "/bad.xml".
  for (size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at + 1)) {
    text.replace(at, 1, dir.path());
  }
  return text;
}

// Keys that every pass reads (THREADS, ADDDELAYCOMPENSATION) or couples
// (PROGRAMRATE follows AHEADLENGTH in a SETUPn pass without it).
const std::string kEachPass = kv("THREADS", "1") + kv("PROGRAMRATE", "4000") + kv("AHEADLENGTH", "5000") +
                              kv("ADDDELAYCOMPENSATION", "1") + kv("METERTYPE", "3");
// A SETUP2 pass without these keys would change them: THREADS would fall to 0 and PROGRAMRATE
// would take the 5000 of AHEADLENGTH. Seeing 1 and 4000 therefore shows that no such pass ran.
void keptEachPass(Read& r, const TempDir&) {
  EXPECT_EQ(r.cfg.THREADS, 1);
  EXPECT_EQ(r.cfg.PROGRAMRATE, 4000);
  EXPECT_EQ(r.cfg.AHEADLENGTH, 5000);
  EXPECT_EQ(r.cfg.ADDDELAYCOMPENSATION, 1);
  EXPECT_EQ(r.cfg.METERTYPE, 3);
}

// Plays one row in a fixed order: write the files, run prep, fill the arguments, read, then check.
// Folder and results are new for each row, so nothing read by one row reaches the next through
// them.
void run(const PrcsConfigCase& c) {
  SCOPED_TRACE(c.label);
  TempDir dir;
  for (const auto& [rel, body] : c.files) dir.put(rel, atdir(body, dir));
  // Runs after the files are written and before the reading, so it can point at a file of the row
  // or add one that must not go through atdir.
  if (c.prep) c.prep(dir);
  Read r;
  PrcsArgs a;
  // With an empty case folder this is the test's folder with a slash at its end. Several expected
  // paths below depend on that slash.
  a.folder = CoreStrg((dir.path() + "/" + c.folder).c_str());
  a.name = CoreStrg(c.name.c_str());
  a.text = CoreStrg(c.text.c_str());
  a.instance = c.instance;
  a.rate = 44100;
  if (c.fsys) {
    r.fsys = CoreHndl<CoreFsys>(new CoreFsys(CoreHndl<CorePool>(new CorePool())));
    a.fsys = r.fsys;
  }
  r.routing.setup = c.instance;
  r.cfg.rdcfg(a, r.patches, r.midi, r.routing);
  c.check(r, dir);
  // The settings file is set outside Read and would otherwise carry over to the next row. A failed
  // ASSERT in a check leaves only the lambda, so this line still runs.
  plat::setSettingsFile("");
}

const char* kCfg = "TALVON2.XML";

TEST(PrcsConfig, ConfigurationMatrix) {
  // Mixes values that are taken as written with ones that are trimmed, limited or refused, so that
  // one reading covers many member rules.
  const std::string rich = master(
      kv("THREADS", "2") + kv("VENDOR", " Maker ") + kv("SKINSUBPATH", "skins\\dark") + kv("BPMDEFAULT", "120000") +
      kv("GAINBYPASS", "-6") + kv("HDIMMAX", "-3") + kv("EXPANDEDMIXES", "500") + kv("FASTBOOT", "1") +
      kv("DISABLEFORCERATE", "1") + kv("FIXEDQUALITY", "1") + kv("FORCESPEAKERQUADRO", "1") +
      kv("ALTERNATESKINNAME", "alt") + kv("ALTERNATIVEDATAPATH", " c:\\Zeta ") + kv("ALTERNATIVEDATAPATH", "0") +
      kv("ALTERNATIVEDATAPATH", "alpha") + kv("MAGIC", " ABCDEF ") + kv("INPUT", "3") + kv("ROW", "2") +
      kv("CHANFUN2", kv("FUN", "MIX") + kv("A", "1") + kv("X", "x")) +
      kv("PATCH", kv("PATCHLIST", kv("PATCH", kv("KEY", "REVERB") + kv("CONTENT", kv("K", "1"))))));
  const std::vector<PrcsConfigCase> cases = {
      {"MASTER only", {{kCfg, rich}}, "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.cfgRead, 1);
         EXPECT_EQ(r.cfg.THREADS, 2);
         EXPECT_EQ(s(r.cfg.VENDOR), "Maker");
         EXPECT_EQ(s(r.cfg.SKINSUBPATH), "skins/dark");
         // The key is written in thousandths: 120000 / 1000 = 120.
         EXPECT_DOUBLE_EQ(r.cfg.BPMDEFAULT, 120);
         // Written in decibels and kept as a linear factor: 10^(-6/20) is about 0.501.
         EXPECT_NEAR(r.cfg.GAINBYPASS, 0.501, 1e-3);
         EXPECT_EQ(r.cfg.HDIMMAX, 10);  // -3 is outside 1..255: the default stays
         // The written 500 is limited to 118, unlike HDIMMAX above, where a value out of range is
         // dropped.
         EXPECT_EQ(r.cfg.EXPANDEDMIXES, 118);
         EXPECT_EQ(r.cfg.FASTBOOT, 1);
         // The absent flags tell a key that was written from one left out: FASTBOOT is in the
         // text, the keys of the next two flags are not.
         EXPECT_EQ(r.cfg.fastbootAbsent, 0);
         EXPECT_EQ(r.cfg.otimedAbsent, 1);
         EXPECT_EQ(r.cfg.dspbufferAbsent, 1);
         EXPECT_EQ(r.cfg.DISABLEFORCERATE, 0);
         EXPECT_EQ(r.cfg.fixedQuality, 4);
         EXPECT_EQ(r.cfg.FORCESPEAKERQUADRO, 1);
         // The key is ALTERNATESKINNAME but the member it fills is ALTERNATIVESKINNAME.
         EXPECT_EQ(s(r.cfg.ALTERNATIVESKINNAME), "alt");
         // The blanks round the value go first, then it is cut to four characters: " ABCDEF "
         // becomes "ABCD".
         EXPECT_EQ(s(r.cfg.MAGIC), "ABCD");
         // A repeated key adds an entry each time instead of replacing the last one. The check is
         // an ASSERT because the next lines index into the list.
         ASSERT_EQ(r.cfg.altPaths.size(), 3u);
         EXPECT_EQ(s(r.cfg.altPaths[0]), "C:\\ZETA");
         EXPECT_EQ(s(r.cfg.altPaths[1]), "0");
         // The entry "0" stays in altPaths but is not counted as a path, which leaves two of the
         // three.
         EXPECT_EQ(r.cfg.ndpth(), 2);
         // dpath has an order of its own: ALPHA was written last and comes first. It also turns
         // backslashes into slashes, which altPaths keeps as they were.
         EXPECT_EQ(s(r.cfg.dpath(0)), "ALPHA");
         EXPECT_EQ(s(r.cfg.dpath(1)), "C:/ZETA");
         // Index 2 is past the two counted paths and answers "0".
         EXPECT_EQ(s(r.cfg.dpath(2)), "0");
         EXPECT_EQ(r.routing.INPUT, 3);
         EXPECT_EQ(r.routing.ROW, 2);
         // COL is not in the text, and -1 marks it as not set.
         EXPECT_EQ(r.routing.COL, -1);
         // The key counts from 1 and the index from 0, so CHANFUN2 is read back at index 1. A text
         // that was not written, such as B, reads "NULL".
         EXPECT_EQ(s(r.routing.text(1, RtText::FUN)), "MIX");
         EXPECT_EQ(s(r.routing.text(1, RtText::B)), "NULL");
         EXPECT_EQ(s(r.routing.cfgvl(1, CoreStrg("X"))), "x");
         EXPECT_NE(r.patches.find(CoreStrg("REVERB")), nullptr);
         // No data path configured: the fixed folder, and the log stays off.
         EXPECT_EQ(s(r.cfg.DATAPATH), "C:\\TalvonTempRepository\\");
         EXPECT_EQ(r.cfg.noDataPath, 1);
         // KEEPSEQUENCE and CHUNKTYPE are not in the text, and after this call they hold their
         // defaults, 1 and 2.
         r.cfg.dflts();
         EXPECT_EQ(r.cfg.KEEPSEQUENCE, 1);
         EXPECT_EQ(r.cfg.CHUNKTYPE, 2);
       }},
      {"SETUP2 read by instance 1", {{kCfg, master(kv("METERTYPE", "3") + kv("SETUP2", kv("METERTYPE", "5")))}}, "",
       "0", "0", 1, false, [](Read& r, const TempDir&) { EXPECT_EQ(r.cfg.METERTYPE, 3); }},
      {"SETUP2 read by instance 2",
       {{kCfg, master(kv("METERTYPE", "3") + kv("KEEPSEQUENCE", "0") +
                      kv("SETUP2", kv("METERTYPE", "5") + kv("KEEPSEQUENCE", "0.0")))}},
       "", "0", "0", 2, false, [](Read& r, const TempDir&) {
         // The SETUP2 value comes after MASTER's and wins, 5 over 3.
         EXPECT_EQ(r.cfg.METERTYPE, 5);
         // MASTER's "0" counts as absent but SETUP2's "0.0" is a written zero, so dflts must not
         // put its default of 1 over it.
         r.cfg.dflts();
         EXPECT_EQ(r.cfg.KEEPSEQUENCE, 0) << "present in the SETUP pass";
       }},
      {"each-pass THREADS and the rate coupling",
       {{kCfg, master(kv("THREADS", "1") + kv("PROGRAMRATE", "3000") + kv("AHEADLENGTH", "5000") +
                      kv("SETUP2", kv("HDIM", "4")))}},
       "", "0", "0", 2, false, [](Read& r, const TempDir&) {
         // Shows that the SETUP2 pass ran, which the next lines rely on: it resets THREADS from 1
         // to 0 because it does not name it, and PROGRAMRATE goes from 3000 to the 5000 of
         // AHEADLENGTH.
         EXPECT_EQ(r.cfg.HDIM, 4);
         EXPECT_EQ(r.cfg.THREADS, 0);
         EXPECT_EQ(r.cfg.PROGRAMRATE, 5000);
         EXPECT_EQ(r.cfg.AHEADLENGTH, 5000);
       }},
      // An element with nothing (or only a value) inside holds no key: no
      // pass, so what MASTER set for the keys read in every pass stays.
      {"empty SETUP2 element", {{kCfg, master(kEachPass + "<SETUP2></SETUP2>")}}, "", "0", "0", 2, false, keptEachPass},
      {"self-closing SETUP2", {{kCfg, master(kEachPass + "<SETUP2/>")}}, "", "0", "0", 2, false, keptEachPass},
      // A key in the short form is an element of its own: the key after it
      // stays MASTER's.
      {"short-form key beside a value key", {{kCfg, master("<NOBACKGROUND/>" + kv("HDIM", "4"))}}, "", "0", "0", 1,
       false, [](Read& r, const TempDir&) { EXPECT_EQ(r.cfg.HDIM, 4); }},
      {"SETUP2 with a value only", {{kCfg, master(kEachPass + kv("SETUP2", " 1 "))}}, "", "0", "0", 2, false,
       keptEachPass},
      {"AHEADLENGTH follows PROGRAMRATE", {{kCfg, master(kv("PROGRAMRATE", "4000"))}}, "", "0", "0", 1, false,
       [](Read& r, const TempDir&) { EXPECT_EQ(r.cfg.AHEADLENGTH, 4000); }},
      {"DSPBUFFER limits HOSTBUFFER in its pass", {{kCfg, master(kv("DSPBUFFER", "1024") + kv("HOSTBUFFER", "4096"))}},
       "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         // Both keys stand in one pass, so 4096 is cut to 1024. In the next row they stand in
         // different passes and 4096 stays.
         EXPECT_EQ(r.cfg.HOSTBUFFER, 1024);
         EXPECT_EQ(r.cfg.dspbufferAbsent, 0);
       }},
      {"HOSTBUFFER of SETUP2 after DSPBUFFER of MASTER",
       {{kCfg, master(kv("DSPBUFFER", "1024") + kv("SETUP2", kv("HOSTBUFFER", "4096")))}}, "", "0", "0", 2, false,
       [](Read& r, const TempDir&) { EXPECT_EQ(r.cfg.HOSTBUFFER, 4096); }},
      {"written 0 is absent",
       {{kCfg, master(kv("AUTOTHREAD", "0") + kv("HOSTBUFFER", "0") + kv("WORKBUFFER", " 0 "))}}, "", "0", "0", 1,
       false, [](Read& r, const TempDir&) {
         // All three members show their defaults, as if the keys had not been written.
         EXPECT_EQ(r.cfg.AUTOTHREAD, 1);
         EXPECT_EQ(r.cfg.HOSTBUFFER, 8192);
         EXPECT_EQ(r.cfg.WORKBUFFER, 32000);
       }},
      {"written 0.0", {{kCfg, master(kv("AUTOTHREAD", "0.0") + kv("HOSTBUFFER", "0.0") + kv("WORKBUFFER", "0.0"))}},
       "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         // "0.0" is how a real zero is written: it gets past the absent test that stops "0" and
         // switches off a member whose default is 1.
         EXPECT_EQ(r.cfg.AUTOTHREAD, 0);
         // Buffer sizes below 1 count as absent.
         EXPECT_EQ(r.cfg.HOSTBUFFER, 8192);
         EXPECT_EQ(r.cfg.WORKBUFFER, 32000);
       }},
      {"overlay merged",
       {{kCfg, master(kv("METERTYPE", "3") + kv("HDIM", "2"))},
        {"TALVON2_installer.xml", master(kv("METERTYPE", "7"))}},
       "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.overlayMerged, 1);
         EXPECT_EQ(r.cfg.METERTYPE, 7);
         // The overlay replaces only the keys it holds, so HDIM keeps the value of the main file.
         EXPECT_EQ(r.cfg.HDIM, 2);
       }},
      {"overlay broken",
       {{kCfg, master(kv("METERTYPE", "3"))}, {"TALVON2_installer.xml", "<MASTER></METERTYPE></x></y>"}}, "", "0",
       "0", 1, false, [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.cfgRead, 1);
         EXPECT_EQ(r.cfg.overlayMerged, 1) << "the overlay file is present";
         // Nothing is taken from an overlay that does not parse, and the main file's value stands.
         EXPECT_EQ(r.cfg.METERTYPE, 3);
       }},
      {"REDIRECT",
       {{kCfg, master(kv("REDIRECT", "@/other/real.xml") + kv("METERTYPE", "3"))},
        {"other/real.xml", master(kv("METERTYPE", "9"))}},
       "", "0", "0", 1, false, [](Read& r, const TempDir& d) {
         EXPECT_EQ(r.cfg.cfgRead, 1);
         // The target's 9 counts, not the 3 written beside REDIRECT. The base name and folder
         // below also become the target's.
         EXPECT_EQ(r.cfg.METERTYPE, 9);
         EXPECT_EQ(s(r.cfg.base), "real.xml");
         EXPECT_EQ(s(r.cfg.folder), d.path() + "/other/");
       }},
      {"REDIRECTPARENTLEVEL 3 from a nested engine folder",
       {{"X/PLUGIN.vst3/Contents/Win/TALVON2.XML", master(kv("REDIRECTPARENTLEVEL", "3"))},
        {"X/PLUGIN.xml", master(kv("METERTYPE", "8"))}},
       "X/PLUGIN.vst3/Contents/Win/", "0", "0", 1, false, [](Read& r, const TempDir& d) {
         // Three levels up from Win/ pass Contents/ and PLUGIN.vst3/ and end in X/. The file read
         // there has the name of the PLUGIN.vst3 folder with the ending .xml.
         EXPECT_EQ(r.cfg.METERTYPE, 8);
         EXPECT_EQ(s(r.cfg.path), d.path() + "/X/PLUGIN.xml");
       }},
      {"redirect to a broken file",
       {{kCfg, master(kv("REDIRECT", "@/bad.xml") + kv("METERTYPE", "3"))}, {"bad.xml", "</MASTER></x>"}}, "", "0",
       "0", 1, false, [](Read& r, const TempDir&) {
         // The failed target makes the whole reading count as failed, yet METERTYPE keeps the
         // first file's 3 and does not return to its default of 2.
         EXPECT_EQ(r.cfg.cfgRead, 0);
         EXPECT_EQ(r.cfg.METERTYPE, 3);
       }},
      {"JSON configuration", {{kCfg, R"({"MASTER": {"METERTYPE": "6", "THREADS": "0"}})"}}, "", "0", "0", 1, false,
       [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.cfgRead, 1);
         EXPECT_TRUE(r.cfg.doc->jsonmode());
         EXPECT_EQ(r.cfg.METERTYPE, 6);
       }},
      {"text argument", {{kCfg, master(kv("METERTYPE", "3"))}}, "", "0", master(kv("METERTYPE", "4")), 1, false,
       [](Read& r, const TempDir&) { EXPECT_EQ(r.cfg.METERTYPE, 4); }},
      {"name argument", {{"PRODUCT.xml", master(kv("METERTYPE", "5"))}}, "", "PRODUCT.cfg", "0", 1, false,
       [](Read& r, const TempDir& d) {
         // The ending of the name argument is replaced: PRODUCT.cfg leads to PRODUCT.xml in the
         // configuration folder.
         EXPECT_EQ(s(r.cfg.path), d.path() + "/PRODUCT.xml");
         EXPECT_EQ(r.cfg.METERTYPE, 5);
       }},
      {"missing file", {}, "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.cfgRead, 0);
         EXPECT_EQ(r.cfg.METERTYPE, 2);
         // The list holds one entry even when no configuration was read.
         EXPECT_EQ(r.cfg.altPaths.size(), 1u);
       }},
      {"malformed file", {{kCfg, "<MASTER><METERTYPE>5</METERTYPE></MASTER></MASTER>"}}, "", "0", "0", 1, false,
       [](Read& r, const TempDir&) {
         // One closing tag too many refuses the whole file: the complete METERTYPE of 5 before it
         // is not taken, and the default 2 stays.
         EXPECT_EQ(r.cfg.cfgRead, 0);
         EXPECT_EQ(r.cfg.METERTYPE, 2);
       }},
      {"CURRENTDATAPATH", {{kCfg, master(kv("CURRENTDATAPATH", "1") + kv("DATAPATH", "data\\"))}}, "", "0", "0", 1,
       false, [](Read& r, const TempDir& d) {
         EXPECT_EQ(r.cfg.noDataPath, 0);
         // A relative path is joined to the configuration folder, and its backslash comes out as a
         // slash.
         EXPECT_EQ(s(r.cfg.DATAPATH), d.path() + "/data/");
       }},
      {"MIDI slots", {{kCfg, master(kv("MIDISTSMIX2", "177") + kv("MIDICTRMIX2", "5") + kv("MIDICTRMIX3", "200") +
                                    kv("MIDICTRMIX4", "-1") + kv("SETUP1", kv("MIDICTRMIX4", "-1")))}},
       "", "0", "0", 1, false, [](Read& r, const TempDir&) {
         // The number at the end of the key is the slot number itself, with no shift: MIDISTSMIX2
         // sets slot(2).
         EXPECT_EQ(r.midi.slot(2)->status, 177);
         EXPECT_EQ(r.midi.slot(2)->ctrl, 5);
         // 200 is limited to 127, the highest MIDI controller number. Only -1 switches learning,
         // so learn stays 0 here.
         EXPECT_EQ(r.midi.slot(3)->ctrl, 127);
         EXPECT_EQ(r.midi.slot(3)->learn, 0);
         // Toggled in both passes: back off, status untouched.
         EXPECT_EQ(r.midi.slot(4)->learn, 0);
         EXPECT_EQ(r.midi.slot(4)->status, 176);
       }},
      {"MIDI slot -1 toggles once", {{kCfg, master(kv("MIDISTSMIX5", "180") + kv("MIDICTRMIX5", "-1"))}}, "", "0",
       "0", 1, false, [](Read& r, const TempDir&) {
         // A single -1 turns learning on, and the status then reads 176, not the 180 written
         // before it.
         EXPECT_EQ(r.midi.slot(5)->learn, 1);
         EXPECT_EQ(r.midi.slot(5)->status, 176);
       }},
      {"data path from the settings file",
       {{kCfg, master(kv("REGISTRYKEY", "Software\\Maker\\Product") + kv("REGISTRYDATAPATH", "DataPath"))},
        {"settings.ini", "[Software\\Maker\\Product]\nDataPath= \\opt\\product\\data\\\n"}},
       "", "0", "0", 1, false,
       [](Read& r, const TempDir&) {
         EXPECT_EQ(r.cfg.noDataPath, 0);
         // The value is found under the section and name the configuration gives. Its leading
         // blank is dropped and its backslashes become slashes.
         EXPECT_EQ(s(r.cfg.DATAPATH), "/opt/product/data/");
       },
       [](const TempDir& d) { plat::setSettingsFile(d / "settings.ini"); }},
      {"container data path mounted", {{kCfg, master(kv("DATAPATH", "PRODUCT.T2S"))}}, "", "0", "0", 1, true,
       [](Read& r, const TempDir& d) {
         // The double slash is part of the expected text: the folder already ends in one and the
         // file name is joined with another.
         EXPECT_EQ(s(r.cfg.DATAPATH), d.path() + "//PRODUCT.T2S");
         EXPECT_EQ(r.cfg.mounted, 1);
         EXPECT_EQ(s(r.fsys->dir()), d.path() + "//");
         const int32_t id = r.fsys->getid(CoreStrg("ITEM.TXT"));
         // The id is used to read the bytes on the next line, so a missing item must end the check
         // here.
         ASSERT_GE(id, 0);
         EXPECT_EQ(s(r.fsys->bytes(id)), "inside");
       },
       [](const TempDir& d) {
         // Builds the container with a pool of its own before the reading, since the file must
         // exist when the reader tries to mount it.
         CoreHndl<CorePool> pool(new CorePool());
         CoreHndl<CoreBstr> strm(new CoreBstr());
         const std::string item = "inside";
         pakit(pool, reinterpret_cast<const uint8_t*>(item.data()), static_cast<int32_t>(item.size()), strm,
               CoreStrg("ITEM.TXT"), 2);
         // The length is given because packed bytes may hold zeros, which would end a plain C
         // string early. Written from prep, the bytes also escape atdir, which would rewrite a
         // chance "@/" among them.
         d.put("PRODUCT.T2S", std::string(reinterpret_cast<char*>(strm->mem.at(0)), strm->mem.count()));
       }},
      // The program library reads its banks through the context manager,
      // relative to the manager's folder.
      {"folder data path: a context manager without a folder reads below it",
       {{kCfg, master(kv("DATAPATH", "@/data/"))}, {"data/SETUP/BANK.XML", "<SETUP><PROGRAM/></SETUP>"}}, "", "0",
       "0", 1, true,
       [](Read& r, const TempDir& d) {
         // A plain folder is not mounted. The manager takes it as its folder instead, and relative
         // names such as SETUP/BANK.XML are then found below it.
         EXPECT_EQ(r.cfg.mounted, 0);
         EXPECT_EQ(s(r.fsys->dir()), d.path() + "/data/");
         EXPECT_TRUE(r.fsys->exist(CoreStrg("SETUP/BANK.XML")));
       }},
  };
  for (const PrcsConfigCase& c : cases) run(c);
}

}  // namespace
