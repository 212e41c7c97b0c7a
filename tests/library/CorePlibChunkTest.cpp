// Program library: chunk documents of a slot (writing and reading back, and
// writing again after what the chunk is written from changed) and the slot
// listing.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/library/CorePlib.h"
#include "engine/runtime/CoreLock.h"
#include "tests/library/PlibFixture.h"

namespace {

// Copies the text into a std::string, so that comparisons go by content and the CoreStrg may be a
// temporary.
std::string s(const CoreStrg& t) { return t.text(); }

// An empty handle means that no patch is given, and the chunk then has no PATCH element.
CoreHndl<CoreXmlb> nopatch() { return CoreHndl<CoreXmlb>(); }

// Slot 12 of `l`: a loaded program with an alternative file name, needing
// validation, whose document holds an older SEQUENCE and an enciphered flag
// that the chunk replaces.
void hall(PlibFixture& l) {
  l.lib.settx(12, CoreStrg("<PROGRAM><NAME> Hall </NAME><SEQUENCE>3</SEQUENCE><CATEGORY>REV</CATEGORY>"
                           "<MODULES><EQ><GAIN>2</GAIN></EQ></MODULES><WASCRYPTED>1</WASCRYPTED></PROGRAM>"));
  // slot hands out a pointer into the library's own table, so the lock is held for as long as p is
  // written through.
  CoreLock hold(l.lib.lock());
  CorePent* p = l.lib.slot(12);
  p->name = CoreStrg("Hall");
  p->cat[0] = CoreStrg("REV");
  p->file = CoreStrg("hall.xml");
  p->altfile = CoreStrg("hall$RATEKHZ.xml");
  p->valreq = 1;
}

// What chkwr makes of hall's slot: SEQUENCE 3 gives way to the slot number 12 and WASCRYPTED 1 to
// the slot's own flag 0. The kept elements stay in their order, the slot's keys follow them, and
// the vector file name that was not set is written as "0".
const char* const kHallChunk =
    "<SETUP><SELECTEDPROGRAM> 12 </SELECTEDPROGRAM><PATCH><A> 1 </A><B><C> x </C></B></PATCH>"
    "<PROGRAM><NAME> Hall </NAME><CATEGORY> REV </CATEGORY><MODULES><EQ><GAIN> 2 </GAIN></EQ></MODULES>"
    "<SEQUENCE> 12 </SEQUENCE><ORIGINALFILENAME> hall.xml </ORIGINALFILENAME>"
    "<ORIGINALALTERNATIVEFILENAME> hall$RATEKHZ.xml </ORIGINALALTERNATIVEFILENAME>"
    "<VECTORFILENAME> 0 </VECTORFILENAME><WASCRYPTED> 0 </WASCRYPTED>"
    "<VALIDATIONREQUIRED> 1 </VALIDATIONREQUIRED></PROGRAM></SETUP>";

// Serves as input and as expected output, so it is spelled the way the writer spells it, with one
// blank on either side of each text. It has no SEQUENCE, which sends it to slot 0.
const char* const kPresetChunk =
    "<SETUP><SELECTEDPROGRAM> 0 </SELECTEDPROGRAM><KAVROPLUGIN><NAME> Room </NAME><VENDOR> Acme </VENDOR>"
    "<KAVROFILE> Presets/room.kvp.XML </KAVROFILE><CATEGORY> Small rooms </CATEGORY>"
    "<SUBCATEGORY2> wood </SUBCATEGORY2><KAVROINCEPTION><STATE> 7 </STATE><BLOB><A> b </A></BLOB>"
    "</KAVROINCEPTION></KAVROPLUGIN></SETUP>";

}  // namespace

TEST(CorePlibChunk, ProgramSlotChunk) {
  PlibFixture l;
  hall(l);
  const std::string before = s(l.lib.gettx(12, false));
  CoreHndl<CoreXmlb> patch(new CoreXml_());
  patch->parse(CoreStrg("<A>1</A><B><C>x</C></B>"));
  EXPECT_EQ(s(l.lib.chkwr(12, false, patch)), kHallChunk);
  // The second write has to give the same text, so the first may neither use up the patch nor add
  // its keys to the slot's document.
  EXPECT_EQ(s(l.lib.chkwr(12, false, patch)), kHallChunk);
  // Writing leaves the slot as it was.
  EXPECT_EQ(s(l.lib.gettx(12, false)), before);
  // Without an alternative file name none is written; no patch, no PATCH.
  l.lib.altfn(12);
  const std::string plain = s(l.lib.chkwr(12, false, nopatch()));
  EXPECT_EQ(plain.find("ORIGINALALTERNATIVEFILENAME"), std::string::npos);
  EXPECT_EQ(plain.find("PATCH"), std::string::npos);
  EXPECT_TRUE(l.free());
}

