// Program library: whole-slot operations, header reading of plain programs
// and banks, slot texts and header accessors.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "engine/runtime/CorePool.h"
#include "tests/library/PlibFixture.h"
#include "tests/support/AllocGuard.h"
#include "tests/support/HeapInUse.h"
#include "tests/support/TempDir.h"

namespace {

using Lib = PlibFixture;

// Returns a std::string of its own, so EXPECT_EQ compares characters and a failing check prints
// both texts. The result stays valid after a temporary CoreStrg, such as the one name() answers,
// is gone.
std::string sPlib(const CoreStrg& t) { return t.text(); }

// The expected values of the enciphered rows come from here: name "Secret", vector file "v.t2v",
// and "delays" cut and upper-cased to "DEL".
const char* const kProg =
    "<PROGRAM><NAME>Secret</NAME><CATEGORY>delays</CATEGORY><VECTORFILENAME>v.t2v</VECTORFILENAME></PROGRAM>";

}  // namespace

// clral() answers the number of banks of 100 slots it cleared, rounding up. A library with a count
// of 1 gives 1 bank and a count of 100; with slot 149 filled, the second hundred is begun, so it
// gives 2 and 200.
TEST(CorePlib, NewLibraryCountsAndClearsWholeBanks) {
  Lib l;
  EXPECT_EQ(l.lib.nused(), 0);
  EXPECT_EQ(l.lib.frstf(), 0);
  EXPECT_EQ(l.lib.count(), 1);
  Lib e;
  EXPECT_EQ(e.lib.clral(), 1);
  EXPECT_EQ(e.lib.count(), 100);
  e.fill(149, "a", "a.xml");
  EXPECT_EQ(e.lib.clral(), 2);
  EXPECT_EQ(e.lib.count(), 200);
  EXPECT_EQ(e.lib.nused(), 0);
  // Clearing keeps the file name and entry texts.
  EXPECT_EQ(sPlib(e.lib.slot(149)->file), "a.xml");
  EXPECT_TRUE(e.free());
}

// A bank's 100 slots count in the slot count from its clear on, but a slot
// holds texts of its own only once something is written into it: until
// then its texts are lent by literals ("" and "0"). The slots of one
// cleared bank held about 104 KB with texts of their own; now about
// 49 KB.
TEST(CorePlib, ClearedBankSlotsHoldNoTextsUntilWritten) {
  // The limit lies between the two sizes named above, 49 KB and 104 KB. Small changes in slot size
  // pass, while texts held by each slot again would go over it.
  constexpr int64_t kBankKb = 75;
  Lib e;
  // Taken after the library is built, so the difference counts what clral() leaves allocated and
  // not the library itself.
  const int64_t before = heapInUse();
  EXPECT_EQ(e.lib.clral(), 1);
  const int64_t held = heapInUse() - before;
  EXPECT_EQ(e.lib.count(), 100);
  EXPECT_LT(held / 1024, kBankKb) << "the slots of a cleared bank";
  RecordProperty("bank_kb", static_cast<int>(held / 1024));
  {
    CoreLock hold(e.lib.lock());
    // Slot 57 is inside the cleared bank and nothing has written to it yet, so its texts must
    // still be lent. The name reads as an empty text, while the two file names read as "0".
    const CorePent& fresh = *e.lib.slot(57);
    EXPECT_TRUE(fresh.name.lent());
    EXPECT_TRUE(fresh.cat[2].lent());
    EXPECT_EQ(sPlib(fresh.name), "");
    EXPECT_EQ(sPlib(fresh.vecfile), "0");
    EXPECT_EQ(sPlib(fresh.altfile), "0");
  }
  e.fill(57, "Fifty", "fifty.xml");
  // With true the name is looked up as written; with false, case and surrounding blanks do not
  // count, so " fifty " still finds slot 57.
  EXPECT_EQ(e.lib.fndlk(CoreStrg("Fifty"), true), 57);
  EXPECT_EQ(e.lib.fndlk(CoreStrg(" fifty "), false), 57);
  EXPECT_EQ(sPlib(e.lib.slot(57)->file), "fifty.xml");
  // Filling the slot sets name and file but leaves the vector name at its "0" default. The slot
  // count also stays at 100, because slot 57 already existed.
  EXPECT_EQ(sPlib(e.lib.slot(57)->vecfile), "0");
  EXPECT_EQ(e.lib.nused(), 1);
  EXPECT_EQ(e.lib.count(), 100);
}

TEST(CorePlib, CopyMoveAndSelfCopy) {
  Lib l;
  l.fill(1, "One", "one.xml");
  {
    CoreLock hold(l.lib.lock());
    // Set before the copies so that the check after the move can show what the move leaves behind
    // in the source slot.
    l.lib.slot(1)->crypted = 1;
  }
  l.lib.copys(1, 2, false);
  EXPECT_EQ(sPlib(l.lib.name(2)), "One");
  // A copy has a document of its own: the pointers differ although the texts are equal. Sharing
  // one document would let an edit of slot 2 show up in slot 1.
  EXPECT_NE(l.lib.slot(2)->doc.get(), l.lib.slot(1)->doc.get());
  EXPECT_EQ(sPlib(l.lib.gettx(2, false)), sPlib(l.lib.gettx(1, false)));

  // Remembered before the move, because the move hands this very document to slot 3 and slot 1 can
  // no longer be asked for it.
  CoreXmlb* doc = l.lib.slot(1)->doc.get();
  l.lib.copys(1, 3, true);
  EXPECT_EQ(l.lib.slot(3)->doc.get(), doc);
  EXPECT_EQ(l.lib.slot(1)->used, 0);
  // The move resets the used flag of the source, but its crypted mark stays. Code that looks at a
  // moved-from slot must therefore check used first.
  EXPECT_EQ(l.lib.slot(1)->crypted, 1);

  // A slot copied or moved onto itself keeps its program.
  l.lib.copys(3, 3, false);
  l.lib.copys(3, 3, true);
  EXPECT_EQ(sPlib(l.lib.name(3)), "One");
  EXPECT_EQ(l.lib.slot(3)->doc.get(), doc);
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, SearchesByNameAndFile) {
  Lib l;
  // The stored name has blanks around it and the two file names differ in case alone, so the
  // searches below show which differences are ignored.
  l.fill(4, "  Warm Hall ", "Hall.xml");
  l.fill(6, "Plate", "Hall.XML");
  CoreLock hold(l.lib.lock());
  EXPECT_EQ(l.lib.fndnm(CoreStrg("warm hall"), false), 4);
  // The exact search compares the stored text as it is, so the missing blanks and capitals make it
  // fail with -1.
  EXPECT_EQ(l.lib.fndnm(CoreStrg("warm hall"), true), -1);
  // "0" stands for no text throughout the library, so a search for it finds no slot.
  EXPECT_EQ(l.lib.fndnm(CoreStrg("0"), false), -1);
  // Slots 4 and 6 both match once case and blanks are ignored. With -1 the lower one is answered;
  // with 6 as second argument, slot 6 itself is. A name held by neither gives -1 even when a slot
  // is given.
  EXPECT_EQ(l.lib.fndfl(CoreStrg(" hall.xml"), -1), 4);
  EXPECT_EQ(l.lib.fndfl(CoreStrg("hall.xml"), 6), 6);
  EXPECT_EQ(l.lib.fndfl(CoreStrg("none.xml"), 6), -1);
}

