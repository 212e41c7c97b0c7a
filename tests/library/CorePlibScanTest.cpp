// Library folder scan: the document written for a generated tree of data
// folders, containers, preset and module folders; writing off; frozen boot.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/documents/CoreFsys.h"
#include "engine/library/CoreMcat.h"
#include "tests/documents/ContainerBuilder.h"
#include "tests/library/PlibRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

// Maps a key code to its key text for the container builder. A negative position means the code is
// unknown and gives an empty text instead of an index into the key list.
std::string keyOf(const std::string& code) {
  const int32_t p = fsyskeys().keyof(CoreStrg(code.c_str()));
  return p < 0 ? std::string() : std::string(fsyskeys().keys[p].text());
}

// A version-3 container file at `path` holding the named entries.
void putcntr(const TempDir& dir, const std::string& rel, const std::vector<std::string>& entries) {
  std::vector<cbuild::Entry> es;
  for (const std::string& e : entries) {
    cbuild::Entry x;
    x.name = e;
    x.data = "<PROGRAM><NAME>" + e + "</NAME></PROGRAM>";
    x.crypt = true;
    es.push_back(x);
  }
  dir.put(rel, cbuild::build(es, cbuild::Layout{}, keyOf).bytes);
}

// Two data folders whose files each try one scan rule: the same name in several files and folders,
// a reserved name, a name already held by a slot, a wrong extension, and container entries with
// sub-paths. The first folder is the library's main one and gets the boot file; the second is an
// alternative folder.
struct Tree {
  TempDir d1, d2;
  CoreHndl<McatFace> mcat;
  Tree() {
    d1.put("Programs/foo.xml", "<PROGRAM><NAME>Foo</NAME></PROGRAM>");
    // Not a real enciphered program: the scan lists it by name, so the content doesn't matter. It
    // must merge with both foo.xml files into one FOO entry.
    d1.put("Programs/FOO.T2P", "enciphered");
    d1.put("Programs/null.xml", "<PROGRAM/>");
    d1.put("Programs/Held.xml", "<PROGRAM/>");
    d1.put("Programs/notes.txt", "not a program");
    d2.put("Programs/foo.xml", "<PROGRAM/>");
    d2.put("Programs/bar.xml", "<PROGRAM/>");
    // Only X.T2P and A/Z.T2P may be listed: the entry climbing out with ../ is refused and
    // readme.txt is no program.
    putcntr(d1, "Kavro/box.t2s", {"X.T2P", "A/Z.T2P", "../Y.T2P", "readme.txt"});
    // Repeats the entry name X.T2P, so that a second container offers a program already listed
    // from the first.
    putcntr(d1, "Kavro/CRATE.T2S", {"X.T2P"});
    d1.put("Presets/p1.xml", "<PRESET/>");
    // The module's name becomes the sub-path and its data folder is what gets listed: w1.wav
    // appears as W1.WAV below AMP/, not below ModData/Amp/.
    d1.put("Modules/amp.xml", "<MODULE><NAME>AMP</NAME><DATASUBPATH>ModData/Amp/</DATASUBPATH></MODULE>");
    d1.put("ModData/Amp/w1.wav", "RIFF");
    mcat = CoreHndl<McatFace>(new CoreMcat(CoreStrg((d1.path() + "/").c_str()), CoreStrg("Modules/")));
  }
  PlibArgs args() const {
    PlibArgs a = plibargs(d1.path(), {0});
    a.altdirs.push_back(CoreStrg((d2.path() + "/").c_str()));
    a.famsub = CoreStrg("Kavro/");
    a.famplugsub = CoreStrg("Presets/");
    return a;
  }
  std::string bootfile() const { return d1 / "Setup/~scanboot.xml"; }
};

}  // namespace