TEST(CorePlibChunk, SlotsWithoutProgram) {
  PlibFixture l;
  // Unused slot, and a used slot whose program could not be read.
  EXPECT_EQ(s(l.lib.chkwr(13, false, nopatch())), "<SETUP><SELECTEDPROGRAM> 13 </SELECTEDPROGRAM></SETUP>");
  {
    CoreLock hold(l.lib.lock());
    l.lib.regsl(14, CoreStrg("missing.xml"), CoreStrg("0"), CoreStrg("0"));
  }
  // Slot 14 is registered, but there is no document to write, so its chunk is as bare as that of
  // the unused slot 13.
  EXPECT_EQ(s(l.lib.chkwr(14, false, nopatch())), "<SETUP><SELECTEDPROGRAM> 14 </SELECTEDPROGRAM></SETUP>");
  // An empty program gets the slot's keys in a new PROGRAM element.
  l.lib.settx(15, CoreStrg("<PROGRAM></PROGRAM>"));
  // settx brings a document but no file name: the original name is written as an empty element,
  // the vector name as "0".
  EXPECT_EQ(s(l.lib.chkwr(15, false, nopatch())),
            "<SETUP><SELECTEDPROGRAM> 15 </SELECTEDPROGRAM><PROGRAM><SEQUENCE> 15 </SEQUENCE>"
            "<ORIGINALFILENAME></ORIGINALFILENAME><VECTORFILENAME> 0 </VECTORFILENAME>"
            "<WASCRYPTED> 0 </WASCRYPTED><VALIDATIONREQUIRED> 0 </VALIDATIONREQUIRED></PROGRAM></SETUP>");
  // A SETUP document is the chunk itself when asked for as it is.
  l.lib.settx(16, CoreStrg("<SETUP><X>1</X></SETUP>"));
  // Asked for as it is, the SETUP document comes back alone, without even SELECTEDPROGRAM. With
  // the flag off, the same slot gets a PROGRAM element with its own keys.
  EXPECT_EQ(s(l.lib.chkwr(16, true, nopatch())), "<SETUP><X> 1 </X></SETUP>");
  EXPECT_NE(s(l.lib.chkwr(16, false, nopatch())).find("<PROGRAM><SEQUENCE> 16 </SEQUENCE>"), std::string::npos);
  EXPECT_TRUE(l.free());
}

TEST(CorePlibChunk, HeaderOnlySlotIsReadFirst) {
  PlibFixture l;
  l.dir.put("Programs/lazy.xml", "<PROGRAM><NAME>Lazy</NAME><DESCRIPTION>d</DESCRIPTION></PROGRAM>");
  {
    CoreLock hold(l.lib.lock());
    l.lib.regsl(20, CoreStrg("lazy.xml"), CoreStrg("0"), CoreStrg("0"));
  }
  // regsl has registered the file but not kept its whole document, so chkwr must read the program
  // before it can write DESCRIPTION. The cleared hdronly below shows that this read took place.
  const std::string c = s(l.lib.chkwr(20, false, nopatch()));
  EXPECT_NE(c.find("<PROGRAM><NAME> Lazy </NAME><DESCRIPTION> d </DESCRIPTION><SEQUENCE> 20 </SEQUENCE>"
                   "<ORIGINALFILENAME> lazy.xml </ORIGINALFILENAME><VECTORFILENAME> lazy.xml </VECTORFILENAME>"),
            std::string::npos)
      << c;
  CoreLock hold(l.lib.lock());
  EXPECT_EQ(l.lib.slot(20)->hdronly, 0);
}