TEST(CorePlib, CategoryNormalisation) {
  // notrunc is handed to the fixture and decides between the two forms: " reverbs " becomes "REV"
  // with 0, and "Reverbs" becomes "REVERBS" with 1. Upper-casing happens in both, and "0" passes
  // through unchanged.
  struct Row { const char* label; uint8_t notrunc; const char* in; const char* out; };
  const Row rows[] = {
      {"cut", 0, " reverbs ", "REV"}, {"zero", 0, "0", "0"}, {"short", 0, "ab", "AB"},
      {"whole", 1, "Reverbs", "REVERBS"},
  };
  for (const Row& r : rows) {
    Lib l(r.notrunc);
    EXPECT_EQ(sPlib(l.lib.ctnrm(CoreStrg(r.in))), r.out) << r.label;
  }
}

TEST(CorePlib, SelectNextSlot) {
  Lib l;
  l.fill(2, "a", "a.xml");
  {
    CoreLock hold(l.lib.lock());
    l.lib.slot(2)->cat[0] = CoreStrg("REV");
    // Asking for slot 9 makes the table reach that far, so start slot 5 exists and the forward
    // walk has unused slots to pass before it wraps.
    l.lib.slot(9);
  }
  // Slot 2 is the one used slot. Going forward from 5 the walk passes the end and wraps round to
  // 2; going backward it reaches 2 directly.
  EXPECT_EQ(l.lib.setsl(5, 1, nullptr, 0), 2);
  EXPECT_EQ(l.lib.setsl(5, -1, nullptr, 0), 2);
  // The filter names a category that slot 2 does not have, so nothing fits and the answer is 0,
  // not the start slot 5.
  const CoreStrg del[1] = {CoreStrg("DEL")};
  EXPECT_EQ(l.lib.setsl(5, 1, del, 1), 0);
  // Blanks around a filter text do not count: " REV " matches the stored "REV".
  const CoreStrg rev[1] = {CoreStrg(" REV ")};
  EXPECT_EQ(l.lib.setsl(1, 1, rev, 1), 2);
  // No used slot at all: the walk ends, answering the start slot.
  Lib e;
  e.lib.clral();
  EXPECT_EQ(e.lib.setsl(7, 1, nullptr, 0), 7);
  // A step larger than one must end as well when no slot is in use; the walk may not depend on
  // landing on its start again.
  EXPECT_EQ(e.lib.setsl(7, -3, nullptr, 0), 7);
  EXPECT_TRUE(e.free());
}

TEST(CorePlib, RefusedSlotIndices) {
  Lib l;
  // One negative index, the largest int32_t, where adding one would overflow, and one beyond the
  // slot limit. Each call below must refuse them without growing the table.
  const int32_t bad[] = {-5, 2147483647, CorePlib::kMaxSlots + 1};
  for (int32_t i : bad) {
    l.lib.settx(i, CoreStrg("<PROGRAM/>"));
    l.lib.clear(i);
    // The bad index is tried once as target and once as source, the second time as a move, since
    // both ends need the range check.
    l.lib.copys(0, i, false);
    l.lib.copys(i, 0, true);
    EXPECT_EQ(sPlib(l.lib.name(i)), "0") << i;
    EXPECT_EQ(sPlib(l.lib.gettx(i, false)), "0") << i;
    // altrt() takes the name by reference and may change it, so the refusal has to leave "keep" in
    // place as well as answer "0".
    CoreStrg nm("keep");
    EXPECT_EQ(sPlib(l.lib.altrt(i, nm, 44100)), "0") << i;
    EXPECT_EQ(sPlib(nm), "keep") << i;
    CoreLock hold(l.lib.lock());
    EXPECT_FALSE(l.lib.readp(i, CoreStrg("a.xml"), CoreStrg("0"), 1, false, CoreStrg("0"))) << i;
  }
  // The refused indices left no slots behind; a table grown towards any of the large ones would
  // show here.
  EXPECT_LE(l.lib.count(), 2);
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, HeaderReading) {
  struct Row {
    const char* label;
    const char* file;     // file given to the reader
    const char* disk;     // file written below the program folder ("" = none)
    const char* text;
    uint8_t notrunc;
    bool bracket;
    bool ok;
    // The expected header also covers failed reads: name and category are empty then, but the
    // vector name still holds the file name that was asked for.
    const char* name;
    const char* cat;
    const char* vec;
  };
  // Two rows need a closer look. "extensionless" asks for "hall", finds "hall.XML" and keeps the
  // found name as vector name. "bank" has no PROGRAM root, so its name is the file name, and its
  // category "EQ" is taken from the square brackets.
  const Row rows[] = {
      {"plain", "hall.xml", "hall.xml",
       "<PROGRAM><NAME>Hall</NAME><CATEGORY>reverbs</CATEGORY><VENDOR>V</VENDOR></PROGRAM>", 0, false, true,
       "Hall", "REV", "hall.xml"},
      {"no cut", "hall.xml", "hall.xml", "<PROGRAM><NAME>Hall</NAME><CATEGORY>reverbs</CATEGORY></PROGRAM>", 1,
       false, true, "Hall", "REVERBS", "hall.xml"},
      {"extensionless", "hall", "hall.XML", "<PROGRAM><NAME>H</NAME></PROGRAM>", 0, false, true, "H", "",
       "hall.XML"},
      {"bank", "Set [EQ].xml", "Set [EQ].xml", "<SETUP><PROGRAM0>a.xml</PROGRAM0></SETUP>", 0, true, true,
       "Set [EQ].xml", "EQ", "Set [EQ].xml"},
      {"no program", "bad.xml", "bad.xml", "<OTHER/>", 0, false, false, "", "", "bad.xml"},
      {"malformed", "bad.xml", "bad.xml", "<PROGRAM></PROGRAM></PROGRAM>", 0, false, false, "", "", "bad.xml"},
      {"missing", "none.xml", "", "", 0, false, false, "", "", "none.xml"},
      {"outside", "../../etc/passwd", "", "", 0, false, false, "", "", "../../etc/passwd"},
      {"absolute", "/etc/hosts", "", "", 0, false, false, "", "", "/etc/hosts"},
  };
  for (const Row& r : rows) {
    Lib l(r.notrunc);
    // An empty disk field writes nothing, so the reader meets a missing file or a path outside the
    // program folder.
    if (*r.disk) l.dir.put(std::string("Programs/") + r.disk, r.text);
    CoreLock hold(l.lib.lock());
    EXPECT_EQ(l.lib.readp(3, CoreStrg(r.file), CoreStrg("0"), 1, r.bracket, CoreStrg("0")), r.ok) << r.label;
    CorePent* p = l.lib.slot(3);
    // The used flag follows the result of the read: a failed one must not leave a slot that looks
    // loaded.
    EXPECT_EQ(p->used, r.ok ? 1 : 0) << r.label;
    EXPECT_EQ(sPlib(p->name), r.name) << r.label;
    EXPECT_EQ(sPlib(p->cat[0]), r.cat) << r.label;
    EXPECT_EQ(sPlib(p->vecfile), r.vec) << r.label;
  }
}