TEST(CorePlibScan, GoldenOfAGeneratedTree) {
  Tree t;
  t.d1.dir("Setup");
  CorePlib lib(t.args());
  lib.atcat(t.mcat, CoreStrg("ModPrograms/"));
  // The slot's file differs from Programs/Held.xml in folder and extension, so HELD is left out
  // only if the two are matched by their bare names.
  putslot(lib, 0, [] {
    Hdr h;
    h.file = "C:\\x\\Held.t2p";
    return h;
  }());
  // Must exist before the scan, whose log lines are compared at the end.
  LogCapture log(3);
  lib.scan(1);
  // Found names in order: AMP/W1.WAV, BAR, BOX.T2S/../Y.T2P (refused),
  // BOX.T2S/A/Z.T2P, BOX.T2S/X.T2P, CRATE.T2S/X.T2P (same F as the one
  // before), FOO (once for three files), HELD (a slot holds it), NULL,
  // P1.KVP.
  const char* const golden =
      "\r\n<SETUP>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 0 </SEQUENCE>\r\n    <FILENAME> W1.WAV </FILENAME>\r\n"
      "    <VECTORSUBPATH> AMP/ </VECTORSUBPATH>\r\n  </PROGRAM>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 1 </SEQUENCE>\r\n    <FILENAME> BAR </FILENAME>\r\n  </PROGRAM>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 2 </SEQUENCE>\r\n    <FILENAME> Z.T2P </FILENAME>\r\n"
      "    <VECTORSUBPATH> BOX.T2S/A/ </VECTORSUBPATH>\r\n  </PROGRAM>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 3 </SEQUENCE>\r\n    <FILENAME> X.T2P </FILENAME>\r\n"
      "    <VECTORSUBPATH> BOX.T2S/ </VECTORSUBPATH>\r\n  </PROGRAM>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 4 </SEQUENCE>\r\n    <FILENAME> FOO </FILENAME>\r\n  </PROGRAM>\r\n"
      "  <PROGRAM>\r\n    <SEQUENCE> 5 </SEQUENCE>\r\n    <FILENAME> P1.KVP </FILENAME>\r\n  </PROGRAM>\r\n"
      "</SETUP>\r\n";
  EXPECT_EQ(TempDir::read(t.bootfile()), golden);
  // The bank text is the same document in compact form.
  std::string compact;
  for (const char* c = golden; *c != '\0'; ++c)
    if (*c != '\r' && *c != '\n') compact += *c;
  // Removes the indents two spaces at a time, searching again until no pair is left. The single
  // spaces around values survive: "    <SEQUENCE> 0 </SEQUENCE>" becomes "<SEQUENCE> 0
  // </SEQUENCE>".
  for (size_t at; (at = compact.find("  ")) != std::string::npos;) compact.erase(at, 2);
  for (size_t at; (at = compact.find("> <")) != std::string::npos;) compact.erase(at + 1, 1);
  EXPECT_EQ(str(lib.scntx()), compact);
  std::string lines;
  for (const std::string& l : log.lines()) lines += l + "\n";
  const std::string a = t.d1.path(), b = t.d2.path();
  // The number in each line is the count of files matching the pattern: 2 for box.t2s and
  // CRATE.T2S, so case doesn't matter. The second data folder has neither sub-folder and is still
  // logged, with 0.
  EXPECT_EQ(lines, ">KAVROSUBPATH:" + a + "/Kavro/-2-*.T2S<\n>KAVROPLUGINSUBPATH:" + a + "/Presets/-1-*.XML<\n" +
                       ">KAVROSUBPATH:" + b + "/Kavro/-0-*.T2S<\n>KAVROPLUGINSUBPATH:" + b + "/Presets/-0-*.XML<\n" +
                       ">MODULESUBPATH:" + a + "/ModData/Amp/-1-*<\n");
}