TEST(CorePlibChunk, PresetSlotChunk) {
  PlibFixture l;
  // Both flags start as true, so a chkrd that left them untouched would fail the checks below.
  bool lazy = true;
  bool ignore = true;
  EXPECT_EQ(l.lib.chkrd(CoreStrg(kPresetChunk), true, lazy, ignore, 9, false, nullptr), 0);
  // Presets take the slot of their SEQUENCE (none: 0), never the forced one.
  EXPECT_FALSE(lazy);
  EXPECT_FALSE(ignore);
  EXPECT_EQ(s(l.lib.name(0)), "Room");
  EXPECT_EQ(s(l.lib.categ(0, 0)), "Small rooms");
  // Index 1 stays empty because the preset gives SUBCATEGORY2 and no SUBCATEGORY1.
  EXPECT_EQ(s(l.lib.categ(0, 1)), "");
  EXPECT_EQ(s(l.lib.ftext(0)), "Presets/room.kvp.XML");
  EXPECT_EQ(s(l.lib.name(9)), "0");
  // Written back, the same text: the plug-in state section comes along.
  EXPECT_EQ(s(l.lib.chkwr(0, false, nopatch())), kPresetChunk);
  // The as-is flag makes no difference to a preset slot.
  EXPECT_EQ(s(l.lib.chkwr(0, true, nopatch())), kPresetChunk);
  EXPECT_TRUE(l.free());
}

TEST(CorePlibChunk, ReadBackChoosesTheSlot) {
  struct Row {
    const char* label;
    // Chooses between the chunk's SEQUENCE and its program name as the way to find the slot.
    bool byseq;
    // A value of -1 forces nothing; 40 overrides both ways of finding the slot.
    int32_t forced;
    bool named;  // slot 3 already holds a program named "Hall"
    int32_t want;
  };
  // The chunk carries SEQUENCE 12 and the name Hall. By sequence it goes to 12; by name it goes to
  // slot 3 if that holds a Hall and otherwise falls back to 12; forced to 40 it ignores both.
  const Row rows[] = {
      {"by sequence", true, -1, true, 12},
      {"by name", false, -1, true, 3},
      {"by name, none: sequence", false, -1, false, 12},
      {"forced", true, 40, true, 40},
  };
  PlibFixture src;
  hall(src);
  const CoreStrg chunk = src.lib.chkwr(12, false, nopatch());
  for (const Row& r : rows) {
    PlibFixture l;
    if (r.named) l.fill(3, "Hall", "other.xml");
    // The quick look names the slot the chunk fills (unless forced) and the
    // names it gets, and fills nothing.
    CoreXml_ doc;
    const CoreXmln* root = doc.parse(chunk);
    // Each step passes a null on, so a failure to parse or find an element ends at the one
    // assertion below.
    const CoreXmln* setup = root != nullptr ? root->findc(CoreStrg("SETUP")) : nullptr;
    const CoreXmln* prog = setup != nullptr ? setup->findc(CoreStrg("PROGRAM")) : nullptr;
    ASSERT_NE(prog, nullptr);
    CoreStrg file(""), vec("");
    const int32_t looked = l.lib.chknm(*prog, r.byseq, file, vec);
    // chknm is not told of the forced slot, so its answer can be compared just for the rows that
    // force none.
    if (r.forced < 0) {
      EXPECT_EQ(looked, r.want) << r.label;
    }
    EXPECT_EQ(l.lib.nused(), r.named ? 1 : 0) << r.label;
    bool lazy = true;
    bool ignore = true;
    EXPECT_EQ(l.lib.chkrd(chunk, r.byseq, lazy, ignore, r.forced, true, nullptr), r.want) << r.label;
    bool alt0 = false;
    // The names were foretold by chknm before the slot was filled, and they must match what the
    // filled slot now answers.
    EXPECT_EQ(s(file), s(l.lib.filnm(r.want, alt0, false))) << r.label;
    EXPECT_EQ(s(vec), s(l.lib.vecfn(r.want, false))) << r.label;
    EXPECT_FALSE(lazy) << r.label;
    EXPECT_FALSE(ignore) << r.label;
    EXPECT_EQ(s(l.lib.name(r.want)), "Hall") << r.label;
    EXPECT_EQ(s(l.lib.orgfn(r.want)), "hall.xml") << r.label;
    EXPECT_EQ(s(l.lib.categ(r.want, 0)), "REV") << r.label;
    bool alt = false;
    // alt starts as false, so true shows that the chunk brought the alternative file name back
    // into the slot.
    l.lib.filnm(r.want, alt, true);
    EXPECT_TRUE(alt) << r.label;
    // The chunk holds "0" as vector name, so the answer is made from hall.xml with its extension
    // changed to T2V.
    EXPECT_EQ(s(l.lib.vecfn(r.want, true)), "hall.T2V") << r.label;
    // Two slots are used when the chunk went beside the program in slot 3, to 12 or 40. When it
    // replaced slot 3, or slot 3 was empty from the start, there is one.
    EXPECT_EQ(l.lib.nused(), r.named && r.want != 3 ? 2 : 1) << r.label;
    // The program document moved into the slot whole.
    EXPECT_NE(s(l.lib.gettx(r.want, false)).find("<MODULES><EQ><GAIN> 2 </GAIN></EQ></MODULES>"), std::string::npos)
        << r.label;
    EXPECT_TRUE(l.free()) << r.label;
  }
}