// One slot is taken through its whole life here, and each block relies on the state the block
// before it left. Moving a step changes what the later ones see, above all around altfn(), which
// takes the alternative name away.
TEST(CorePlib, TextsAndHeaderFields) {
  Lib l;
  l.dir.put("Programs/hall.xml", "<PROGRAM><NAME>Hall</NAME><DESCRIPTION>big</DESCRIPTION></PROGRAM>");
  {
    CoreLock hold(l.lib.lock());
    CorePent* p = l.lib.slot(5);
    p->used = 1;
    // The slot claims to be in use but has no document yet; this flag is what makes the first
    // gettx() read the file.
    p->hdronly = 1;
    p->file = CoreStrg("hall.xml");
    p->altfile = CoreStrg("hall$RATEKHZ.xml");
  }
  // A header-only slot is read once, on the first text request.
  const std::string text = sPlib(l.lib.gettx(5, false));
  EXPECT_NE(text.find("big"), std::string::npos);
  EXPECT_EQ(l.lib.slot(5)->hdronly, 0);
  // The file changes on disk after the first read. The same text coming back shows that gettx()
  // answers from the slot's document and does not open the file again.
  l.dir.put("Programs/hall.xml", "<PROGRAM><NAME>Changed</NAME></PROGRAM>");
  EXPECT_EQ(sPlib(l.lib.gettx(5, false)), text);
  EXPECT_EQ(sPlib(l.lib.name(5)), "Hall");
  EXPECT_EQ(sPlib(l.lib.descr(5)), "big");

  bool alt = false;
  // The path is the program folder plus the file name. alt is an output and becomes true because
  // the slot also has an alternative name.
  EXPECT_EQ(sPlib(l.lib.filnm(5, alt, false)), "Programs/hall.xml");
  EXPECT_TRUE(alt);
  // The save name is the alternative one the loader read at the rate.
  EXPECT_EQ(sPlib(l.lib.filnm(5, 48000)), "Programs/hall48.xml");
  EXPECT_EQ(sPlib(l.lib.filnm(6, 48000)), "0");
  CoreStrg nm("x");
  // $RATEKHZ is replaced by the rate in whole kilohertz: 48000 gives "48", and 44100 gives "44",
  // with the fraction dropped.
  EXPECT_EQ(sPlib(l.lib.altrt(5, nm, 44100)), "Programs/hall44.xml");
  // altfn() hands the alternative name out and clears it in the slot, so the second call answers
  // "0" and filnm() falls back to the plain file name.
  EXPECT_EQ(sPlib(l.lib.altfn(5)), "hall$RATEKHZ.xml");
  EXPECT_EQ(sPlib(l.lib.altfn(5)), "0");
  EXPECT_EQ(sPlib(l.lib.filnm(5, 48000)), "Programs/hall.xml");
  // Putting the taken name back restores the rate name; the file name stays.
  l.lib.setaf(5, CoreStrg("hall$RATEKHZ.xml"));
  EXPECT_EQ(sPlib(l.lib.filnm(5, 48000)), "Programs/hall48.xml");
  // With true as last argument the folder is left out, both here and in vecfn() below.
  EXPECT_EQ(sPlib(l.lib.filnm(5, alt, true)), "hall.xml");
  EXPECT_EQ(sPlib(l.lib.altfn(5)), "hall$RATEKHZ.xml");
  l.lib.setaf(8, CoreStrg("unused$RATEKHZ.xml"));  // an unused slot takes nothing
  EXPECT_EQ(sPlib(l.lib.altfn(8)), "0");
  // The vector name is the program's base name with the extension T2V, placed in the vector
  // folder: "hall.xml" gives "Vectors/hall.T2V".
  EXPECT_EQ(sPlib(l.lib.vecfn(5, false)), "Vectors/hall.T2V");
  EXPECT_EQ(sPlib(l.lib.vecfn(5, true)), "hall.T2V");
  // Re-reading takes the changed file.
  l.lib.reld(5, false);
  EXPECT_EQ(sPlib(l.lib.name(5)), "Changed");
  EXPECT_TRUE(l.free());
  // The stored extension is not handed back as given: after "renamed.t2p" is set, orgfn() answers
  // "renamed.XML".
  l.lib.setfn(5, CoreStrg("renamed.t2p"));
  EXPECT_EQ(sPlib(l.lib.orgfn(5)), "renamed.XML");

  // Unused slots answer the defaults.
  EXPECT_EQ(sPlib(l.lib.name(8)), "0");
  // The defaults are not the same for each field: name() answers "0" for an unused slot, while
  // orgfn() and ftext() answer an empty text.
  EXPECT_EQ(sPlib(l.lib.orgfn(8)), "");
  EXPECT_EQ(sPlib(l.lib.ftext(8)), "");
  EXPECT_FALSE(l.lib.wascr(8));
  EXPECT_TRUE(l.free());
}

