// The program load: its failure paths and the state they leave, the reset,
// the document reading rule, the element sections, the gain pad, the raw
// groups and the source-use checks, played through the engine's load step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform/Files.h"
#include "engine/program/CoreNraw.h"
#include "tests/program/LoadRig.h"
#include "tests/program/LoadStep.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/WavImage.h"

namespace {

// The first at samples stay silent, the peak of 0.9 sits at index at, and a decaying tail follows:
// 0.2 * 0.95 = 0.19 one sample later, about 0.18 after two. An at of n or more gives silence, and
// a negative one must not be passed, because it would be used as an index.
std::vector<double> impulse(int n, int at) {
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  for (int j = at; j < n; ++j) x[static_cast<size_t>(j)] = j == at ? 0.9 : 0.2 * std::pow(0.95, j - at);
  return x;
}

// Loader: a program over a folder of files, its vectors named without a
// folder prefix, and the engine's load step.
struct Loader : LoadRig {
  // The step lives as long as the Loader, so a setting such as keepvalues, applyrate or
  // versioncheck holds for each later load of the same test until it is changed.
  LoadStep step;
  // These two files back the H sections and kRaw2. A test that needs a load to fail on a file
  // names one that is not set up here, such as none.wav.
  Loader() {
    prog.vecdir = CoreStrg("");
    file("a.wav", testsig::wavpcm(impulse(200, 10), {}, 44100, 32));
    file("r.csv", "0.5;0.25;1;");
  }
  // The body is wrapped in PROGRAM here, so callers pass sections and keys alone. A document with
  // another root has to go to step.run directly. The 64 comes back as prog.minblockdim.
  bool load(const std::string& body, LoadStep::Form form = LoadStep::Form::full) {
    return step.run(prog, rig.fsys, 64, "<PROGRAM>" + body + "</PROGRAM>", form);
  }
  // Index elemcount is valid too: it is one further element behind the numbered ones, filled by a
  // forced hybrid. Loops that must cover it run to elemcount inclusive.
  const CoreElem& el(int e) const { return *prog.elems.at(static_cast<uint32_t>(e)); }
};

// The inner keys land on the section, in front of ELEMENT, not inside it. A key that is read from
// ELEMENT, such as TRAINTHRESHOLD, therefore needs its section written out by hand.
std::string H(const char* n, const std::string& inner = "") {
  return std::string("<") + n + ">" + inner +
         "<ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT></" + n + ">";
}
// Section numbers count from 1 and the tables from 0, so RAW2 fills raws[1].
const std::string kRaw2 =
    "<RAW2><ELEMENT><VECTOR><ELEMENT><FILENAME>r.csv</FILENAME></ELEMENT></VECTOR></ELEMENT></RAW2>";
// These are the texts expectReset looks at. Loading them before a failure gives the reset
// something to clear; otherwise the checks would pass on a program that was never filled.
const std::string kHead =
    "<NAME>Prog</NAME><CATEGORY>Cat</CATEGORY><DESCRIPTION>Desc</DESCRIPTION><VENDOR>Ven</VENDOR>"
    "<VECTORFILENAME>v.bin</VECTORFILENAME>";

// The text may stand anywhere in a line, so callers can pass a fragment without the rest of the
// line around it.
bool has(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

// The state every failed load leaves: no texts of the program kept, no tree,
// no raw set, the pool back where it started.
void expectReset(const Loader& g, int64_t poolstart) {
  EXPECT_EQ(g.prog.loaded, 0);
  EXPECT_STREQ(g.prog.category[0].text(), "");
  EXPECT_STREQ(g.prog.description.text(), "");
  EXPECT_STREQ(g.prog.vendor.text(), "");
  // This text goes back to "0" and not to an empty string, the same value a load without the
  // VECTORFILENAME key leaves.
  EXPECT_STREQ(g.prog.vectorfilename.text(), "0");
  EXPECT_EQ(g.prog.hasgainpad, 0);
  // The inclusive bound takes in the extra element at elemcount, which a loop over the numbered
  // elements would miss.
  for (int e = 0; e <= g.prog.elemcount; ++e) {
    EXPECT_EQ(g.el(e).flag, 0) << e;
    EXPECT_FALSE(g.el(e).tree.valid()) << e;
    EXPECT_EQ(g.el(e).arr1->count() + g.el(e).arr2->count(), 0) << e;
  }
  for (const CoreStge& r : g.prog.raws) {
    EXPECT_EQ(r.value, 0);
    EXPECT_FALSE(r.tree.valid());
  }
  // The caller measures poolstart before its first load, so blocks left from the earlier good
  // program count as a leak just like those of the failed one.
  EXPECT_EQ(g.prog.pool->allocated(), poolstart);
}

}  // namespace

// Each case loads a good program and then a failing one on the same object. This tests that a
// failure clears what the earlier program left as well as its own half-built state.
TEST(CoreProgLoad, FailuresLogTheirLineAndLeaveTheResetState) {
  const struct {
    const char* label;
    const char* doc;      // null: no document root at all
    const char* line;     // the error line expected
    bool poollimit;       // the pool refuses every further block
  } cases[] = {
      {"no root", nullptr, "***ERROR***>Error in tag PROGRAM", false},
      {"no PROGRAM", "<OTHER><NAME>x</NAME></OTHER>", "***ERROR***>Error in tag PROGRAM", false},
      {"PROGRAM written 0", "<PROGRAM>0</PROGRAM>", "***ERROR***>Error in tag PROGRAM", false},
      {"neither H nor A1", "<PROGRAM><NAME>Prog</NAME><CATEGORY>C</CATEGORY></PROGRAM>",
       "***ERROR***>Error in tag A1", false},
      {"H without a tree", "<PROGRAM><NAME>Prog</NAME><H1><ELEMENT></ELEMENT></H1></PROGRAM>",
       "***ERROR***>Error in tag H1", false},
      {"H with a plain vector file at the top",
       "<PROGRAM><NAME>Prog</NAME><H1><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></H1></PROGRAM>",
       "***ERROR***>Error in tag H1", false},
      {"RAW without ELEMENT", "<PROGRAM><NAME>Prog</NAME><A1><MUTE>0</MUTE></A1><RAW3><FUN>x</FUN></RAW3></PROGRAM>",
       "***ERROR***>Error in tag RAW3", false},
      {"missing vector file",
       "<PROGRAM><NAME>Prog</NAME><H1><ELEMENT><VECTOR><ELEMENT><FILENAME>none.wav</FILENAME></ELEMENT></VECTOR>"
       "</ELEMENT></H1></PROGRAM>",
       "***ERROR***> start Prog", false},
      {"failing raw set",
       "<PROGRAM><NAME>Prog</NAME><A1><MUTE>0</MUTE></A1><RAW1><ELEMENT><VECTOR><ELEMENT><FILENAME>none.csv"
       "</FILENAME></ELEMENT></VECTOR></ELEMENT></RAW1></PROGRAM>",
       "***ERROR***> starr Prog", false},
      {"the pool refusing the vectors", "<PROGRAM><NAME>Prog</NAME><H1><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME>"
                              "</ELEMENT></VECTOR></ELEMENT></H1></PROGRAM>",
       "***ERROR***> start Prog", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Loader g;
    // Taken before the good load, since a figure taken after it would include that program's
    // blocks and hide a failure to release them.
    const int64_t start = g.prog.pool->allocated();
    // A first program loads, so the failure has something to take down.
    ASSERT_TRUE(g.load(kHead + H("H1") + kRaw2));
    ASSERT_EQ(g.el(0).flag, 1);
    // Capture begins after the good load, which writes its own allocation line. Opened any
    // earlier, the check for a missing "buffers allocation starts" would fail in each case.
    LogCapture cap(7);
    // The limit is set only now because the good load needs blocks itself. It is lifted again
    // right after the failing load, before the state is examined.
    if (c.poollimit) g.prog.pool->limit(start, true);
    bool ok = true;
    // A null root cannot be written as document text, so this case calls load_ itself and passes
    // by the engine step.
    if (c.doc == nullptr) {
      ok = g.prog.load_(nullptr, false, false, false, false, 0, 0);
    } else {
      ok = g.step.run(g.prog, g.rig.fsys, 64, c.doc);
    }
    g.prog.pool->limit(0, false);
    EXPECT_FALSE(ok);
    const std::vector<std::string> lines = cap.lines();
    EXPECT_TRUE(has(lines, c.line)) << c.line << "\n" << ::testing::PrintToString(lines);
    // In a successful load this line comes after the end line of load_, so its absence shows that
    // the failure kept the buffer stage from starting.
    EXPECT_FALSE(has(lines, "buffers allocation starts"));
    ASSERT_FALSE(lines.empty());
    // The end line closes a failed load too, whichever stage gave up.
    EXPECT_EQ(lines.back(), ">-load_ ends<");
    expectReset(g, start);
  }
}

// The document holds A1 and RAW2 but no H section. The H1 line is still expected, so it marks the
// search for the section and not a section found.
TEST(CoreProgLoad, LogOfALoadInOrder) {
  Loader g;
  LogCapture cap(3);
  ASSERT_TRUE(g.load("<NAME>P</NAME><A1><CONTROL><GAINPADFACTOR>-6</GAINPADFACTOR></CONTROL></A1>" + kRaw2));
  // The allocation line comes last, after load_ has ended. Comparing whole lists catches a missing
  // line, an extra one and a changed order alike.
  const std::vector<std::string> want = {
      ">-load_ starts<", ">--GAINIR:1<",      ">--LOOKAHEADSOURCE:ON<", ">--H:H1<", ">--A:A1<", ">--RAW2<",
      ">--ELEMENT<",     ">--starting raw 2<", ">--end raw 2<", ">-load_ ends<",
      ">-buffers allocation starts<",
  };
  // The filter keeps lines that start with one or two dashes after the '>' and drops those with
  // three or more, so finer detail can change without breaking this test. The rfind call with
  // position 0 is a starts-with test.
  std::vector<std::string> got;
  for (const std::string& l : cap.lines())
    if (l.rfind(">-", 0) == 0 && l.rfind(">---", 0) != 0) got.push_back(l);
  EXPECT_EQ(got, want);
}

TEST(CoreProgLoad, LoadsInARowAndResetsGiveThePoolBack) {
  Loader g;
  const int64_t start = g.prog.pool->allocated();
  for (int k = 0; k < 3; ++k) {
    ASSERT_TRUE(g.load(kHead + H("H1") + H("H2") + kRaw2)) << k;
    EXPECT_EQ(g.prog.hloaded, 2);
    EXPECT_GT(g.prog.pool->allocated(), start);
  }
  // This body has no RAW2, so a raw set still present afterwards could only come from the loads
  // before.
  ASSERT_TRUE(g.load(kHead + H("H1")));
  EXPECT_EQ(g.prog.raws[1].value, 0) << "the second load released the first one's raw set";
  // The pool is compared only after both calls, reset for the program and relraw for the raw sets.
  g.prog.reset();
  g.prog.relraw();
  EXPECT_EQ(g.prog.pool->allocated(), start);
}

// Loading and accepting are separate results: loaded is true in each case, even where run returns
// false. A refused program leaves vorsekelement at -2, so the document's 3 is taken over only
// after the version has passed.
TEST(CoreProgLoad, EngineStepChecksTheVersionAfterATrueResult) {
  // The last part of a version is not compared as a number. With 1.4.908 as upper bound the engine
  // is accepted, yet 1.4.1000 is refused, because as text "1" sorts before "9".
  const struct {
    const char* label;
    const char* keys;
    bool check;
    bool accepted;
  } cases[] = {
      {"defaults span every version", "", true, true},
      {"range holding the engine", "<VF>1.4.0</VF><VT>1.4.908</VT>", true, true},
      {"1.4.1000 sorts below the engine", "<VT>1.4.1000</VT>", true, false},
      {"lowest above the engine", "<VF>1.5.0</VF>", true, false},
      {"VT written 0 takes the default", "<VT> 0 </VT>", true, true},
      {"check switched off", "<VF>2.0.0</VF>", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Both forms of the step must agree, so each gets a fresh Loader and the same expectations.
    for (LoadStep::Form form : {LoadStep::Form::native, LoadStep::Form::full}) {
      Loader g;
      g.step.versioncheck = c.check;
      EXPECT_EQ(g.load(std::string(c.keys) + "<VORSEKELEMENT>3</VORSEKELEMENT>" + H("H1"), form), c.accepted);
      EXPECT_TRUE(g.step.loaded);
      EXPECT_EQ(g.step.vorsekelement, c.accepted ? 3 : -2);
      EXPECT_EQ(g.prog.minblockdim, 64);
    }
  }
}

TEST(CoreProgLoad, HeaderKeysTakeTheDocumentRule) {
  Loader g;
  // The two values are handed in by the step, not by the document, and must arrive unchanged as
  // chkvalue0 and chkvalue1.
  g.step.value0 = 7;
  g.step.value1 = -2;
  ASSERT_TRUE(g.load(kHead + "<VF> 0 </VF><ROUTINGROMNAME>rom</ROUTINGROMNAME><FORCEMEMORY>0,5</FORCEMEMORY>"
                             "<FORCENOMEMORY>-1</FORCENOMEMORY>" +
                     H("H1")));
  EXPECT_STREQ(g.prog.name.text(), "Prog");
  EXPECT_STREQ(g.prog.category[0].text(), "Cat");
  EXPECT_STREQ(g.prog.vectorfilename.text(), "v.bin");
  // A 0 with blanks around it counts as absent, so VF takes its default. VT is missing altogether
  // and takes its own, which together span the whole range.
  EXPECT_STREQ(g.prog.vf.text(), "0.0.000");
  EXPECT_STREQ(g.prog.vt.text(), "9.9.999");
  EXPECT_STREQ(g.prog.routingromname.text(), "rom");
  EXPECT_EQ(g.prog.forcememory, 1) << "',' is a decimal point";
  // These switches turn on for a value above zero: 0,5 gives 1 and -1 gives 0.
  EXPECT_EQ(g.prog.forcenomemory, 0);
  EXPECT_EQ(g.prog.chkvalue0, 7);
  EXPECT_EQ(g.prog.chkvalue1, -2);
  // The next load without those keys: texts emptied, NAME always written.
  ASSERT_TRUE(g.load(H("H1")));
  EXPECT_STREQ(g.prog.name.text(), "");
  EXPECT_STREQ(g.prog.category[0].text(), "");
  // Absent keys do not share one empty value: most texts here become "", this one "0" and the
  // routing name "NULL".
  EXPECT_STREQ(g.prog.vectorfilename.text(), "0");
  EXPECT_STREQ(g.prog.routingromname.text(), "NULL");
}

// Sections are read from H1 upwards until a number is missing, so with H1, H2 and H4 the last is
// never reached and two elements load.
TEST(CoreProgLoad, ElementSections) {
  const struct {
    const char* label;
    std::string body;
    int hloaded;
    // Begin and end must both be present, or all three values stay -1. With both there, a missing
    // add-mid gives 0, and fractions are cut, so 9.7 becomes 9. "0" counts as absent while "0.0"
    // is a real zero.
    int16_t sync[3];   // element 0's begin, end, add-mid
    // The document value is in decibels and is stored as a factor: -20 gives 10^(-20/20) = 0.1.
    double train;      // element 0's train threshold
    // Stored as a switch and not as the number written, so 2 becomes 1.
    uint8_t forceot2;  // element 0's
  } cases[] = {
      {"H1, H2 and H4 give two elements", H("H1") + H("H2") + H("H4"), 2, {-1, -1, -1}, 0.0, 0},
      {"sync values", H("H1", "<SYNCBEGIN>3</SYNCBEGIN><SYNCEND>9.7</SYNCEND>"), 1, {3, 9, 0}, 0.0, 0},
      {"0.0 is a real zero", H("H1", "<SYNCBEGIN>0.0</SYNCBEGIN><SYNCEND>4</SYNCEND><SYNCADDMID>2</SYNCADDMID>"), 1,
       {0, 4, 2}, 0.0, 0},
      {"SYNCBEGIN written 0 is absent", H("H1", "<SYNCBEGIN> 0</SYNCBEGIN><SYNCEND>4</SYNCEND>"), 1, {-1, -1, -1},
       0.0, 0},
      {"SYNCEND missing keeps -1", H("H1", "<SYNCBEGIN>2</SYNCBEGIN><SYNCADDMID>1</SYNCADDMID>"), 1, {-1, -1, -1},
       0.0, 0},
      {"TRAINTHRESHOLD on ELEMENT",
       "<H1><ELEMENT><TRAINTHRESHOLD>-20</TRAINTHRESHOLD><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT>"
       "</VECTOR></ELEMENT></H1>",
       1, {-1, -1, -1}, 0.1, 0},
      {"TRAINTHRESHOLD on the section is not read", H("H1", "<TRAINTHRESHOLD>-20</TRAINTHRESHOLD>"), 1,
       {-1, -1, -1}, 0.0, 0},
      {"FORCEOT2", H("H1", "<FORCEOT2>2</FORCEOT2>"), 1, {-1, -1, -1}, 0.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Loader g;
    ASSERT_TRUE(g.load(c.body));
    EXPECT_EQ(g.prog.hloaded, c.hloaded);
    for (int e = 0; e < g.prog.elemcount; ++e) {
      EXPECT_EQ(g.el(e).flag, e < c.hloaded ? 1 : 0) << e;
      EXPECT_EQ(g.el(e).tree.valid(), e < c.hloaded) << e;
    }
    EXPECT_EQ(g.el(0).syncbegin, c.sync[0]);
    EXPECT_EQ(g.el(0).syncend, c.sync[1]);
    EXPECT_EQ(g.el(0).syncaddmid, c.sync[2]);
    EXPECT_NEAR(g.el(0).trainthreshold, c.train, 1e-12);
    EXPECT_EQ(g.el(0).forceot2, c.forceot2);
    // Without FORCEHYBRID the extra element stays unused, whatever number of sections was loaded.
    EXPECT_EQ(g.el(g.prog.elemcount).flag, 0);
  }
}

// The H1 section feeds two elements, element 0 and the extra one at elemcount. Each builds a tree
// of its own, so releasing or changing one does not touch the other.
TEST(CoreProgLoad, ForcedHybridReadsH1Twice) {
  Loader g;
  ASSERT_TRUE(g.load("<FORCEHYBRID>1</FORCEHYBRID>" + H("H1", "<FORCEOT2>1</FORCEOT2>") + H("H2", "<FORCEOT2>1</FORCEOT2>")));
  const CoreElem& x = g.el(g.prog.elemcount);
  EXPECT_EQ(x.flag, 1);
  ASSERT_TRUE(x.tree.valid());
  EXPECT_NE(x.tree.get(), g.el(0).tree.get());
  EXPECT_EQ(g.el(0).forceot2, 0) << "not read beside the hybrid";
  // Only H1 is affected by the hybrid; H2 carries the same key and keeps its effect.
  EXPECT_EQ(g.el(1).forceot2, 1);
}

TEST(CoreProgLoad, GainPadAndRawGroups) {
  Loader g;
  ASSERT_TRUE(g.load("<A1><MUTELEFT>1</MUTELEFT><CONTROL><GAINPADFACTOR>-6</GAINPADFACTOR></CONTROL><OTHER>1</OTHER>"
                     "<CONTROL><GAINPADSOURCE>OFF</GAINPADSOURCE></CONTROL></A1>" +
                     kRaw2));
  // A1 alone is enough for a load to succeed, with no H element in use.
  EXPECT_EQ(g.prog.hloaded, 0);
  EXPECT_EQ(g.prog.hasgainpad, 1);
  ASSERT_TRUE(g.prog.gainpad.valid());
  // Each CONTROL under A1 makes one entry. The OTHER tag between them must not end the search, or
  // the second would be lost.
  ASSERT_EQ(g.prog.gainpad->entries.count(), 2);
  for (int k = 0; k < CoreProg::kRaws; ++k) EXPECT_EQ(g.prog.raws[k].value, k == 1 ? 1 : 0) << k;
  ASSERT_TRUE(g.prog.raws[1].tree.valid());
  EXPECT_EQ(g.prog.raws[1].tree->nddiv, -1) << "no PROGRAMRATE: no raw control period";
  EXPECT_EQ(g.prog.rawmax, CoreProg::kRaws - 1) << "fixed table";
}

// With the switch on, a highest index starts at -1 and rises only with what the document uses, so
// RAW2 gives rawmax 1. With it off, the indexes stand at the end of their tables.
TEST(CoreProgLoad, UsedIndexTableFollowsTheFreezeSwitch) {
  for (uint8_t freeze : {0, 1}) {
    Loader g;
    g.prog.freezeresources = freeze;
    ASSERT_TRUE(g.load(H("H1") + kRaw2));
    EXPECT_EQ(g.prog.lfomax, freeze ? -1 : 3);
    EXPECT_EQ(g.prog.funmax, freeze ? -1 : 11);
    EXPECT_EQ(g.prog.syncmax, freeze ? -1 : 31);
    EXPECT_EQ(g.prog.rawmax, freeze ? 1 : 4);
  }
}

TEST(CoreProgLoad, SourceUseChecksByAnalysisMode) {
  // Nothing binds a FUN slot here: the recording modes empty every FUN
  // module and, with the freeze switch, take it off the evaluation list.
  for (int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    Loader g;
    g.prog.heuristicoptimizationtype = mode;
    g.prog.freeze = 1;
    // All nodes are linked beforehand, so the count after the load shows what the load did with
    // the list and not just how it started.
    for (uint32_t i = 0; i < CoreProg::kFuns; ++i) g.prog.funnodes.link(i);
    ASSERT_TRUE(g.load(H("H1")));
    EXPECT_EQ(g.prog.vac, 0);
    EXPECT_EQ(g.prog.outp, 0);
    int linked = 0;
    // A node on the list has a predecessor, the head for the first one, so a non-null prev means
    // linked. The head itself is not counted.
    for (uint32_t i = 0; i < CoreProg::kFuns; ++i) linked += g.prog.funnodes.node(i)->prev != nullptr ? 1 : 0;
    // The load rebuilds the list: FUN1..FUN12 under the fixed highest index.
    EXPECT_EQ(linked, mode == 0 ? 12 : 0);
  }
}

TEST(CoreProgLoad, ProgramWideKeys) {
  struct Case {
    const char* label;
    // For GROUP the expected number comes from keeping one byte: 300 - 256 = 44.
    std::string keys;
    bool applyrate;
    std::function<void(const CoreProg&)> check;
  };
  const Case cases[] = {
      {"',' decimals", "<GAINPADIN>-6,0</GAINPADIN><ALIGNBALANCE>0,25</ALIGNBALANCE>", false,
       [](const CoreProg& p) {
         // Read as decibels: -6 gives 10^(-6/20), about 0.501.
         EXPECT_NEAR(p.gainpadin, std::pow(10.0, -6.0 / 20.0), 1e-12);
         EXPECT_DOUBLE_EQ(p.alignbalance, 0.25);
       }},
      {"GROUP 300 keeps its low 8 bits", "<GROUP>300</GROUP>", false,
       [](const CoreProg& p) { EXPECT_EQ(p.group, 44); }},
      {"FORCERATE 0 counts as absent", "<FORCERATE>0</FORCERATE>", true,
       [](const CoreProg& p) {
         EXPECT_EQ(p.samplerate, 44100);
         EXPECT_EQ(p.forcerate, 0);
       }},
      {"FORCERATE -5 keeps the rate and still forces", "<FORCERATE>-5</FORCERATE>", true,
       [](const CoreProg& p) {
         // A negative rate is present, unlike a written 0, so it sets the force flag, but it does
         // not replace the rate.
         EXPECT_EQ(p.samplerate, 44100);
         EXPECT_EQ(p.forcerate, 1);
       }},
      {"FORCERATE needs the apply-rate flag", "<FORCERATE>48000</FORCERATE>", false,
       [](const CoreProg& p) {
         EXPECT_EQ(p.samplerate, 44100);
         EXPECT_EQ(p.forcerate, 0);
       }},
      {"FORCERATE applied", "<FORCERATE>48000</FORCERATE><KERNELPROGRAMRATE>1000</KERNELPROGRAMRATE>", true,
       [](const CoreProg& p) {
         EXPECT_EQ(p.samplerate, 48000);
         // The period is in microseconds: 1000 at 48000 Hz is 48 samples, while at 44100 Hz it
         // would be 44.1, cut to 44. Converting before the forced rate is applied would give the
         // wrong count.
         EXPECT_EQ(p.kernelprogramratesamples, 48) << "after the forced rate";
       }},
      {"KERNELPROGRAMRATE 0.5 truncates to 0", "<KERNELPROGRAMRATE>0.5</KERNELPROGRAMRATE>", false,
       [](const CoreProg& p) {
         EXPECT_EQ(p.kernelprogramrate, 0);
         EXPECT_EQ(p.kernelprogramratesamples, 0);
       }},
      {"KERNELPROGRAMRATE 1000 at 44.1 kHz", "<KERNELPROGRAMRATE>1000</KERNELPROGRAMRATE>", false,
       [](const CoreProg& p) { EXPECT_EQ(p.kernelprogramratesamples, 44); }},
      {"trim texts 1 and -1 and an absent trim",
       "<GAINPADINTRIMSOURCE>1</GAINPADINTRIMSOURCE><GAINPADOUTTRIMSOURCE>-1</GAINPADOUTTRIMSOURCE>", false,
       [](const CoreProg& p) {
         // A numeric text acts as a constant source. 1 reads back as 1, -1 as 0, and an absent
         // trim as a neutral 1.
         EXPECT_DOUBLE_EQ(p.gainpadintrim->value(), 1.0);
         EXPECT_DOUBLE_EQ(p.gainpadouttrim->value(), 0.0);
         EXPECT_DOUBLE_EQ(p.gainpadintrim2->value(), 1.0);
       }},
      {"GAINPADTRIMRAISESTEP absent leaves 0", "", false,
       [](const CoreProg& p) {
         EXPECT_EQ(p.gainpadtrimraisestep, 0.0);
         EXPECT_EQ(p.gainpadtrimraiseinv, 0.0);
         EXPECT_EQ(p.gainir, 1.0);
         EXPECT_EQ(p.vorsekelement, -1);
         EXPECT_EQ(p.forcepeak, -1);
         EXPECT_EQ(p.chanfunconfig, -1);
         EXPECT_EQ(p.programrate, -1);
         EXPECT_STREQ(p.lookaheadsource.text(), "ON");
       }},
      {"positive 0.0 is present but off", "<SOFTWAREBYPASS>0.0</SOFTWAREBYPASS><FORCEMONO>0,5</FORCEMONO>", false,
       [](const CoreProg& p) {
         EXPECT_EQ(p.softwarebypass, 0);
         EXPECT_EQ(p.forcemono, 1);
       }},
      {"TIMESTRETCHF1 read only beside TIMESTRETCHTYPE", "<TIMESTRETCHF1>7</TIMESTRETCHF1>", false,
       [](const CoreProg& p) {
         EXPECT_EQ(p.timestretchtype, -1);
         EXPECT_EQ(p.timestretchf1, 0) << "kept";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Loader g;
    g.step.applyrate = c.applyrate;
    ASSERT_TRUE(g.load(c.keys + H("H1")));
    c.check(g.prog);
  }
}

TEST(CoreProgLoad, KeysCarriedOrClearedAcrossLoads) {
  Loader g;
  // AHEADTYPE stays with the program that set it; TMS1 posts the job and a
  // program without it clears it.
  ASSERT_TRUE(g.load("<AHEADTYPE>3</AHEADTYPE><TMS1><A>LFO1</A><FUN>none</FUN><TARGET>2</TARGET>"
                     "<BMIN>0,5</BMIN></TMS1>" +
                     H("H1")));
  EXPECT_EQ(g.prog.aheadtype, 3);
  EXPECT_TRUE(g.prog.job->defined());
  // TARGET counts from 1 in the document and from 0 in the job, so 2 becomes 1.
  EXPECT_EQ(g.prog.job->target(), 1);
  ASSERT_TRUE(g.load(H("H1")));
  EXPECT_EQ(g.prog.aheadtype, 3);
  EXPECT_FALSE(g.prog.job->defined());
}

TEST(CoreProgLoad, SyncInitClearsTheBusSlotsInRange) {
  Loader g;
  const std::vector<std::vector<double>> ones = {{1.0, 1.0}, {1.0, 1.0}};
  for (int s = 0; s < 4; ++s) g.prog.busslots->write(s, ones, 0);
  // The range is inclusive at its end, and a start below zero must not reach outside the table: -3
  // to 2 clears slots 0, 1 and 2 and leaves slot 3 at 1.
  ASSERT_TRUE(g.load("<SYNCINITBEGIN>-3</SYNCINITBEGIN><SYNCINITEND>2</SYNCINITEND>" + H("H1")));
  for (int s = 0; s < 4; ++s) {
    // Filled with -1, which is neither a cleared nor a written slot, so a read that delivers
    // nothing cannot pass.
    double d[2] = {-1.0, -1.0};
    g.prog.busslots->read_(s, 0, 0, 2, 2, d);
    EXPECT_EQ(d[0], s <= 2 ? 0.0 : 1.0) << s;
  }
}

TEST(CoreProgLoad, PlainFilesStayInsideTheirFolders) {
  const struct {
    const char* label;
    const char* keys;
    std::vector<std::string> items;    // item names found afterwards
    std::vector<std::string> missing;  // item names never registered
  } cases[] = {
      {"PLAIN2 alone", "<PLAIN2>p.txt</PLAIN2><PLAINKEY2>k2.txt</PLAINKEY2>", {"k2.txt"}, {}},
      {"PLAINPATH prefix", "<PLAINPATH>sub/</PLAINPATH><PLAIN1>q.txt</PLAIN1><PLAINKEY1>kq</PLAINKEY1>", {"kq"}, {}},
      {"missing file skipped", "<PLAIN1>none.txt</PLAIN1><PLAINKEY1>kn</PLAINKEY1>", {}, {"kn"}},
      {"file name leaving the folder", "<PLAIN1>../secret.txt</PLAIN1><PLAINKEY1>ks</PLAINKEY1>", {}, {"ks"}},
      {"absolute file name", "<PLAIN1>/etc/hostname</PLAIN1><PLAINKEY1>kh</PLAINKEY1>", {}, {"kh"}},
      {"key leaving the folder", "<PLAIN1>p.txt</PLAIN1><PLAINKEY1>..\\up.txt</PLAINKEY1>", {}, {"../up.txt"}},
      {"file too large for an item", "<PLAIN1>big.bin</PLAIN1><PLAINKEY1>kb</PLAINKEY1>", {}, {"kb"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir top;
    // The data folder lies one level below the temporary root, and secret.txt really exists beside
    // it. The file can therefore be missing afterwards only because the path was refused, not
    // because there was nothing to read.
    const std::string data = top / "data";
    ASSERT_TRUE(plat::makeDir(data.c_str()));
    ASSERT_TRUE(plat::makeDir((data + "/sub").c_str()));
    { std::ofstream(data + "/p.txt") << "plain"; }
    { std::ofstream(data + "/sub/q.txt") << "q"; }
    { std::ofstream(top / "secret.txt") << "secret"; }
    {
      // A sparse file just past the 32-bit limit costs no disk space.
      FILE* f = std::fopen((data + "/big.bin").c_str(), "wb");
      ASSERT_NE(f, nullptr);
      // The sum is formed in 64 bits, since INT32_MAX + 1 would overflow an int.
      ASSERT_EQ(ftruncate(fileno(f), int64_t{INT32_MAX} + 1), 0);
      std::fclose(f);
    }
    Loader g;
    g.prog.datadir = CoreStrg((data + "/").c_str());
    g.prog.cfgdir = CoreStrg("/nonexistent/");
    // A file that is skipped or refused does not fail the load; it just leaves no item behind.
    ASSERT_TRUE(g.load(std::string(c.keys) + H("H1")));
    for (const std::string& it : c.items) {
      bool opened = false;
      const CoreStrg got = g.rig.fsys->getas(CoreStrg(it.c_str()), opened, 1);
      EXPECT_TRUE(opened) << it;
    }
    for (const std::string& it : c.missing) {
      // The flag starts at the opposite of the expected result, here and in the loop above, so a
      // getas that never sets it is noticed.
      bool opened = true;
      g.rig.fsys->getas(CoreStrg(it.c_str()), opened, 1);
      EXPECT_FALSE(opened) << it;
    }
  }
}

TEST(CoreProgLoad, MixControlPasses) {
  // Control 3 holds 0.75 and a slope before the load; the document gives
  // MIX3 0.25 with a new slope and leaves MIX4 out.
  const struct {
    const char* label;
    bool keepvalues;
    bool forcednow;
    bool forcedbefore;
    double mix3;       // value of mix Control 3 afterwards
    double mix4;       // value of mix Control 4 afterwards
    bool mix4marked;   // slot 0 of Control 4 marked as set
  } cases[] = {
      {"full pass", false, false, false, 0.25, -1.0, false},
      {"options only keeps the values", true, false, false, 0.75, 0.75, true},
      {"FORCEMEMORY now writes the values", true, true, false, 0.25, -1.0, false},
      {"FORCEMEMORY before marks and keeps", true, false, true, 0.75, -1.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Loader g;
    // This load runs before keepvalues is set and before the Controls are filled, so its only
    // lasting effect on the case is the earlier FORCEMEMORY.
    if (c.forcedbefore) {
      ASSERT_TRUE(g.load("<FORCEMEMORY>1</FORCEMEMORY>" + H("H1")));
    }
    // Array positions 2 and 3 are mix Controls 3 and 4.
    for (int p : {2, 3}) {
      g.prog.controls[p]->setrw(0.75, true, true, false);
      g.prog.controls[p]->setsl(CoreStrg("1;2;3"));
    }
    g.step.keepvalues = c.keepvalues;
    ASSERT_TRUE(g.load(std::string(c.forcednow ? "<FORCEMEMORY>1</FORCEMEMORY>" : "") +
                       "<MIX3>0,25</MIX3><SLOPEMIX3>0;1</SLOPEMIX3><MIX4>0</MIX4><SLOPEMIX4>5;6</SLOPEMIX4>" +
                       H("H1")));
    const CoreCntl& m3 = *g.prog.controls[2];
    const CoreCntl& m4 = *g.prog.controls[3];
    EXPECT_DOUBLE_EQ(m3.value[0], c.mix3);
    EXPECT_EQ(*m3.enabled.at(0), 1);
    EXPECT_STREQ(m3.slopetx.text(), "0;1") << "options read in every pass";
    // MIX4 is written 0 and so counts as absent. Where values are written, or FORCEMEMORY was set
    // before, its old 0.75 gives way to -1; in the plain options pass it stays.
    EXPECT_DOUBLE_EQ(m4.value[0], c.mix4);
    EXPECT_EQ(*m4.enabled.at(0) != 0, c.mix4marked);
    EXPECT_STREQ(m4.slopetx.text(), "1;2;3") << "MIX4 written 0 is absent: options untouched";
  }
}

TEST(CoreProgLoad, MixNumbersFollowTheSwitches) {
  {
    Loader g;
    // With 2 extra mixes MIX12 is still read and MIX13 is not. The value is set by hand before the
    // load.
    g.prog.expandedmixes = 2;
    ASSERT_TRUE(g.load("<MIX9>0.5</MIX9><MIX12>0.5</MIX12><MIX13>0.5</MIX13>" + H("H1")));
    EXPECT_NE(g.prog.controls[8]->value[0], 0.5) << "MIX9 not read while GAININ holds position 8";
    EXPECT_DOUBLE_EQ(g.prog.controls[11]->value[0], 0.5);
    EXPECT_NE(g.prog.controls[12]->value[0], 0.5);
  }
  {
    // A link number beyond the twelve module instances links nothing (and
    // reads no record beyond the table).
    Loader g;
    ASSERT_TRUE(g.load("<MIX5>0.5</MIX5><NUMERICSLOPEEXTERNMIX5>13</NUMERICSLOPEEXTERNMIX5>" + H("H1")));
    EXPECT_DOUBLE_EQ(g.prog.controls[4]->value[0], 0.5);
  }
}