TEST(CorePlibChunk, TwoProgramsLazyAndDefaults) {
  PlibFixture l;
  // Slot 9 holds the file the chunk names as HALL.XML, so the later lazy lookup has something to
  // find.
  l.fill(9, "Old", "hall.xml");
  const CoreStrg chunk(
      "<SETUP><SELECTEDPROGRAM>1</SELECTEDPROGRAM><PROGRAMLAZY>1</PROGRAMLAZY>"
      "<ORIGINALFILENAME>HALL.XML</ORIGINALFILENAME>"
      "<PROGRAM><NAME>A</NAME><SEQUENCE>5</SEQUENCE><CATEGORY>reverbs</CATEGORY><WASCRYPTED>1</WASCRYPTED>"
      "</PROGRAM><PROGRAM><NAME>B</NAME><SEQUENCE>7</SEQUENCE></PROGRAM>"
      "<KAVROPLUGIN><NAME>P</NAME><SEQUENCE>8</SEQUENCE><CATEGORY>reverbs</CATEGORY></KAVROPLUGIN></SETUP>");
  bool lazy = false;
  bool ignore = false;
  // Without lazy resolution: the slot of the first element.
  EXPECT_EQ(l.lib.chkrd(chunk, true, lazy, ignore, -1, false, nullptr), 5);
  // PROGRAMLAZY in the chunk sets this flag, even though the call did not ask for lazy resolution.
  EXPECT_TRUE(lazy);
  EXPECT_EQ(s(l.lib.name(5)), "A");
  EXPECT_EQ(s(l.lib.name(7)), "B");
  // A program without file name is "dummy.xml", also for its vector file.
  EXPECT_EQ(s(l.lib.orgfn(7)), "dummy.xml");
  EXPECT_EQ(s(l.lib.vecfn(7, true)), "dummy.T2V");
  // Program categories are normalised, preset categories kept as they are.
  EXPECT_EQ(s(l.lib.categ(5, 0)), "REV");
  EXPECT_EQ(s(l.lib.categ(8, 0)), "reverbs");
  EXPECT_TRUE(l.lib.wascr(5));
  EXPECT_FALSE(l.lib.wascr(7));
  // With it, the slot already holding the chunk's file.
  EXPECT_EQ(l.lib.chkrd(chunk, true, lazy, ignore, -1, true, nullptr), 9);
  // Names leaving the library's folders are refused by the quick look as by
  // the slot's own answers.
  CoreXml_ doc;
  const CoreXmln* bad = doc.parse(CoreStrg("<PROGRAM><SEQUENCE>4</SEQUENCE><ORIGINALFILENAME>../x.xml"
                                           "</ORIGINALFILENAME></PROGRAM>"));
  const CoreXmln* e = bad != nullptr ? bad->findc(CoreStrg("PROGRAM")) : nullptr;
  ASSERT_NE(e, nullptr);
  CoreStrg file(""), vec("");
  // The slot number is still answered; it is the two names that turn into "0" when the path climbs
  // out with "../".
  EXPECT_EQ(l.lib.chknm(*e, true, file, vec), 4);
  EXPECT_EQ(s(file), "0");
  EXPECT_EQ(s(vec), "0");
  EXPECT_TRUE(l.free());
}