// A slot set again from the text it already holds keeps its document; one
// read again from its file in between takes the text once more.
TEST(CorePlib, SlotTextSetAgainAfterARereadTakesTheText) {
  Lib l;
  l.dir.put("Programs/hall.xml", "<PROGRAM><NAME>FromFile</NAME></PROGRAM>");
  {
    CoreLock hold(l.lib.lock());
    CorePent* p = l.lib.slot(5);
    p->used = 1;
    // Gives the slot a file for the later reld() to read; its program name differs from the one in
    // the set text, so the text shows which source won.
    p->file = CoreStrg("hall.xml");
  }
  const CoreStrg mine("<PROGRAM><NAME>Mine</NAME></PROGRAM>");
  l.lib.settx(5, mine);
  // The library's own writing of the document, which need not equal the text passed in. Later
  // results are therefore compared with this and not with mine.
  const std::string set = sPlib(l.lib.gettx(5, false));
  EXPECT_NE(set.find("Mine"), std::string::npos);
  l.lib.settx(5, mine);
  EXPECT_EQ(sPlib(l.lib.gettx(5, false)), set);
  l.lib.reld(5, false);
  EXPECT_NE(sPlib(l.lib.gettx(5, false)).find("FromFile"), std::string::npos);
  // The text equals the last one set, but the document now comes from the file. Skipping the call
  // because the texts match would leave "FromFile" in the slot.
  l.lib.settx(5, mine);
  EXPECT_EQ(sPlib(l.lib.gettx(5, false)), set);
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, VectorNameFromOutsideNameRefused) {
  Lib l;
  // The file name climbs out of the program folder, so no vector path may be built from it; the
  // answer is "0".
  l.fill(1, "a", "../../x.xml");
  EXPECT_EQ(sPlib(l.lib.vecfn(1, false)), "0");
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, HeaderReadingEnciphered) {
  struct Row {
    const char* label;
    // Receives the slot too, so that a row can prepare it before the read; one row stores a
    // container path there.
    void (*setup)(const TempDir&, CorePent&);
    const char* file;
    const char* vecsub;
    bool ok;
    const char* name;
    const char* cat;     // CATEGORY
    const char* sub1;    // SUBCATEGORY1
    const char* vec;     // VECTORFILENAME
    uint8_t crypted;
    bool plug;           // KAVROFILE set
  };
  // The T2P extension alone sets crypted, even when the file holds plain text. A program found
  // through a container gets "KWU" as first category, which moves its own "DEL" to the second. The
  // plug-in preset takes its header from the file name, not from the document.
  const Row rows[] = {
      {"enciphered", [](const TempDir& d, CorePent&) { putcntr(d / "Programs/sec.T2P", "sec.xml", kProg); },
       "sec.T2P", "0", true, "Secret", "DEL", "", "v.t2v", 1, false},
      {"plain under enciphered extension",
       [](const TempDir& d, CorePent&) { d.put("Programs/sec.T2P", kProg); }, "sec.T2P", "0", true, "Secret", "DEL",
       "", "v.t2v", 1, false},
      {"extensionless, enciphered wins",
       [](const TempDir& d, CorePent&) {
         // Both files exist under the same base name but hold different program names, so "Secret"
         // proves that the enciphered one was chosen.
         putcntr(d / "Programs/sec.T2P", "sec.xml", kProg);
         d.put("Programs/sec.XML", "<PROGRAM><NAME>Plain</NAME></PROGRAM>");
       },
       "sec", "0", true, "Secret", "DEL", "", "v.t2v", 1, false},
      {"container through vector sub-path",
       [](const TempDir& d, CorePent&) { putcntr(d / "Family/Pack.T2S", "sec.xml", kProg); }, "sec.T2P",
       "pack.t2s/inner", true, "Secret", "KWU", "DEL", "v.t2v", 1, true},
      {"container through the slot's container",
       [](const TempDir& d, CorePent& p) {
         putcntr(d / "Elsewhere/Pack.T2S", "sec.xml", kProg);
         // The container is named by the slot itself here, with a full path, and the vector
         // sub-path given to the reader is "0".
         p.plugfile = CoreStrg((d / "Elsewhere/Pack.T2S").c_str());
       },
       "sec.T2P", "0", true, "Secret", "KWU", "DEL", "v.t2v", 1, true},
      {"outside vector sub-path",
       [](const TempDir& d, CorePent&) { putcntr(d / "Pack.T2S", "sec.xml", kProg); }, "sec.T2P",
       "../Pack.t2s", false, "", "", "", "sec.T2P", 0, false},
      {"plug-in preset", [](const TempDir& d, CorePent&) { d.put("Presets/room.XML", "<X/>"); }, "room.kvp", "0",
       true, "room.kvp", "KWP", "", "room", 0, true},
      {"missing enciphered", [](const TempDir&, CorePent&) {}, "none.T2P", "0", false, "", "", "", "none.T2P", 0,
       false},
  };
  for (const Row& r : rows) {
    TempDir dir;
    PlibArgs a = Lib::args(dir, 0);
    // The sub-path "../Pack.t2s" leaves this folder and points to a container that the row really
    // writes, so the refusal is due to the place and not to a missing file.
    a.famsub = CoreStrg("Family/");
    a.famplugsub = CoreStrg("Presets/");
    CorePlib lib(a);
    CoreLock hold(lib.lock());
    CorePent* p = lib.slot(0);
    // Has to run before readp(), which reads the files and the slot field that it prepares.
    r.setup(dir, *p);
    EXPECT_EQ(lib.readp(0, CoreStrg(r.file), CoreStrg(r.vecsub), 1, false, CoreStrg("0")), r.ok) << r.label;
    EXPECT_EQ(sPlib(p->name), r.name) << r.label;
    EXPECT_EQ(sPlib(p->cat[0]), r.cat) << r.label;
    EXPECT_EQ(sPlib(p->cat[1]), r.sub1) << r.label;
    EXPECT_EQ(sPlib(p->vecfile), r.vec) << r.label;
    EXPECT_EQ(p->crypted, r.crypted) << r.label;
    EXPECT_EQ(p->plugfile.size() > 0, r.plug) << r.label;
  }
}