TEST(CorePlibScan, WritingOffOnlyLoadsTheIndex) {
  Tree t;
  // A marker text no scan would produce, so any write to the boot file shows.
  t.d1.put("Setup/~scanboot.xml", "earlier");
  PlibArgs a = t.args();
  a.cacheon = 1;
  a.cache2nd = 1;
  t.d1.put("Cache/~2ndlevel.xml",
           "<CACHE2NDLEVEL><CACHE><ORIGINALFILENAME>Foo.xml</ORIGINALFILENAME></CACHE></CACHE2NDLEVEL>");
  CorePlib lib(a);
  // Gives the library a boot text of its own; after a scan with writing off, scntx must return
  // just this text.
  lib.setbt(CoreStrg("<SETUP></SETUP>"));
  lib.scan(0);
  EXPECT_EQ(TempDir::read(t.bootfile()), "earlier");
  EXPECT_EQ(str(lib.scntx()), "<SETUP></SETUP>");
  // A missing key answers "0", so anything else shows that the entry was loaded. Its key FOO is
  // made from Foo.xml, without the extension and in capitals.
  EXPECT_NE(str(lib.ixtxt(CoreStrg("FOO"))), "0") << "the index is loaded all the same";
  // A library on the shared file-system manager writes nothing either.
  a.fsys = CoreHndl<CoreFsys>(new CoreFsys(a.pool));
  CorePlib shared(a);
  // Asks for writing this time, so it is the shared manager, not the argument, that keeps the boot
  // file as it was.
  shared.scan(1);
  EXPECT_EQ(TempDir::read(t.bootfile()), "earlier");
}

TEST(CorePlibScan, FrozenBootLoadsTheFileWithoutListing) {
  TempDir d;
  d.put("Programs/foo.xml", "<PROGRAM><NAME>Found Foo</NAME><CATEGORY>Rev</CATEGORY></PROGRAM>");
  d.dir("Setup");
  {
    CorePlib first(plibargs(d.path(), {0}));
    first.scan(1);
    ASSERT_NE(TempDir::read(d / "Setup/~scanboot.xml").find("FOO"), std::string::npos);
  }
  // A second program appears; the frozen boot does not see it.
  d.put("Programs/bar.xml", "<PROGRAM><NAME>Bar</NAME></PROGRAM>");
  CorePlib boot(plibargs(d.path(), {0}));
  LogCapture log(3);
  boot.scan(0);
  EXPECT_TRUE(log.lines().empty());
  ASSERT_TRUE(boot.ldbnk(CoreStrg("~scanboot.xml"), 2, 1, 0, 0, 0, 0, CoreStrg("0")));
  // Bank 2 starts at slot 200, so SEQUENCE 0 of the scan file lands there. The file lists FOO,
  // while the name on disk is foo.xml.
  EXPECT_EQ(str(boot.name(200)), "Found Foo") << "FOO opened as foo.xml through the resolver";
  // Two programs are on disk by now; a count of 1 shows that bar.xml was not picked up.
  EXPECT_EQ(boot.nused(), 1);
}

TEST(CorePlibScan, ScanTextServesAsBankZero) {
  TempDir d;
  d.put("Programs/b.xml", "<PROGRAM><NAME>B</NAME></PROGRAM>");
  d.put("Programs/a.xml", "<PROGRAM><NAME>A</NAME></PROGRAM>");
  d.dir("Setup");
  CorePlib lib(plibargs(d.path(), {0}));
  lib.scan(1);
  // With "0" for both the file and the text, the bank is read from the scan's own text, here into
  // bank 1.
  ASSERT_TRUE(lib.ldbnk(CoreStrg("0"), 1, 1, 0, 0, 0, 0, CoreStrg("0")));
  // The files were made as b, then a; the scan numbers them by name, so A has SEQUENCE 0 and takes
  // slot 100.
  EXPECT_EQ(str(lib.name(100)), "A");
  EXPECT_EQ(str(lib.name(101)), "B");
  // Held programs are hidden from the next scan, which still writes SETUP.
  lib.scan(1);
  EXPECT_EQ(str(lib.scntx()), "<SETUP></SETUP>");
}