TEST(CorePlibChunk, PatchSection) {
  PlibFixture l;
  const CoreStrg chunk(
      "<SETUP><SELECTEDPROGRAM>2</SELECTEDPROGRAM><PATCH><A>1</A><SETUP><B>2</B></SETUP></PATCH></SETUP>");
  bool lazy = false;
  bool ignore = false;
  CoreHndl<CoreXmlb> patch;
  // Without a program element the slot comes from SELECTEDPROGRAM, here 2, and it stays unfilled,
  // as the final count of 0 shows.
  EXPECT_EQ(l.lib.chkrd(chunk, true, lazy, ignore, -1, true, &patch), 2);
  ASSERT_TRUE(patch.valid());
  // The patch text starts with an empty SETUP, followed by the children of PATCH in their order.
  // The SETUP nested inside PATCH keeps its content and is not merged with the first.
  EXPECT_EQ(s(patch->totxt(false, false)), "<SETUP></SETUP><A> 1 </A><SETUP><B> 2 </B></SETUP>");
  // Without a holder the section is ignored.
  EXPECT_EQ(l.lib.chkrd(chunk, true, lazy, ignore, -1, true, nullptr), 2);
  EXPECT_EQ(l.lib.nused(), 0);
}

TEST(CorePlibChunk, IgnoredMalformedAndHostileChunks) {
  struct Row {
    const char* label;
    const char* text;
    int32_t want;
    bool ignore;
  };
  // Text that cannot be used, and a chunk marked to be ignored, give 0; a slot number that is
  // negative or too large gives -1. As 0 is also a real slot, it does not by itself tell that
  // something was read.
  const Row rows[] = {
      {"empty", "", 0, false},
      {"zero", "0", 0, false},
      {"no SETUP", "<OTHER><PROGRAM><SEQUENCE>1</SEQUENCE></PROGRAM></OTHER>", 0, false},
      {"malformed", "<SETUP><PROGRAM></PROGRAM></SETUP></SETUP>", 0, false},
      {"ignore", "<SETUP><CHUNKIGNORE>1</CHUNKIGNORE><PROGRAM><SEQUENCE>1</SEQUENCE></PROGRAM></SETUP>", 0, true},
      {"huge sequence", "<SETUP><PROGRAM><SEQUENCE>2147483647</SEQUENCE></PROGRAM></SETUP>", -1, false},
      {"negative sequence", "<SETUP><PROGRAM><SEQUENCE>-5</SEQUENCE></PROGRAM></SETUP>", -1, false},
      {"huge selection", "<SETUP><SELECTEDPROGRAM>2147483647</SELECTEDPROGRAM></SETUP>", -1, false},
      {"huge preset", "<SETUP><KAVROPLUGIN><SEQUENCE>2147483647</SEQUENCE></KAVROPLUGIN></SETUP>", -1, false},
  };
  for (const Row& r : rows) {
    PlibFixture l;
    bool lazy = true;
    // Starts as the opposite of the expected value, so chkrd has to write the flag in each row.
    bool ignore = !r.ignore;
    CoreHndl<CoreXmlb> patch;
    EXPECT_EQ(l.lib.chkrd(CoreStrg(r.text), true, lazy, ignore, -1, true, &patch), r.want) << r.label;
    EXPECT_EQ(ignore, r.ignore) << r.label;
    EXPECT_FALSE(lazy) << r.label;
    EXPECT_EQ(l.lib.nused(), 0) << r.label;
    // A refused number such as 2147483647 must not make the slot table grow towards it.
    EXPECT_LE(l.lib.count(), 1) << r.label;
    EXPECT_TRUE(l.free()) << r.label;
  }
  // A forced slot beyond the maximum fills nothing either.
  PlibFixture l;
  bool lazy = false;
  bool ignore = false;
  // The SEQUENCE of 1 would be fine, but the forced number replaces it and is refused with -1
  // instead of falling back.
  EXPECT_EQ(l.lib.chkrd(CoreStrg("<SETUP><PROGRAM><SEQUENCE>1</SEQUENCE></PROGRAM></SETUP>"), true, lazy, ignore,
                        2147483647, true, nullptr),
            -1);
  EXPECT_EQ(l.lib.nused(), 0);
  // Writing an impossible slot gives the bare chunk with the number as asked, and the count below
  // shows that the table did not grow for it.
  EXPECT_EQ(s(l.lib.chkwr(2147483647, false, nopatch())),
            "<SETUP><SELECTEDPROGRAM> 2147483647 </SELECTEDPROGRAM></SETUP>");
  EXPECT_LE(l.lib.count(), 1);
}