TEST(CorePlib, CopiesBetweenLibraries) {
  Lib a;
  Lib b;
  // Held by a handle because cpyfr() takes its source that way. It is a separate library on the
  // same folder as a, with a lock of its own.
  CoreHndl<CorePlib> src(new CorePlib(Lib::args(a.dir, 0)));
  src->settx(3, CoreStrg("<PROGRAM><NAME>Src</NAME></PROGRAM>"));
  {
    CoreLock hold(src->lock());
    src->slot(3)->name = CoreStrg("Src");
    src->slot(3)->plugfile = CoreStrg("pack.t2s");
  }

  // Documents copied: a document of its own.
  b.lib.cpyfr(7, 3, src, false);
  EXPECT_EQ(sPlib(b.lib.name(7)), "Src");
  EXPECT_EQ(sPlib(b.lib.ftext(7)), "pack.t2s");
  EXPECT_EQ(sPlib(b.lib.gettx(7, false)), sPlib(src->gettx(3, false)));
  EXPECT_NE(b.lib.slot(7)->doc.get(), src->slot(3)->doc.get());

  // Documents left alone: the target keeps the one it had.
  b.lib.settx(8, CoreStrg("<PROGRAM><NAME>Mine</NAME></PROGRAM>"));
  // true copies the header and leaves documents alone: slot 8 is now called "Src" but still holds
  // the program text "Mine".
  b.lib.cpyfr(8, 3, src, true);
  EXPECT_EQ(sPlib(b.lib.name(8)), "Src");
  EXPECT_NE(sPlib(b.lib.gettx(8, false)).find("Mine"), std::string::npos);

  // A source slot not in use clears only the used flag.
  b.lib.cpyfr(7, 50, src, false);
  // Slot 50 was never written. Copying it resets used in slot 7, while the texts from the earlier
  // copy, such as the name, stay there.
  EXPECT_EQ(b.lib.slot(7)->used, 0);
  EXPECT_EQ(sPlib(b.lib.slot(7)->name), "Src");

  // Within one library: one hold, no wait on itself; onto itself nothing.
  CoreHndl<CorePlib> self(new CorePlib(Lib::args(a.dir, 0)));
  self->settx(1, CoreStrg("<PROGRAM><NAME>One</NAME></PROGRAM>"));
  self->cpyfr(2, 1, self, false);
  EXPECT_TRUE(self->slot(2)->used != 0);
  self->cpyfr(1, 1, self, false);
  EXPECT_TRUE(self->slot(1)->used != 0);
  // The lock can be taken after the copies within one library, and the hold gained here must be
  // given back by hand.
  EXPECT_TRUE(self->lock().tryac());
  self->lock().relse();

  CorePent rec;
  // Copies into a record outside any table. With true it gets the header but no document, so doc
  // is not valid.
  src->cpyto(3, rec, true);
  EXPECT_EQ(sPlib(rec.name), "Src");
  EXPECT_FALSE(rec.doc.valid());
  EXPECT_TRUE(b.free());
}

TEST(CorePlib, CopyConstructionAndValidationClearing) {
  // The temporary folder object ends with this statement. That is enough here, since the programs
  // are set as texts and not read from files.
  CoreHndl<CorePlib> src(new CorePlib(Lib::args(TempDir(), 0)));
  src->settx(0, CoreStrg("<PROGRAM/>"));
  src->settx(4, CoreStrg("<PROGRAM/>"));
  src->settx(5, CoreStrg("<PROGRAM/>"));
  {
    CoreLock hold(src->lock());
    // Slots 0 and 4 are both marked, slot 5 is not, which separates the mark from the special
    // treatment of slot 0 below.
    src->slot(0)->valreq = 1;
    src->slot(4)->valreq = 1;
  }
  CorePlib copy(src, false);
  EXPECT_EQ(copy.count(), src->count());
  EXPECT_EQ(copy.nused(), 3);
  // With true nothing is cleared. With false the marked slot 4 goes, while slot 0 stays despite
  // its mark and slot 5 stays for lack of one, so 3 used slots become 2.
  copy.clrfl(true);
  EXPECT_EQ(copy.nused(), 3);
  copy.clrfl(false);
  EXPECT_EQ(copy.nused(), 2);
  EXPECT_EQ(copy.slot(0)->used, 1);
  EXPECT_EQ(copy.slot(4)->used, 0);
}

// The library's rate-conversion copy: every slot with its program text, a
// document of its own, through the library face; editing the copy leaves
// the source alone.
TEST(CorePlib, RateConversionCopy) {
  CoreHndl<CorePlib> src(new CorePlib(Lib::args(TempDir(), 0)));
  src->settx(0, CoreStrg("<PROGRAM><NAME>Rom</NAME></PROGRAM>"));
  src->settx(7, CoreStrg("<PROGRAM><NAME>Seven</NAME></PROGRAM>"));
  {
    CoreLock hold(src->lock());
    src->slot(7)->name = CoreStrg("Seven");
  }
  // The copy is requested and used through the interface, as a caller that does not know CorePlib
  // would do it.
  PlibFace& face = *src;
  CoreHndl<PlibFace> copy = face.rccpy();
  ASSERT_TRUE(copy.valid());
  EXPECT_EQ(copy->count(), src->count());
  EXPECT_EQ(sPlib(copy->name(7)), "Seven");
  EXPECT_EQ(sPlib(copy->gettx(7, false)), sPlib(src->gettx(7, false)));
  copy->settx(7, CoreStrg("<PROGRAM><NAME>Changed</NAME></PROGRAM>"));
  EXPECT_NE(sPlib(src->gettx(7, false)).find("Seven"), std::string::npos);
  // A slot without a program is copied as one: the text is "0", just as in the source.
  EXPECT_EQ(sPlib(copy->gettx(3, false)), "0");
}

// The cached mark: a slot of which only the header is known.
TEST(CorePlib, CachedMark) {
  Lib l;
  l.fill(1, "Full", "full.xml");
  l.fill(2, "Header", "header.xml");
  {
    CoreLock hold(l.lib.lock());
    // Both slots are filled alike; this flag is the one difference, so cachm() must answer from
    // it. Unused slots and refused indices answer false.
    l.lib.slot(2)->hdronly = 1;
  }
  const struct {
    const char* label;
    int32_t slot;
    bool cached;
  } rows[] = {{"program read", 1, false}, {"header only", 2, true}, {"unused slot", 3, false}, {"refused index", -1, false}};
  for (const auto& r : rows) EXPECT_EQ(l.lib.cachm(r.slot), r.cached) << r.label;
}

namespace {

// A program file per name below the program folder.
void putprogs(const TempDir& d, std::initializer_list<const char*> names) {
  // The program's NAME is its own file name, so name() of a slot tells directly which file was
  // loaded into it.
  for (const char* n : names)
    d.put(std::string("Programs/") + n, std::string("<PROGRAM><NAME>") + n + "</NAME></PROGRAM>");
}

// The entries are out of order and have gaps between their numbers, so sorting into the first
// slots (a, b, c from 100) and using SEQUENCE as slot (10, 20, 30) give different results. LOAD
// marks a.xml, whose slot toload() answers in both cases.
const char* const kBank =
    "<SETUP>"
    "<PROGRAM><FILENAME>c.xml</FILENAME><SEQUENCE>30</SEQUENCE></PROGRAM>"
    "<PROGRAM><FILENAME>a.xml</FILENAME><SEQUENCE>10</SEQUENCE><LOAD>1</LOAD></PROGRAM>"
    "<PROGRAM><FILENAME>b.xml</FILENAME><SEQUENCE>20</SEQUENCE></PROGRAM>"
    "</SETUP>";

}  // namespace

