// Document merge, copy and patch stores: section merge, selective copy,
// patch store, replacement entries and sequence synchronisation.
#include <gtest/gtest.h>

#include <string>

#include "engine/documents/CorePtcl.h"
#include "engine/documents/CoreXml_.h"
#include "engine/documents/DocMerge.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/documents/TreeDump.h"

using dlgenc::dump;

namespace {

// Exercises the operations that combine document trees: merging one section, copying by key,
// applying stored patches, replacing $ patterns and moving entries by sequence number. Most tests
// build trees from short XML texts, run one operation and compare the whole result as a line of
// dump() text. The reader puts a blank before each value, which is why an element A holding 1
// appears as [A]([ 1]). Where an operation moves nodes, the source tree is compared as well,
// because it must have lost them.
CoreHndl<CoreXmlb> doc(const std::string& xml) {
  CoreHndl<CoreXmlb> d(new CoreXml_(false));
  d->parse(CoreStrg(xml.c_str()));
  return d;
}

// The cast is unchecked and holds because doc() builds a CoreXml_ behind each handle; mrgsc() is
// called through that type.
CoreXml_& xml(CoreHndl<CoreXmlb>& d) { return static_cast<CoreXml_&>(*d); }

std::string strStores(const CoreStrg& s) { return s.text(); }

}  // namespace

// ---------------------------------------------------------------- mrgsc

TEST(MergeSection, ReplacesAndMovesEntriesInReverseOrder) {
  struct Case {
    const char* what;
    std::string mine, theirs, merged, left;
  };
  // Entries are taken from the end of the other section. In the first row B is appended, then A
  // replaces the old A and is appended too, so A, C becomes C, B, A. The emptied section stays
  // behind in the other document.
  const Case cases[] = {
      {"A replaced and moved to the end, B added, order reversed",
       "<S><A>mine</A><C>c</C></S><T><A>t</A></T>", "<S><A>theirs</A><B>b</B></S>",
       "[ROOT]([S]([C]([ c])[B]([ b])[A]([ theirs]))[T]([A]([ t])))", "[ROOT]([S])"},
      {"two entries of one name both replaced", "<S><A>1</A><X>x</X><A>2</A></S>", "<S><A>n</A></S>",
       "[ROOT]([S]([X]([ x])[A]([ n])))", "[ROOT]([S])"},
      {"a missing section is created", "<T>1</T>", "<S><A>1</A></S>", "[ROOT]([T]([ 1])[S]([A]([ 1])))",
       "[ROOT]([S])"},
      {"only the first section of the other document", "<S><A>1</A></S>", "<S><B>2</B></S><S><C>3</C></S>",
       "[ROOT]([S]([A]([ 1])[B]([ 2])))", "[ROOT]([S][S]([C]([ 3])))"},
      {"an empty other document merges nothing", "<S><A>1</A></S>", "", "[ROOT]([S]([A]([ 1])))", "[ROOT]"},
  };
  for (const Case& c : cases) {
    CoreHndl<CoreXmlb> mine = doc(c.mine);
    CoreHndl<CoreXmlb> theirs = doc(c.theirs);
    xml(mine).mrgsc(theirs);
    EXPECT_EQ(dump(mine->root()), c.merged) << c.what;
    EXPECT_EQ(dump(theirs->root()), c.left) << c.what;
  }
}

TEST(MergeSection, OtherWithoutTreeOrSelfIsSafe) {
  CoreHndl<CoreXmlb> mine = doc("<S><A>1</A></S>");
  xml(mine).mrgsc(CoreHndl<CoreXmlb>());
  xml(mine).mrgsc(CoreHndl<CoreXmlb>(new CoreXml_(false)));
  EXPECT_EQ(dump(mine->root()), "[ROOT]([S]([A]([ 1])))");
  CoreHndl<CoreXmlb> self = doc("<S><A>1</A><B>2</B><A>3</A></S>");
  xml(self).mrgsc(self);  // ends, and the tree stays whole (checked by the sanitizer)
  EXPECT_NE(self->root(), nullptr);
}

// ---------------------------------------------------------------- xmlcopy / xmlhaskv