TEST(CorePlibChunk, ListingWithGaps) {
  PlibFixture l;
  // With no slot in use the listing is empty text, without even the prefix.
  EXPECT_EQ(s(l.lib.lstng(CoreStrg("x"))), "");
  hall(l);
  {
    CoreLock hold(l.lib.lock());
    l.lib.regsl(0, CoreStrg("Lib/sec.T2P"), CoreStrg("Pack.t2s"), CoreStrg("0"));
    CorePent* p = l.lib.slot(3);
    // Marked as used by hand and given no names, so its line shows which fields print as nothing
    // and which as "0".
    p->used = 1;
    l.lib.slot(30);  // grown but unused: no line
  }
  // One line for each used slot in rising order, each with the prefix; the gaps between 0, 3 and
  // 12 leave no lines. Slot 0 shows sec, its file name without folder and extension.
  EXPECT_EQ(s(l.lib.lstng(CoreStrg("> "))),
            "> 0- sec-V(Lib/sec.T2P)-P(Lib/sec.T2P)-A(0)-S(Pack.t2s)-VALREQ0-PACKED1-CACHED1\n"
            "> 3- -V(0)-P()-A(0)-S(0)-VALREQ0-PACKED0-CACHED0\n"
            "> 12- Hall-V(0)-P(hall.xml)-A(hall$RATEKHZ.xml)-S(0)-VALREQ1-PACKED0-CACHED0\n");
  EXPECT_TRUE(l.free());
}