TEST(CorePlib, BankLoading) {
  {
    SCOPED_TRACE("file: sorted by SEQUENCE into the bank's first slots");
    Lib l;
    putprogs(l.dir, {"a.xml", "b.xml", "c.xml"});
    l.dir.put("Setups/bank.xml", kBank);
    PlibArgs a = Lib::args(l.dir, 0);
    a.setupsub = CoreStrg("Setups/");
    CorePlib lib(a);
    EXPECT_TRUE(lib.ldbnk(CoreStrg("bank.xml"), 1, 1, -1, 0, 0, 0, CoreStrg("0")));
    EXPECT_EQ(sPlib(lib.name(100)), "a.xml");
    EXPECT_EQ(sPlib(lib.name(101)), "b.xml");
    EXPECT_EQ(sPlib(lib.name(102)), "c.xml");
    EXPECT_EQ(lib.toload(), 100);
  }
  {
    SCOPED_TRACE("text: SEQUENCE is the slot");
    Lib l;
    putprogs(l.dir, {"a.xml", "b.xml", "c.xml"});
    EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 0, 0, CoreStrg(kBank)));
    EXPECT_EQ(sPlib(l.lib.name(10)), "a.xml");
    EXPECT_EQ(sPlib(l.lib.name(20)), "b.xml");
    EXPECT_EQ(sPlib(l.lib.name(30)), "c.xml");
    EXPECT_EQ(l.lib.toload(), 10);
  }
  // The file name holds $RATEKHZ. At rate 44 "p44.xml" is read and the pattern is kept as
  // alternative name; when forced, the pattern is dropped; with rate -1 the name is used
  // literally. Both files exist, so the loaded name tells which one was taken.
  struct Rate { const char* label; double rate; double forced; const char* name; const char* alt; };
  const Rate rates[] = {
      {"rate 44", 44, 0, "p44.xml", "p$RATEKHZ.xml"},
      {"forced", 44, 1, "p44.xml", "0"},
      {"no rate", -1, 0, "p$RATEKHZ.xml", "0"},
  };
  for (const Rate& r : rates) {
    Lib l;
    putprogs(l.dir, {"p44.xml", "p$RATEKHZ.xml"});
    EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 0, 1, r.rate, r.forced, 0, 0,
                            CoreStrg("<SETUP><PROGRAM><FILENAME>p$RATEKHZ.xml</FILENAME></PROGRAM></SETUP>")))
        << r.label;
    EXPECT_EQ(sPlib(l.lib.name(0)), r.name) << r.label;
    EXPECT_EQ(sPlib(l.lib.slot(0)->altfile), r.alt) << r.label;
  }
  {
    SCOPED_TRACE("cursor skips used slots, spills past the bank, lazy registration");
    Lib l;
    putprogs(l.dir, {"a.xml"});
    for (int i = 100; i < 105; ++i) l.fill(i, "used", "u.xml");
    // Stores a bank text in the library. The loads below pass "0" both as file name and as text
    // and so use this one.
    l.lib.setbt(CoreStrg("<SETUP><PROGRAM><FILENAME>a.xml</FILENAME></PROGRAM></SETUP>"));
    // The third argument 0 keeps the used slots, so the entry goes to the first free one, 105. The
    // sixth argument 1 registers it without reading the program, which sets hdronly and deferred.
    EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 1, 0, -1, 0, 1, 0, CoreStrg("0")));
    EXPECT_EQ(l.lib.slot(105)->used, 1);
    EXPECT_EQ(l.lib.slot(105)->hdronly, 1);
    EXPECT_EQ(l.lib.slot(105)->deferred, 1);
    // Fills the rest of the bank, so the next entry finds no free slot below 200 and goes on into
    // the following bank.
    for (int i = 105; i < 200; ++i) l.fill(i, "used", "u.xml");
    EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 1, 0, -1, 0, 0, 0, CoreStrg("0")));
    EXPECT_EQ(sPlib(l.lib.name(200)), "a.xml");
    EXPECT_EQ(l.lib.slot(200)->hdronly, 0);
  }
  struct Bad { const char* label; const char* name; const char* text; };
  const Bad bad[] = {
      {"missing file", "none.xml", "0"},
      {"no SETUP", "0", "<OTHER><X>1</X></OTHER>"},
      {"malformed XML", "0", "<SETUP <PROGRAM>>"},
      {"one close tag too many", "0", "<SETUP><PROGRAM></PROGRAM></SETUP></SETUP>"},
      {"outside name", "../bank.xml", "0"},
  };
  for (const Bad& b : bad) {
    Lib l;
    l.fill(3, "old", "old.xml");
    EXPECT_FALSE(l.lib.ldbnk(CoreStrg(b.name), 0, 1, -1, 0, 0, 0, CoreStrg(b.text))) << b.label;
    if (std::string(b.name) != "../bank.xml") {
      // The old program is gone although the load failed: clearing comes before the bank is found
      // to be unusable. Callers cannot count on the previous content after a false.
      EXPECT_EQ(l.lib.nused(), 0) << b.label;
    }
    EXPECT_TRUE(l.free()) << b.label;
  }
}