TEST(CopyTree, MergesValuesAndSections) {
  struct Case {
    const char* what;
    std::string src, dst, key, value, out;
  };
  // Without a key, Z goes into the second S because the last node of that name is the target. With
  // a key, R lacks the pair but is still made, empty, since its sibling Q holds it; if no branch
  // has the pair, nothing is copied at all.
  const Case cases[] = {
      {"a value replaces a value, others stay", "<S><X>1</X></S>", "<S><X>2</X><Y>3</Y></S>", "", "",
       "[ROOT]([S]([X]([ 1])[Y]([ 3])))"},
      {"new names at the end, sections merged into the last match", "<S><Z>9</Z></S><N>n</N>",
       "<S><A>1</A></S><S><B>2</B></S>", "", "", "[ROOT]([S]([A]([ 1]))[S]([B]([ 2])[Z]([ 9]))[N]([ n]))"},
      {"a key fills only the branch holding the pair", "<P><NAME>A</NAME><DATA>1</DATA></P><P><NAME>B</NAME><DATA>2</DATA></P>",
       "", "NAME", "B", "[ROOT]([P]([NAME]([ B])[DATA]([ 2])))"},
      {"sibling sections appear empty", "<Q><P><NAME>B</NAME><D>1</D></P></Q><R><Z>1</Z></R>", "", "NAME", "B",
       "[ROOT]([Q]([P]([NAME]([ B])[D]([ 1])))[R])"},
      {"the key is case-sensitive", "<P><name>B</name><D>1</D></P>", "", "NAME", "B", "[ROOT]"},
      {"the key 0 copies nothing", "<P><D>1</D></P>", "", "0", "", "[ROOT]"},
  };
  for (const Case& c : cases) {
    CoreHndl<CoreXmlb> src = doc(c.src);
    CoreHndl<CoreXmlb> dst = doc(c.dst);
    xmlcopy(src->root(), 0, dst->root(), CoreStrg(c.key.c_str()), CoreStrg(c.value.c_str()));
    EXPECT_EQ(dump(dst->root()), c.out) << c.what;
  }
}

TEST(CopyTree, HasKeyValueIsExactOnBothSides) {
  CoreHndl<CoreXmlb> d = doc("<S><T><NAME> B </NAME></T><name>C</name></S>");
  const CoreXmln* root = d->root();
  EXPECT_TRUE(xmlhaskv(root, CoreStrg("NAME"), CoreStrg("B")));   // below, value trimmed
  EXPECT_FALSE(xmlhaskv(root, CoreStrg("NAME"), CoreStrg("b")));
  EXPECT_FALSE(xmlhaskv(root, CoreStrg("NAME"), CoreStrg("C")));  // the node is "name"
  EXPECT_TRUE(xmlhaskv(root, CoreStrg("name"), CoreStrg("C")));
  EXPECT_FALSE(xmlhaskv(root, CoreStrg("0"), CoreStrg("")));
  EXPECT_FALSE(xmlhaskv(nullptr, CoreStrg("NAME"), CoreStrg("B")));
}

TEST(CopyTree, DeepTreesCopyWithoutRecursion) {
  CoreXmln src("ROOT");
  CoreXmln* at = &src;
  for (int i = 0; i < 100000; ++i) {
    auto* n = new CoreXmln("N");
    at->addch(n);
    at = n;
  }
  at->addch(new CoreXmln(" v"));
  CoreXmln dst("ROOT");
  xmlcopy(&src, 0, &dst, CoreStrg(""), CoreStrg(""));
  const CoreXmln* d = &dst;
  int depth = 0;
  // The walk stops at the node whose first child has no children, which is the last N above the
  // value. Each of the 100000 N nodes is therefore counted once and the value node is not.
  while (d->nkids() > 0 && d->first()->nkids() > 0) {
    d = d->first();
    ++depth;
  }
  EXPECT_EQ(depth, 100000);
  EXPECT_EQ(strStores(d->first()->name), " v");
}

// ---------------------------------------------------------------- CorePtcl

namespace {

// Four of the six entries are loadable: the lower-case patch element and the one without a KEY are
// passed over. ECHO occurs twice, in different case, and EMPTY has no CONTENT.
const char* kPatches =
    "<PATCHLIST>"
    "<PATCH><KEY>echo</KEY><CONTENT><FX><MIX>0.25</MIX></FX></CONTENT></PATCH>"
    "<PATCH><KEY> REVERB </KEY><CONTENT><FX><ROOM>big</ROOM></FX></CONTENT></PATCH>"
    "<PATCH><KEY>ECHO</KEY><CONTENT><FX><MIX>0.5</MIX><NEW>n</NEW></FX></CONTENT></PATCH>"
    "<patch><KEY>LOWER</KEY></patch>"
    "<PATCH><CONTENT><FX>1</FX></CONTENT></PATCH>"
    "<PATCH><KEY>EMPTY</KEY></PATCH>"
    "</PATCHLIST>";

}  // namespace