// A chunk written after anything it is written from changed is the chunk of
// a library that writes only then: each input changed between two writes of
// one library (whose first write is what the second must not give again
// when something changed).
TEST(CorePlibChunk, WriteAfterAnInputChangedGivesTheChunkOfAFreshWrite) {
  // Differs from hall's program in GAIN, 3 instead of 2, and has no CATEGORY, so a chunk made from
  // it cannot equal the first one.
  const CoreStrg other("<PROGRAM><NAME> Hall </NAME><MODULES><EQ><GAIN>3</GAIN></EQ></MODULES></PROGRAM>");
  // The arguments of one chkwr call, kept apart from the library so that a case can change what is
  // asked as well as what is stored.
  struct Ask {
    int32_t slot = 12;
    bool asis = false;
    CoreHndl<CoreXmlb> patch;
  };
  // Changes the entry directly under the lock, with no library call that could note the change, so
  // the next chkwr has to notice it from the values themselves.
  auto member = [](PlibFixture& l, int32_t i, const std::function<void(CorePent&)>& f) {
    CoreLock hold(l.lib.lock());
    f(*l.lib.slot(i));
  };
  // Builds a new document on each call, so the two libraries compared below do not share a patch.
  auto patchOf = [](const char* text) {
    CoreHndl<CoreXmlb> d(new CoreXml_());
    d->parse(CoreStrg(text));
    return d;
  };
  struct Case {
    const char* label;
    bool changes;  // the chunk differs from the first write's
    std::function<void(PlibFixture&, Ask&)> change;
  };
  // The lambdas refer to other, member and patchOf by reference, so they must run while this
  // test's scope is alive, as the loop below does.
  const std::vector<Case> cases = {
      {"nothing", false, [](PlibFixture&, Ask&) {}},
      {"the program's text set again unchanged", false,
       [](PlibFixture& l, Ask&) { l.lib.settx(12, l.lib.gettx(12, false)); }},
      {"the program's text", true, [&](PlibFixture& l, Ask&) { l.lib.settx(12, other); }},
      {"another slot's text", false, [&](PlibFixture& l, Ask&) { l.lib.settx(15, other); }},
      {"a patch document", true, [&](PlibFixture&, Ask& a) { a.patch = patchOf("<A>1</A>"); }},
      {"another slot asked", true,
       [&](PlibFixture& l, Ask& a) {
         l.lib.settx(15, other);
         a.slot = 15;
       }},
      {"a SETUP program asked as it is", true,
       [&](PlibFixture& l, Ask& a) {
         // The text and the as-is flag change together, because the document comes back alone just
         // when both hold.
         l.lib.settx(12, CoreStrg("<SETUP><X>1</X></SETUP>"));
         a.asis = true;
       }},
      {"the file name", true,
       [&](PlibFixture& l, Ask&) { member(l, 12, [](CorePent& p) { p.file = CoreStrg("h2.xml"); }); }},
      {"the alternative file name", true,
       [&](PlibFixture& l, Ask&) { member(l, 12, [](CorePent& p) { p.altfile = CoreStrg("0"); }); }},
      {"the vector file name", true,
       [&](PlibFixture& l, Ask&) { member(l, 12, [](CorePent& p) { p.vecfile = CoreStrg("hall.T2V"); }); }},
      {"the enciphered flag", true,
       [&](PlibFixture& l, Ask&) { member(l, 12, [](CorePent& p) { p.crypted = 1; }); }},
      {"the validation flag", true, [&](PlibFixture& l, Ask&) { member(l, 12, [](CorePent& p) { p.valreq = 0; }); }},
      {"the slot read again from its file", true,
       [&](PlibFixture& l, Ask&) {
         // The first chunk came from text set directly; reld now takes the document from this
         // file, whose DESCRIPTION makes the new chunk differ.
         l.dir.put("Programs/hall.xml", "<PROGRAM><NAME>Hall</NAME><DESCRIPTION>file</DESCRIPTION></PROGRAM>");
         l.lib.reld(12, false);
       }},
      {"the slot restored from a chunk", true,
       [&](PlibFixture& l, Ask&) {
         bool lazy = false, ignore = false;
         // SEQUENCE 12 with no forced slot steers the chunk into the slot that is written again
         // afterwards.
         l.lib.chkrd(CoreStrg("<SETUP><PROGRAM><NAME>Hall</NAME><SEQUENCE>12</SEQUENCE><ORIGINALFILENAME>r.xml"
                              "</ORIGINALFILENAME></PROGRAM></SETUP>"),
                     true, lazy, ignore, -1, false, nullptr);
       }},
      {"the slot becomes a plug-in preset", true,
       [&](PlibFixture& l, Ask&) {
         bool lazy = false, ignore = false;
         l.lib.chkrd(CoreStrg("<SETUP><KAVROPLUGIN><NAME>P</NAME><SEQUENCE>12</SEQUENCE></KAVROPLUGIN></SETUP>"),
                     true, lazy, ignore, -1, false, nullptr);
       }},
      {"another slot's document copied in", true,
       [&](PlibFixture& l, Ask&) {
         // The copy runs from slot 15 to slot 12, so slot 15 has to be filled first.
         l.lib.settx(15, other);
         l.lib.copys(15, 12, false);
       }},
      {"the slot emptied", true, [&](PlibFixture& l, Ask&) {
         CoreLock hold(l.lib.lock());
         l.lib.clrsl(12);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // read writes both before and after the change, fresh just after it. If chkwr gave out a text
    // kept from its first write, read would differ from fresh.
    PlibFixture read, fresh;
    hall(read);
    hall(fresh);
    Ask ra, fa;
    ra.patch = patchOf("<A>1</A><B><C>x</C></B>");
    fa.patch = patchOf("<A>1</A><B><C>x</C></B>");
    const std::string before = s(read.lib.chkwr(ra.slot, ra.asis, ra.patch));
    // Fixes the starting point, so each case departs from the same known chunk.
    EXPECT_EQ(before, kHallChunk);
    c.change(read, ra);
    // The same change runs on each library with its own Ask, so both end up in the same state and
    // are asked the same question.
    c.change(fresh, fa);
    const std::string after = s(read.lib.chkwr(ra.slot, ra.asis, ra.patch));
    EXPECT_EQ(after, s(fresh.lib.chkwr(fa.slot, fa.asis, fa.patch)));
    // Agreement with fresh would also hold if a change had no effect at all; this check makes the
    // chunk differ exactly where the case says so.
    EXPECT_EQ(after != before, c.changes) << after;
    // With nothing changed in between, a third write must repeat the second.
    EXPECT_EQ(s(read.lib.chkwr(ra.slot, ra.asis, ra.patch)), after);
    EXPECT_TRUE(read.free());
  }
}