TEST(CorePlib, BankHostileEntries) {
  Lib l;
  putprogs(l.dir, {"a.xml"});
  // Really exists one level above the program folder, so the first entry is kept out by its path
  // and not because the file is missing.
  l.dir.put("outside.xml", "<PROGRAM><NAME>Out</NAME></PROGRAM>");
  EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 0, 0,
                          CoreStrg("<SETUP>"
                                   "<PROGRAM><FILENAME>../outside.xml</FILENAME><SEQUENCE>1</SEQUENCE></PROGRAM>"
                                   "<PROGRAM><FILENAME>/etc/hosts</FILENAME><SEQUENCE>2</SEQUENCE></PROGRAM>"
                                   "<PROGRAM><FILENAME>a.xml</FILENAME><SEQUENCE>2147483647</SEQUENCE></PROGRAM>"
                                   "<PROGRAM><FILENAME>a.xml</FILENAME><SEQUENCE>4</SEQUENCE></PROGRAM>"
                                   "</SETUP>")));
  // Bad entries are skipped one by one and the load as a whole still succeeds: a.xml at 4 arrives,
  // while the same file at 2147483647 does not and leaves the table small.
  EXPECT_EQ(l.lib.nused(), 1);
  EXPECT_EQ(sPlib(l.lib.name(4)), "a.xml");
  EXPECT_LE(l.lib.count(), 100);
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, SavedBank) {
  TempDir dir;
  // svbnk() does not create folders, as the "nofolder" case at the end shows, so the target must
  // exist first.
  dir.dir("Setups");
  PlibArgs a = Lib::args(dir, 0);
  a.setupsub = CoreStrg("Setups/");
  CorePlib lib(a);
  // Both slots lie in bank 2, which spans 200 to 299; the number in the saved SEQUENCE is the full
  // slot index and not the offset in the bank.
  const std::pair<int32_t, const char*> used[] = {{203, "x.xml"}, {207, "sub/y.xml"}};
  for (const auto& [i, file] : used) {
    lib.settx(i, CoreStrg("<PROGRAM/>"));
    CoreLock hold(lib.lock());
    lib.slot(i)->file = CoreStrg(file);
  }
  EXPECT_TRUE(lib.svbnk(CoreStrg("saved.xml"), 2));
  std::ifstream in(dir / "Setups/saved.xml");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The whole file is compared, so line ends, indentation and the blanks around values are part of
  // the format. The reader has to trim those blanks to get the file names back.
  EXPECT_EQ(text,
            "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
            "<?generated by Talvon2 parser?>\r\n"
            "<SETUP>\r\n"
            "  <PROGRAM>\r\n"
            "    <SEQUENCE> 203 </SEQUENCE>\r\n"
            "    <FILENAME> x.xml </FILENAME>\r\n"
            "  </PROGRAM>\r\n"
            "  <PROGRAM>\r\n"
            "    <SEQUENCE> 207 </SEQUENCE>\r\n"
            "    <FILENAME> sub/y.xml </FILENAME>\r\n"
            "  </PROGRAM>\r\n"
            "</SETUP>\r\n");
  // The saved bank reads back into the same slots.
  CorePlib back(a);
  // Loaded lazily, because neither program file was ever written to disk.
  EXPECT_TRUE(back.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 1, 0, CoreStrg(text.c_str())));
  EXPECT_EQ(sPlib(back.orgfn(207)), "sub/y.xml");

  EXPECT_FALSE(lib.svbnk(CoreStrg("../escape.xml"), 2));
  EXPECT_FALSE(lib.svbnk(CoreStrg("nofolder/saved.xml"), 2));
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/escape.xml"));
}

TEST(CorePlib, BankReloadTellsWhetherTheSlotChanged) {
  Lib l;
  putprogs(l.dir, {"a.xml", "b.xml"});
  const CoreStrg toA("<SETUP><PROGRAM><FILENAME>a.xml</FILENAME><SEQUENCE>3</SEQUENCE></PROGRAM></SETUP>");
  const CoreStrg toB("<SETUP><PROGRAM><FILENAME>b.xml</FILENAME><SEQUENCE>3</SEQUENCE></PROGRAM></SETUP>");
  // The answer concerns the slot asked about: the first load fills slot 3, the same bank again
  // changes nothing, and another file in slot 3 is a change. The last call asks about slot 9,
  // which the bank does not touch.
  EXPECT_TRUE(l.lib.rldbk(toA, 3, -1, 0, 0));
  EXPECT_FALSE(l.lib.rldbk(toA, 3, -1, 0, 0));
  EXPECT_TRUE(l.lib.rldbk(toB, 3, -1, 0, 0));
  EXPECT_FALSE(l.lib.rldbk(toB, 9, -1, 0, 0));
  EXPECT_TRUE(l.free());
}

TEST(CorePlib, DefinitionFileMustLieBelowPresetFolders) {
  TempDir dir;
  TempDir other;
  PlibArgs a = Lib::args(dir, 0);
  a.famplugsub = CoreStrg("Presets/");
  // A family folder given by a full path, outside the data folder; files below it are accepted as
  // well as those in the presets folder.
  a.famplugpath = CoreStrg((other.path() + "/Family").c_str());
  CorePlib lib(a);
  dir.put("Presets/set.XML", "<X/>");
  other.put("Family/sub/set.XML", "<X/>");
  dir.put("Elsewhere/set.XML", "<X/>");
  // The path through this link starts inside the presets folder, but its target lies outside. It
  // is refused only if links are resolved before the folders are compared.
  std::filesystem::create_directory_symlink(dir / "Elsewhere", dir / "Presets/link");
  struct Row { const char* label; std::string path; bool ok; };
  const Row rows[] = {
      {"data folder presets", dir / "Presets/set.XML", true},
      {"family folder", other / "Family/sub/set.XML", true},
      {"outside", dir / "Elsewhere/set.XML", false},
      {"dot-dot", dir / "Presets/../Elsewhere/set.XML", false},
      {"link out", dir / "Presets/link/set.XML", false},
      {"absolute system file", "/etc/hosts", false},
      {"empty", "", false},
  };
  for (const Row& r : rows) EXPECT_EQ(lib.definitionok(CoreStrg(r.path.c_str())), r.ok) << r.label;
}