TEST(PatchStore, LoadsEveryPatchSortedByKey) {
  CorePtcl store{CoreStrg(kPatches)};
  EXPECT_EQ(strStores(store.source()), kPatches);
  ASSERT_EQ(store.entries().count(), 4);
  const char* names[] = {"ECHO", "ECHO", "EMPTY", "REVERB"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(strStores(store.entries().at(i)->name), names[i]);
  // Entry 1 is the later ECHO of the text, so equal keys keep their order. Its value has the
  // blanks that writing and reading again produce: 0.5 is written between blanks, and the reader
  // adds one more in front.
  EXPECT_EQ(dump(store.entries().at(1)->doc->root()), "[ROOT]([FX]([MIX]([  0.5 ])[NEW]([  n ])))");
  EXPECT_EQ(dump(store.entries().at(2)->doc->root()), "[ROOT]");
}

TEST(PatchStore, FindsTheLastEqualOrAContainedSmallerKey) {
  CorePtcl store{CoreStrg(kPatches)};
  ptclent* later = store.entries().at(1);
  struct Case {
    const char* key;
    const ptclent* want;
  };
  // Without an equal key, the nearest smaller key is taken if the wanted text contains it: ECHO2
  // finds ECHO. ECH sorts before all entries, and ZZZ lands on REVERB, which it does not contain,
  // so both give null.
  const Case cases[] = {
      {"ECHO", later}, {"  echo ", later}, {"ECHO2", later}, {"ECH", nullptr},
      {"REVERB2", store.entries().at(3)}, {"0", nullptr}, {"", nullptr}, {"ZZZ", nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(store.find(CoreStrg(c.key)), c.want) << c.key;
  EXPECT_EQ(CorePtcl().find(CoreStrg("ECHO")), nullptr);
}

TEST(PatchStore, KeyedLoadStoresTheWholeDocument) {
  CorePtcl store;
  store.load(CoreStrg("<FX><MIX>1</MIX></FX>"), CoreStrg("Mine"));
  ASSERT_EQ(store.entries().count(), 1);
  EXPECT_EQ(strStores(store.entries().at(0)->name), "Mine");  // as given, not normalised
  EXPECT_EQ(dump(store.entries().at(0)->doc->root()), "[ROOT]([FX]([MIX]([ 1])))");
}

TEST(PatchStore, AppliesPatchesToDocumentsAndTexts) {
  CorePtcl store{CoreStrg(kPatches)};
  CoreHndl<CoreXmlb> target = doc("<FX><MIX>1</MIX><KEEP>k</KEEP></FX>");
  store.apply(*target, CoreStrg("echo"));
  EXPECT_EQ(dump(target->root()), "[ROOT]([FX]([MIX]([  0.5 ])[KEEP]([ k])[NEW]([  n ])))");

  CoreStrg text("<FX><MIX>1</MIX><KEEP>k</KEEP></FX>");
  store.aptxt(text, CoreStrg("ECHO"));
  // The rewritten text holds one blank on each side of a value, because the writer trims the
  // stored "  0.5 " first.
  EXPECT_EQ(strStores(text), "<FX><MIX> 0.5 </MIX><KEEP> k </KEEP><NEW> n </NEW></FX>");

  for (const char* unchanged : {"0", ""}) {
    CoreStrg t(unchanged);
    store.aptxt(t, CoreStrg("ECHO"));
    EXPECT_EQ(strStores(t), unchanged);
  }
  CoreStrg t("<FX><MIX>1</MIX></FX>");
  store.aptxt(t, CoreStrg("NONE"));
  // No patch matches, so the text comes back as it was; a rewrite would have put blanks around the
  // 1.
  EXPECT_EQ(strStores(t), "<FX><MIX>1</MIX></FX>");
  CoreHndl<CoreXmlb> untouched = doc("<FX><MIX>1</MIX></FX>");
  store.apply(*untouched, CoreStrg("NONE"));
  EXPECT_EQ(dump(untouched->root()), "[ROOT]([FX]([MIX]([ 1])))");
}

TEST(PatchStore, RefusedTextKeepsTheEntries) {
  CorePtcl store{CoreStrg(kPatches)};
  // The surplus close tag makes the reader throw. The four old entries are still there afterwards,
  // so the list must not be emptied before the new text has been read.
  EXPECT_THROW(store.load(CoreStrg("<A></A></B>"), CoreStrg("0")), CoreAnsx);
  EXPECT_EQ(store.entries().count(), 4);
  CoreStrg bad("<A></A></B>");
  EXPECT_THROW(store.aptxt(bad, CoreStrg("ECHO")), CoreAnsx);
  EXPECT_EQ(CorePtcl(CoreStrg("0")).entries().count(), 0);
}

// ---------------------------------------------------------------- patchvec

TEST(PatchVector, ReplacesDollarPatternsOfReplaceEntries) {
  CoreHndl<CoreXmlb> d = doc(
      "<V><PATCH><REPLACE1>abc</REPLACE1><X1>zzz</X1><REPLACEME>$REPLACEME!</REPLACEME><REPLACE2></REPLACE2>"
      "<replace3>no</replace3></PATCH></V>");
  const CoreXmln* v = d->root()->first();
  struct Case {
    const char* in;
    const char* out;
  };
  // Patterns match as plain text with no regard to word ends, so $REPLACEMEy is replaced and the y
  // stays. The value of REPLACEME holds its own pattern; searching the inserted text again would
  // never end.
  const Case cases[] = {
      {"k/$REPLACE1.wav", "k/ abc.wav"},             // the raw value keeps its blank
      {"$X1$replace3", "$X1$replace3"},              // other names are ignored
      {"a$REPLACE2b", "ab"},                         // an empty value removes the pattern
      {"x$REPLACEMEy$REPLACEME", "x $REPLACEME!y $REPLACEME!"},  // own pattern: put in once
  };
  for (const Case& c : cases) EXPECT_EQ(strStores(patchvec(CoreStrg(c.in), v)), c.out) << c.in;
  CoreHndl<CoreXmlb> plain = doc("<V><A>1</A></V>");
  EXPECT_EQ(strStores(patchvec(CoreStrg("$REPLACE1"), plain->root()->first())), "$REPLACE1");
  EXPECT_EQ(strStores(patchvec(CoreStrg("$REPLACE1"), nullptr)), "$REPLACE1");
}

// ---------------------------------------------------------------- seqsync

TEST(SequenceSync, MovesEntriesOverTheirSequenceMatches) {
  CoreHndl<CoreXmlb> src = doc(
      "<SETUP><E><SEQUENCE>7</SEQUENCE><V>new7</V></E><E><SEQUENCE>5</SEQUENCE><V>new5</V></E>"
      "<E><V>noseq</V></E></SETUP>");
  CoreHndl<CoreXmlb> dst = doc(
      "<CFG><SETUP><E><SEQUENCE>5</SEQUENCE><V>old5</V></E><E><SEQUENCE>6</SEQUENCE><V>old6</V></E></SETUP></CFG>");
  // The section name is matched without regard to case, and SETUP is found below CFG.
  seqsync(src->root(), dst->root(), CoreStrg("setup"));
  // Entry 5 replaces the old 5 at the end of the section, 6 has no partner and stays in front, and
  // 7 is added. The moved entries arrive in sequence order, 5 before 7, although the source lists
  // 7 first.
  EXPECT_EQ(dump(dst->root()),
            "[ROOT]([CFG]([SETUP]([E]([SEQUENCE]([ 6])[V]([ old6]))[E]([SEQUENCE]([ 5])[V]([ new5]))"
            "[E]([SEQUENCE]([ 7])[V]([ new7])))))");
  // An entry without a SEQUENCE cannot be matched and stays in the source.
  EXPECT_EQ(dump(src->root()), "[ROOT]([SETUP]([E]([V]([ noseq]))))");
}

TEST(SequenceSync, MissingSectionsAndEntriesWithSeveralValues) {
  CoreHndl<CoreXmlb> src = doc("<SETUP><E><SEQUENCE>1</SEQUENCE><SUB><SEQUENCE>2</SEQUENCE></SUB></E></SETUP>");
  CoreHndl<CoreXmlb> none = doc("<OTHER/>");
  // The destination has no SETUP, so nothing moves; the source keeps its entry, which the second
  // call below needs.
  seqsync(src->root(), none->root(), CoreStrg("SETUP"));
  EXPECT_EQ(dump(none->root()), "[ROOT]([OTHER]([]))");

  // The source entry carries 1 and 2, the destination entry 1 and 2 as well:
  // each is moved or deleted once.
  CoreHndl<CoreXmlb> dst = doc("<SETUP><D><SEQUENCE>2</SEQUENCE><X><SEQUENCE>1</SEQUENCE></X></D></SETUP>");
  seqsync(src->root(), dst->root(), CoreStrg("SETUP"));
  EXPECT_EQ(dump(dst->root()), "[ROOT]([SETUP]([E]([SEQUENCE]([ 1])[SUB]([SEQUENCE]([ 2])))))");
  EXPECT_EQ(dump(src->root()), "[ROOT]([SETUP])");
}

TEST(SequenceSync, IndexPointsToTopLevelOwners) {
  CoreHndl<CoreXmlb> d = doc("<S><A><B><SEQUENCE>3</SEQUENCE></B></A><SEQUENCE>1</SEQUENCE><C><SEQUENCE>2</SEQUENCE></C></S>");
  CoreXmln* s = d->root()->first();
  CoreList<seqitem> list;
  seqindex(list, s, CoreStrg("sequence"), nullptr);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(strStores(list.at(0)->name), " 1");
  EXPECT_EQ(list.at(0)->node, nullptr);  // a direct child has no owner
  EXPECT_EQ(strStores(list.at(1)->name), " 2");
  // The owner is the direct child of S above the number: C is child 2 here, and for the 3 below it
  // is A, child 0, not the inner B.
  EXPECT_EQ(list.at(1)->node, s->kid(2));
  EXPECT_EQ(strStores(list.at(2)->name), " 3");
  EXPECT_EQ(list.at(2)->node, s->kid(0));
}