// Header texts set by slot: only a used slot changes; categories are
// normalised as the library keeps them (cut to three letters unless the
// library keeps them whole).
TEST(CorePlib, HeaderTextSets) {
  struct Row {
    const char* label;
    uint8_t notrunc;
    int32_t slot;
    // 0 is the name, 2 the first category and 4 the description. 5 is the first number without a
    // field and must change nothing.
    int32_t field;
    const char* text;
    std::string name, cat1, descr;
  };
  const Row rows[] = {
      {"name of a used slot", 0, 2, 0, "Plate", "Plate", "", ""},
      {"category cut and upper-cased", 0, 2, 2, " Small ", "Hall", "SMA", ""},
      {"category kept whole", 1, 2, 2, "Small", "Hall", "SMALL", ""},
      {"description", 0, 2, 4, "wide", "Hall", "", "wide"},
      {"unused slot", 0, 3, 0, "Ghost", "Hall", "", ""},
      {"negative slot", 0, -1, 0, "Ghost", "Hall", "", ""},
      {"field past the header", 0, 2, 5, "Ghost", "Hall", "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    Lib l(r.notrunc);
    {
      CoreLock hold(l.lib.lock());
      CorePent* p = l.lib.slot(2);
      p->used = 1;
      p->name = CoreStrg("Hall");
      // Makes slot 3 exist while leaving it unused, so the "unused slot" row is refused for its
      // used flag and not for a missing slot.
      l.lib.slot(3);
    }
    l.lib.sethd(r.slot, r.field, CoreStrg(r.text));
    EXPECT_EQ(sPlib(l.lib.name(2)), r.name);
    EXPECT_EQ(sPlib(l.lib.categ(2, 1)), r.cat1);
    EXPECT_EQ(sPlib(l.lib.descr(2)), r.descr);
    EXPECT_EQ(sPlib(l.lib.name(3)), "0");
    EXPECT_EQ(l.lib.slot(3)->used, 0);
  }
}

namespace {

// The file names of slots from..from+n-1 as one text.
std::string files(CorePlib& lib, int32_t from, int32_t n) {
  std::string out;
  // One hold covers the whole walk, so the names come from a single state of the table. A blank
  // follows each name, also the last, and the expected texts end the same way.
  CoreLock hold(lib.lock());
  for (int32_t i = from; i < from + n; ++i) out += sPlib(lib.slot(i)->file) + " ";
  return out;
}

// A bank document of entries (SEQUENCE, FILENAME).
std::string bankof(const std::vector<std::pair<int, std::string>>& ents) {
  // File names go into the XML as they are, so they must not contain markup characters.
  std::string t = "<SETUP>";
  for (const auto& [seq, file] : ents)
    t += "<PROGRAM><SEQUENCE>" + std::to_string(seq) + "</SEQUENCE><FILENAME>" + file + "</FILENAME></PROGRAM>";
  return t + "</SETUP>";
}

}  // namespace

TEST(CorePlib, BankOrderOfEqualSequenceNumbers) {
  // Distinct numbers sort; equal ones keep the order the bank's exchange
  // sort gives them, and an ordered document stays as written.
  struct Row {
    const char* label;
    std::vector<std::pair<int, std::string>> ents;
    // In "ties out of order", the entry c with 0 changes places with a, which puts a behind b: "c
    // b a". A stable sort would give "c a b", so replacing the method can change the slots of
    // existing banks.
    const char* order;
  } rows[] = {
      {"distinct", {{30, "c"}, {10, "a"}, {20, "b"}}, "a b c "},
      {"ordered with ties", {{0, "a"}, {0, "b"}, {1, "c"}, {1, "d"}}, "a b c d "},
      {"ties out of order", {{1, "a"}, {1, "b"}, {0, "c"}}, "c b a "},
      {"ties moved twice", {{2, "a"}, {1, "b"}, {2, "c"}, {0, "d"}, {1, "e"}}, "d b e a c "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    Lib l;
    l.dir.put("Setups/bank.xml", bankof(row.ents));
    PlibArgs a = Lib::args(l.dir, 0);
    a.setupsub = CoreStrg("Setups/");
    CorePlib lib(a);
    // Lazy, so that every entry takes a slot of its own without its file.
    EXPECT_TRUE(lib.ldbnk(CoreStrg("bank.xml"), 1, 1, -1, 0, 1, 0, CoreStrg("0")));
    EXPECT_EQ(files(lib, 100, static_cast<int32_t>(row.ents.size())), row.order);
  }
}

TEST(CorePlib, LargeBankOfMissingProgramsLoadsInLinearWork) {
  // Entries in falling order naming programs that do not exist, each in a
  // slot of its own: the work per entry (counted as allocations) stays the
  // same whatever the bank's size; the exchange sort of whole entries and a
  // slot table copied for every new slot made it grow with the size.
  constexpr int kEntries = 4000;
  std::vector<std::pair<int, std::string>> ents;
  // Falling numbers from 4000 to 1 are the worst case for a sort by exchanges, since each pair is
  // out of order.
  for (int i = kEntries; i >= 1; --i) ents.emplace_back(i, "missing" + std::to_string(i) + ".xml");
  const std::string text = bankof(ents);
  Lib l;
  // SEQUENCE is the slot for a bank given as text, so the limit has to reach slot 4000; 4100
  // leaves some room.
  l.lib.setmx(kEntries + 100);
  AllocGuard g;
  EXPECT_TRUE(l.lib.ldbnk(CoreStrg("0"), 0, 1, -1, 0, 0, 0, CoreStrg(text.c_str())));
  // Ends the count before the checks, whose own texts would otherwise be added to it.
  g.disarm();
  // The bound is 200 allocations per entry, 800000 for the 4000 entries. Work growing with the
  // square of the size would pass it by far.
  EXPECT_LE(g.count(), int64_t{kEntries} * 200) << "allocations per entry: " << g.count() / kEntries;
  // A program that cannot be found still leaves its file name in the slot.
  EXPECT_EQ(sPlib(l.lib.slot(kEntries)->file), "missing" + std::to_string(kEntries) + ".xml");
}

TEST(CorePlib, JsonProgramDescriptionStaysAValue) {
  // A JSON program whose description holds markup: the program text the
  // library hands to the loader (its document written as XML) keeps the
  // description as a value and gains neither a gain nor another name.
  const std::string forged = "d</DESCRIPTION><GAINOUT>0.0</GAINOUT><NAME>Forged</NAME><DESCRIPTION>e";
  Lib l;
  l.dir.put("Programs/calm.xml", R"({"PROGRAM":{"NAME":"Calm","GAININ":"1.0","DESCRIPTION":")" + forged + R"("}})");
  ASSERT_TRUE(l.lib.readp(1, CoreStrg("calm.xml"), CoreStrg("0"), 0, false, CoreStrg("0")));
  EXPECT_EQ(sPlib(l.lib.name(1)), "Calm");
  CoreXml_ doc;
  const CoreXmln* root = doc.parse(l.lib.gettx(1, false));
  ASSERT_NE(root, nullptr);
  const CoreXmln* prog = root->findc(CoreStrg("PROGRAM"));
  ASSERT_NE(prog, nullptr);
  EXPECT_EQ(prog->findc(CoreStrg("GAINOUT")), nullptr);
  // Trimmed because the XML writer may put blanks around values, as in a saved bank.
  EXPECT_EQ(sPlib(prog->valrw(CoreStrg("NAME")).trim()), "Calm");
  EXPECT_EQ(sPlib(prog->valrw(CoreStrg("DESCRIPTION")).trim()), forged);
  // NAME, GAININ and DESCRIPTION: as many children as the JSON has members, so no further element
  // came out of the description.
  EXPECT_EQ(prog->nkids(), 3);
}
