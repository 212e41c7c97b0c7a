// The program writers: the number forms, the order of the written nodes, the
// key replacement and its cases, and the round trip of a program through
// its saved text.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "engine/program/CorePrm_.h"
#include "engine/program/ProgWrite.h"
#include "tests/program/LoadRig.h"
#include "tests/program/LoadStep.h"
#include "tests/program/SaveStep.h"
#include "tests/support/WavImage.h"

namespace {

// Gives the tests a document to save into. Empty text skips the parse, so the caller gets the
// document just as its constructor left it; otherwise the tree comes from the text, as a program
// file would supply it.
CoreHndl<CoreXmlb> parsed(const std::string& text) {
  CoreHndl<CoreXmlb> d(new CoreXml_());
  if (!text.empty()) d->parse(CoreStrg(text.c_str()));
  return d;
}

// node: the node at a '/'-separated path (first match per level, the last
// one for a name ending in '$'), or null; nothing is created.
const CoreXmln* node(CoreXmlb& d, const std::string& path) {
  // The first part of the path is matched among the children of the root, so the root itself is
  // not named: "PROGRAM/NAME" looks for PROGRAM directly below it.
  const CoreXmln* cur = d.root();
  size_t from = 0;
  // from cannot pass path.size(), because to was found inside the path. The loop therefore ends
  // either at the break after the last part or with a null cur, so a missing level gives null and
  // not the deepest node that was found.
  while (cur != nullptr && from <= path.size()) {
    const size_t to = path.find('/', from);
    std::string part = path.substr(from, to == std::string::npos ? std::string::npos : to - from);
    const bool last = !part.empty() && part.back() == '$';
    if (last) part.pop_back();
    const CoreXmln* hit = nullptr;
    // Without the '$' the scan stops at the first hit. With it the scan runs to the last child and
    // each later match overwrites hit: for two NAME children "a" and "n", "NAME" gives the node
    // with "a" and "NAME$" the one with "n".
    for (int32_t i = 0; i < cur->nkids() && (hit == nullptr || last); ++i)
      if (normeq(cur->kid(i)->name, CoreStrg(part.c_str()), true)) hit = cur->kid(i);
    cur = hit;
    if (to == std::string::npos) break;
    from = to + 1;
  }
  return cur;
}

// value: the trimmed value of the key at the path; "-" when the key is
// missing.
std::string value(CoreXmlb& d, const std::string& path) {
  const CoreXmln* n = node(d, path);
  if (n == nullptr) return "-";
  // The text of a key is the name of its first child. A key without children gives "", which the
  // tables below tell apart from "-": the first means the key was written with nothing in it, the
  // second that no such key exists.
  return n->first() == nullptr ? "" : n->first()->name.trim().text();
}

// children: the names of a node's children, blank-separated.
std::string children(const CoreXmln* n) {
  std::string out;
  // The null test stands before nkids() in the condition, so a path that leads nowhere gives an
  // empty string and the comparison fails with a readable message instead of a crash.
  for (int32_t i = 0; n != nullptr && i < n->nkids(); ++i) out += (i ? " " : "") + std::string(n->kid(i)->name.trim().text());
  return out;
}

// Locale: switches the process to a decimal-comma locale for one scope.
struct Locale {
  // Must stay declared before on: members are initialised in declaration order, and the
  // initialiser of on switches the locale. Swapped, saved would hold the comma locale and the
  // destructor would leave it in force. The copy into a string is needed because a later setlocale
  // call may overwrite the returned text.
  std::string saved = std::setlocale(LC_ALL, nullptr);
  // setlocale returns null and changes nothing when the locale is not installed, so the tests read
  // on to decide whether to skip.
  bool on = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
  ~Locale() { std::setlocale(LC_ALL, saved.c_str()); }
};

}  // namespace

// Gains are factors written in decibels: 2 gives 20 * log10(2) = 6.0206, while zero, negative, NaN
// and tiny factors all end at the floor of -192.64. Times are samples written in microseconds: 441
// * 1000000 / 44100 = 10000. A zero result is spelled "0.0", for integers too, and a negative zero
// loses its sign.
TEST(ProgWrite, NumberForms) {
  const double sub = std::numeric_limits<double>::denorm_min();
  const struct {
    const char* label;
    // A closure and not a ready string, so that the number is formatted inside the loop below,
    // under the locale of the current pass.
    std::function<CoreStrg()> make;
    const char* text;
  } cases[] = {
      {"gain of 0", [] { return ProgWrite::gain(0.0); }, "-192.64"},
      {"gain of a subnormal", [&] { return ProgWrite::gain(sub); }, "-192.64"},
      {"gain below the floor", [] { return ProgWrite::gain(1e-20); }, "-192.64"},
      {"gain of a negative factor", [] { return ProgWrite::gain(-1.0); }, "-192.64"},
      {"gain of NaN", [] { return ProgWrite::gain(std::nan("")); }, "-192.64"},
      {"gain of 2", [] { return ProgWrite::gain(2.0); }, "6.0206"},
      {"gain of 1 is an exact zero", [] { return ProgWrite::gain(1.0); }, "0.0"},
      {"time 441 samples at 44100", [] { return ProgWrite::time(441, 44100); }, "10000"},
      {"time 1 sample at 44100", [] { return ProgWrite::time(1, 44100); }, "22.6757"},
      {"time at rate 0 is the sample count", [] { return ProgWrite::time(441, 0); }, "441"},
      {"time of 0 samples", [] { return ProgWrite::time(0, 48000); }, "0.0"},
      {"decimal half", [] { return ProgWrite::decimal(0.5); }, "0.5"},
      {"decimal small exponent", [] { return ProgWrite::decimal(0.00001234); }, "1.234E-05"},
      {"decimal large exponent", [] { return ProgWrite::decimal(1234567.0); }, "1.23457E+06"},
      {"decimal zero", [] { return ProgWrite::decimal(0.0); }, "0.0"},
      {"decimal negative zero", [] { return ProgWrite::decimal(-0.0); }, "0.0"},
      {"integer", [] { return ProgWrite::integer(-3); }, "-3"},
      {"integer zero", [] { return ProgWrite::integer(0); }, "0.0"},
      {"integer extremes", [] { return ProgWrite::integer(INT32_MIN) + ProgWrite::integer(INT32_MAX); },
       "-21474836482147483647"},
      {"numbered", [] { return ProgWrite::numbered("COREIIPRM", 16) + ProgWrite::numbered("H", -1); },
       "COREIIPRM16H-1"},
  };
  // Both passes expect the same texts, first in the "C" locale and then under a decimal comma, so
  // a writer that took its decimal separator from the process locale would fail the second pass.
  for (int pass = 0; pass < 2; ++pass) {
    Locale loc;
    // The constructor of loc has already switched to the comma locale, so the first pass has to go
    // back to "C". The destructor restores the caller's locale at the end of each pass. A missing
    // comma locale skips the second pass alone, after the first has been checked.
    if (pass == 0) std::setlocale(LC_ALL, "C");
    if (pass == 1 && !loc.on) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
    for (const auto& c : cases) EXPECT_STREQ(c.make().text(), c.text) << c.label << (pass ? " (decimal comma)" : "");
  }
}

namespace {

// stored: gives mix Control i the stored value v (or clears its flag).
void stored(CoreProg& p, int i, double v, bool flag = true) { p.controls[i]->setrw(v, flag, true, false); }

// normal: puts Control i at normalised position x.
void normal(CoreProg& p, int i, double x) {
  // setrw takes the raw value, so the position is mapped through the Control's own minimum and
  // range: x = 0 gives min and x = 1 gives min + range.
  CoreCntl& c = *p.controls[i];
  c.setrw(c.min + x * c.range, true, true, false);
}

// Smallest set of follower settings the rows below build on. At 44100 the 441 samples of attack
// come out as 10000 microseconds and the 882 of release as 20000; kind 1 is what the EXP key
// shows. Minimum and maximum are equal, and tests add single fields to this base.
CoreEvfm::Args evfargs() {
  CoreEvfm::Args a;
  a.kind = 1;
  a.minatk = a.maxatk = 441;
  a.minrel = a.maxrel = 882;
  a.fs = 44100.0;
  return a;
}

// Mixes nodes a save replaces with nodes it must leave. VENDOR, RT and OTHER belong to no writer;
// MIX2 has no stored value and goes; LFO3 has no shaped LFO behind it and stays. The old flat
// LENGTH and FADEOUT in COMMON, the loaded OT1 and the two NAME nodes test replacement inside a
// section and among equal names.
const char* const kOrderDoc =
    "<PROGRAM><VENDOR>V</VENDOR><NAME>first</NAME><H1><ELEMENT><VECTOR><COMMON><LENGTH>5</LENGTH>"
    "<OT1><LENGTH>1</LENGTH></OT1><SWITCHMODE>1</SWITCHMODE><FADEOUT>2</FADEOUT></COMMON></VECTOR></ELEMENT></H1>"
    "<DISPLAY><PRM1><LABEL>L</LABEL></PRM1><PRM3><LABEL>kept</LABEL></PRM3><OTHER>o</OTHER></DISPLAY>"
    "<MIX2>3</MIX2><NAME>second</NAME><LFO3><SHAPE>TRI</SHAPE></LFO3><PROGRAMRATE>50</PROGRAMRATE><RT>r</RT>"
    "</PROGRAM>";

// orderstate: a program with a stored MIX1, a shaped LFO2, element 1's new
// kernel lengths, PRM3 written as a COREII parameter and the sibling keys.
void orderstate(CoreProg& p, SaveStep& s) {
  stored(p, 0, 0.25);
  p.name = CoreStrg("new");
  p.lfos[1]->load(0.1, 5.0, 0.0, CoreStrg("SRC"), CoreStrg("SINE"), 90.0, CoreStrg(""));
  CoreElem& e = *p.elems.at(0);
  // Both marks are needed for the kernel lengths to reach the document: a row in Cases sets flag
  // with dimschanged 0 and finds its COMMON untouched. The 441 samples go to OT1 and the 882 to
  // OT2.
  e.flag = e.dimschanged = 1;
  e.iVirn2dim = 441;
  e.iVirn3dim = 882;
  // Indexes start at 0, so this is parameter 3. It is now written as COREIIPRM3, a different name
  // from the loaded PRM3, which is why that node survives the save.
  p.prms[2]->coreii = 1;
  s.rateflag = true;
  s.rate = 200;
  // Element, name and group are all set, so all three sibling keys are written, and they close the
  // list of children of PROGRAM.
  s.vorsekelement = 2;
  s.vorsekelementname = CoreStrg("E");
  s.vorsekgroup = CoreStrg("G");
}

}  // namespace

// After a save PROGRAM holds the nodes no writer replaced in their loaded
// order, then the written ones in the saver's order; the PRM sections end
// DISPLAY and OT1, OT2 end the rewritten COMMON. Reviewed by hand.
TEST(CoreProgWrite, ChildOrderAfterASave) {
  LoadRig g;
  SaveStep s;
  orderstate(g.prog, s);
  auto doc = parsed(kOrderDoc);
  s.run(g.prog, doc);
  // The first line of names is what survived the save. Its NAME is the loaded "second", since the
  // first of the two was replaced; MIX2 is gone and PROGRAMRATE has moved back to its place among
  // the written nodes. The remaining lines follow the order of the writers, so NAME appears a
  // second time there. Moving a writer call changes this list.
  EXPECT_EQ(children(node(*doc, "PROGRAM")),
            "VENDOR H1 DISPLAY NAME LFO3 RT "
            "MIX1 GAININ GAINOUT "
            "NAME CATEGORY SUBCATEGORY1 SUBCATEGORY2 DESCRIPTION GAINPADIN GAINPADOUT LOOKAHEAD FEEDBACKFACTOR "
            "FEEDBACKSOURCE LOOKAHEADSOURCE GAINDRYFACTOR GAINDRYSOURCE SMOOTH FORCEOT2 INVISIBLETHREAD FORCEHYBRID "
            "FORCEMONO HDIM SOFTWAREBYPASS FORCERATE FORCEQUADRORUNNING GROUP "
            "LFO2 PROGRAMRATE "
            "FUN1 FUN2 FUN3 FUN4 FUN5 FUN6 FUN7 FUN8 FUN9 FUN10 FUN11 FUN12 FUN13 FUN14 FUN15 FUN16 FUN17 FUN18 FUN19 "
            "FUN20 FUN21 FUN22 FUN23 FUN24 "
            "EVF1 EVF2 EVF3 EVF4 EVF5 EVF6 EVF7 EVF8 EVF9 EVF10 EVF11 EVF12 EVF13 EVF14 EVF15 EVF16 "
            "ENV1 ENV2 DNM1 DNM2 VORSEKELEMENT VORSEKELEMENTNAME VORSEKGROUP");
  // PRM1 stood first in the loaded section but was replaced, so it now comes after OTHER. PRM3
  // keeps its place because parameter 3 was written as COREIIPRM3.
  EXPECT_EQ(children(node(*doc, "PROGRAM/DISPLAY")),
            "PRM3 OTHER PRM1 PRM2 COREIIPRM3 PRM4 PRM5 PRM6 PRM7 PRM8 PRM9 PRM10 PRM11 PRM12 PRM13 PRM14 PRM15 PRM16");
  // LENGTH, FADEOUT and the old OT1 give way to the new OT1 and OT2, while SWITCHMODE, which the
  // writer does not own, keeps its place in front.
  EXPECT_EQ(children(node(*doc, "PROGRAM/H1/ELEMENT/VECTOR/COMMON")), "SWITCHMODE OT1 OT2");
  EXPECT_EQ(children(node(*doc, "PROGRAM/H1/ELEMENT/VECTOR/COMMON/OT1")), "LENGTH FADEOUT");
  // PHASESOURCE is missing because orderstate gives LFO2 an empty one, whereas RATEQUANTIZE is
  // written even for a quantisation of 0.
  EXPECT_EQ(children(node(*doc, "PROGRAM/LFO2")), "MINRATE MAXRATE SOURCE SHAPE PHASEFACTOR RATEQUANTIZE");
  EXPECT_EQ(children(node(*doc, "PROGRAM/ENV1")), "CONTROL LEVEL TIME CURVE");
  EXPECT_EQ(children(node(*doc, "PROGRAM/ENV1/LEVEL")), "START ATTACK BREAK SUSTAIN COMMON");
  EXPECT_EQ(children(node(*doc, "PROGRAM/ENV1/TIME/COMMON")), "MODFACTOR MODSOURCE");
  // An untouched DNM writes RATIOCOMSOURCE. The expander row in Cases writes RATIOEXPSOURCE
  // instead, so just one of the two names stands in a section.
  EXPECT_EQ(children(node(*doc, "PROGRAM/DNM1")),
            "RATIOCOMSOURCE THRESHOLDSOURCE INPUTSOURCE RATIOCURVE RANGELIMIT GAINPADFACTOR");
  EXPECT_EQ(children(node(*doc, "PROGRAM/EVF1")),
            "EXP SUM OUTPUTBALANCE ENABLEEATERT ENABLEEATERTKS ORDER MINATTACK MAXATTACK ATTACKSOURCE MINRELEASE "
            "MAXRELEASE RELEASESOURCE");
  EXPECT_EQ(children(node(*doc, "PROGRAM/DISPLAY/PRM1")),
            "VISIBLE PRELABEL LABEL PREUNIT POSTUNIT UNIT MINVALUE MAXVALUE BARMINVALUE BARMAXVALUE A B FUN SLOPE "
            "SWITCHMODE");
  EXPECT_EQ(value(*doc, "PROGRAM/DISPLAY/PRM3/LABEL"), "kept");
  // The two lookups settle which NAME was replaced. The first match is now "second" and the last
  // is "new", so the node taken out was the one that held "first".
  EXPECT_EQ(value(*doc, "PROGRAM/NAME"), "second");
  EXPECT_EQ(value(*doc, "PROGRAM/NAME$"), "new");
  EXPECT_EQ(value(*doc, "PROGRAM/PROGRAMRATE"), "200");
}

// The program is set up once and then saved three times, twice into one document and once into a
// document parsed from the first result. With the state unchanged, a differing text can only come
// from what an earlier save left in the document or from what its text did not carry.
TEST(CoreProgWrite, SavingTwiceGivesTheSameText) {
  LoadRig g;
  SaveStep s;
  orderstate(g.prog, s);
  // A second NAME would lose its place: each save replaces the first node of
  // a name, which after one save is the one the document held second.
  std::string text = kOrderDoc;
  // kOrderDoc has to contain exactly this text: if find returned npos, erase would throw
  // std::out_of_range and end the test there.
  text.erase(text.find("<NAME>second</NAME>"), std::string("<NAME>second</NAME>").size());
  auto doc = parsed(text);
  s.run(g.prog, doc);
  const std::string once = doc->totxt(true, true).text();
  s.run(g.prog, doc);
  EXPECT_EQ(doc->totxt(true, true).text(), once);
  // The saved text, parsed again, saves to itself.
  auto again = parsed(once);
  s.run(g.prog, again);
  EXPECT_EQ(again->totxt(true, true).text(), once);
}

namespace {

// richstate: orderstate with a set-up EVF1 and EVF5, ENV1, a FUN with a slope
// document, a shown PRM and a compressing DNM, so that every section writer
// writes keys of its own.
void richstate(CoreProg& p, SaveStep& s) {
  orderstate(p, s);
  CoreEvfm::Args a = evfargs();
  a.bus = true;
  a.bussrc = CoreStrg("BUS");
  p.evfs.at(0)->setup(a);
  // a still carries the bus settings, so EVF5 gets the bus and the side chain together, while EVF1
  // was set up before the side chain was raised.
  a.sidechain = true;
  p.evfs.at(4)->setup(a);
  // Each array has one entry per stage. Levels run START, ATTACK, BREAK, SUSTAIN; times and curves
  // run ATTACK, DECAY, SLOPE, RELEASE. So the time of 1 sample is the release and the curve of -1
  // the slope. The zeros check that a zero is written and not dropped.
  const double levels[4] = {0.0, 1.0, 0.5, 0.25};
  const int32_t times[4] = {441, 0, 4410, 1};
  const int16_t curves[4] = {0, 2, -1, 3};
  p.envs[0]->setsr(CoreStrg("A"), CoreStrg(""), levels, times, curves, 0.25, CoreStrg("M"), 4.0, CoreStrg(""));
  p.funs[0]->load(CoreStrg("0.5"), CoreStrg("B"), CoreStrg(""), true, CoreStrg("0;1"), CoreStrg("d.xml"), 2, CoreStrg("K"),
                  CoreHndl<CoreFsys>(), CoreStrg(""));
  p.prms[1]->setup(true, CoreStrg("0.5"), CoreStrg(""), CoreStrg(""), CoreStrg("Lab"), CoreStrg(""), CoreStrg("dB"),
                   CoreStrg(""), CoreStrg(""), -6.0, 6.0, -6.0, 6.0, false, CoreStrg(""), false);
  p.dnms[0]->setsr(CoreStrg("T"), CoreStrg(""), true, CoreStrg("R"), true, 2, 12.0, -3.0);
}

// rechange: changes between two saves: keys come and go in the middle and
// at the end of sections, values change, a stored mix value is cleared.
void rechange(CoreProg& p, SaveStep&) {
  // With the flag cleared no MIX1 may be written, so the node that the first save put into the
  // document has to be removed by the second.
  stored(p, 0, -1.0, false);
  p.name = CoreStrg("renamed");
  // LFO2 had an empty phase source at the first save and has "PH" now, so its section gains a
  // PHASESOURCE key between keys that were already there.
  p.lfos[1]->load(0.2, 4.0, 1.0, CoreStrg("S2"), CoreStrg("TRI"), 45.0, CoreStrg("PH"));
  // Starts again from the plain settings: the bus is off, so BUSBALANCESOURCE must vanish from
  // EVF1, and the two values below bring in CONDITIONALINPUTADJUST and MINCHARGEATTACK. EVF5 and
  // ENV1 are not touched and keep what richstate gave them.
  CoreEvfm::Args a = evfargs();
  a.condadjust = 1.5;
  a.minchatk = 441;
  p.evfs.at(0)->setup(a);
  // Clears the slope, its document and its key, so the slope keys the first save wrote at the end
  // of FUN1 must leave no trace.
  p.funs[0]->load(CoreStrg("0.25"), CoreStrg(""), CoreStrg(""), false, CoreStrg(""), CoreStrg(""), 0, CoreStrg(""),
                  CoreHndl<CoreFsys>(), CoreStrg(""));
  p.prms[1]->setup(true, CoreStrg("0.75"), CoreStrg(""), CoreStrg(""), CoreStrg("Other label"), CoreStrg(""),
                   CoreStrg("%"), CoreStrg(""), CoreStrg(""), 0.0, 100.0, 0.0, 100.0, false, CoreStrg(""), false);
  // The third argument turns the compressor into an expander, so RATIOCOMSOURCE has to give way to
  // RATIOEXPSOURCE at the head of the section.
  p.dnms[0]->setsr(CoreStrg("T"), CoreStrg(""), false, CoreStrg("R"), false, 0, 6.0, 0.0);
}

}  // namespace

// A save over written sections and keys of another shape, or over its own
// earlier save after the program changed, gives the text of the same save
// into the document without them (the nodes a save replaces are removed and
// written anew at the end, so their old content must leave no trace).
TEST(CoreProgWrite, SavingOverOtherShapesGivesTheTextOfASaveWithoutThem) {
  using Change = std::function<void(CoreProg&, SaveStep&)>;
  // Each row ends with the same program state saved into two documents, and the texts must match.
  // A replaced node is simply left out of without, as its new version goes to the end. The row
  // with two EVF1 sections keeps an empty first one instead, because the save replaces the first
  // match and would otherwise take the second. The lower-case row shows that fun4 counts as FUN4.
  const struct {
    const char* label;
    const char* doc;
    const char* without;  // the document with the replaced nodes taken out or emptied
    Change change;        // between a first and a second save into `doc`; null: one save
  } rows[] = {
      {"section keys in another order, others between and after them",
       "<PROGRAM><V>v</V><LFO2><SHAPE>X</SHAPE><MINRATE>1</MINRATE></LFO2>"
       "<FUN1><A>x</A><EXTRA>e</EXTRA><B>y</B></FUN1>"
       "<FUN2><A>1</A><B>2</B><FUN>f</FUN><DISABLEBOUNDS>0</DISABLEBOUNDS><MORE>m</MORE><MORE>n</MORE></FUN2></PROGRAM>",
       "<PROGRAM><V>v</V></PROGRAM>", nullptr},
      {"keys holding sections or two values, a section written as a key, a key as a section",
       "<PROGRAM><FUN3><A><X>1</X></A><B>1<Y>2</Y></B></FUN3><DNM2>5</DNM2><EVF1><EXP><X>1</X><Y>2</Y></EXP></EVF1>"
       "<NAME><X>1</X></NAME><GAININ>1<Y>2</Y></GAININ><GAINOUT></GAINOUT><W>w</W></PROGRAM>",
       "<PROGRAM><W>w</W></PROGRAM>", nullptr},
      {"names in another case",
       "<PROGRAM><fun4><a>1</a><B>2</B></fun4><Fun5><A>1</A><b>2</b><FUN>f</FUN></Fun5><name>n</name>"
       "<Evf2><exp>1</exp><SUM>0</SUM></Evf2><DISPLAY><prm2><PRELABEL>p</PRELABEL></prm2><O>o</O></DISPLAY></PROGRAM>",
       "<PROGRAM><DISPLAY><O>o</O></DISPLAY></PROGRAM>", nullptr},
      {"ENV groups in another shape",
       "<PROGRAM><ENV1><CONTROL>1</CONTROL><LEVEL><COMMON><MODFACTOR>1</MODFACTOR></COMMON><START>1</START></LEVEL>"
       "<TIME><ATTACK>1</ATTACK><DECAY>2</DECAY><SLOPE>3</SLOPE><RELEASE>4</RELEASE><COMMON><MODFACTOR>1</MODFACTOR>"
       "<MODSOURCE>s</MODSOURCE><X>x</X></COMMON><Y>y</Y></TIME><CURVE></CURVE><X>x</X></ENV1>"
       "<ENV2><LEVEL>1</LEVEL></ENV2><W>w</W></PROGRAM>",
       "<PROGRAM><W>w</W></PROGRAM>", nullptr},
      {"two sections of one name: the first written over, the second kept",
       "<PROGRAM><EVF1><EXP>3</EXP><ORDER>2</ORDER></EVF1><EVF1><EXP>4</EXP></EVF1>"
       "<DISPLAY><PRM1><LABEL>a</LABEL></PRM1><PRM1><LABEL>b</LABEL></PRM1></DISPLAY></PROGRAM>",
       "<PROGRAM><EVF1></EVF1><EVF1><EXP>4</EXP></EVF1><DISPLAY><PRM1></PRM1><PRM1><LABEL>b</LABEL></PRM1></DISPLAY>"
       "</PROGRAM>",
       nullptr},
      {"a second save after the program changed",
       "<PROGRAM><VENDOR>V</VENDOR><NAME>first</NAME><H1><ELEMENT><VECTOR><COMMON><LENGTH>5</LENGTH>"
       "<OT1><LENGTH>1</LENGTH></OT1><SWITCHMODE>1</SWITCHMODE><FADEOUT>2</FADEOUT></COMMON></VECTOR></ELEMENT></H1>"
       "<DISPLAY><PRM1><LABEL>L</LABEL></PRM1><PRM3><LABEL>kept</LABEL></PRM3><OTHER>o</OTHER></DISPLAY>"
       "<MIX2>3</MIX2><LFO3><SHAPE>TRI</SHAPE></LFO3><PROGRAMRATE>50</PROGRAMRATE><RT>r</RT></PROGRAM>",
       "<PROGRAM><VENDOR>V</VENDOR><H1><ELEMENT><VECTOR><COMMON><SWITCHMODE>1</SWITCHMODE></COMMON></VECTOR>"
       "</ELEMENT></H1><DISPLAY><PRM3><LABEL>kept</LABEL></PRM3><OTHER>o</OTHER></DISPLAY>"
       "<LFO3><SHAPE>TRI</SHAPE></LFO3><RT>r</RT></PROGRAM>",
       rechange},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    LoadRig g;
    SaveStep s;
    // Gives the section writers more than default values to write, so old keys meet new ones in
    // the middle of sections and not just at their ends.
    richstate(g.prog, s);
    auto doc = parsed(r.doc);
    s.run(g.prog, doc);
    // Only the last row has a change. Its document then sees two saves, while fresh below sees the
    // final state alone, so a key left over from the first save makes the texts differ.
    if (r.change) {
      r.change(g.prog, s);
      s.run(g.prog, doc);
    }
    auto fresh = parsed(r.without);
    // The same program and SaveStep are used as for doc, after any change, so the starting
    // document is the one thing that differs between the two saves.
    s.run(g.prog, fresh);
    const std::string want = fresh->totxt(true, true).text();
    EXPECT_EQ(doc->totxt(true, true).text(), want);
    // Keeps the comparison above from passing on two saves that wrote nothing: a real save has an
    // EVF1 section.
    EXPECT_NE(want.find("<EVF1>"), std::string::npos);
  }
}

// Every row gets its own LoadRig, SaveStep and document, applies its setup, saves once and looks
// up keys by path, so rows can be added or moved freely. A path whose parent is missing reads as
// "-" as well, so an expected "-" does not tell which level was absent.
TEST(CoreProgWrite, Cases) {
  using Setup = std::function<void(CoreProg&, SaveStep&)>;
  const struct {
    const char* label;
    const char* doc;  // null: a document without a tree; "": a root without children
    Setup setup;
    std::vector<std::pair<std::string, std::string>> expect;  // path, value ("-": absent)
  } rows[] = {
      {"MIXn without a stored value is removed, a stored zero written 0.0, MIX9 left without mix9",
       "<PROGRAM><MIX1>0.7</MIX1><MIX2>0.3</MIX2><MIX9>0.1</MIX9></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The flag decides, not the value. Control 0 loses its flag, so the loaded MIX1 of 0.7 is
         // removed; Control 1 holds 0.0 with the flag set, so MIX2 changes from 0.3 to 0.0.
         stored(p, 0, -1.0, false);
         stored(p, 1, 0.0);
       },
       {{"PROGRAM/MIX1", "-"}, {"PROGRAM/MIX2", "0.0"}, {"PROGRAM/MIX9", "0.1"}}},
      {"MIX9 written with mix9 set", "<PROGRAM><MIX9>0.1</MIX9></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The Control at index 8 supplies MIX9 here and GAININ in the rows that follow. MIX9 is
         // written because mix9 is set; in the row above, where it is not, the loaded 0.1 stays.
         p.mix9 = 1;
         stored(p, 8, 0.4);
       },
       {{"PROGRAM/MIX9", "0.4"}}},
      {"GAININ at normalised 0.5, GAINOUT at 0", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The middle position is a factor of 1, so 0 dB and the text 0.0. Position 0 lands on the
         // floor of -192.64, and position 1 in the next row is a factor of 2, which gives 6.0206.
         normal(p, 8, 0.5);
         normal(p, 9, 0.0);
       },
       {{"PROGRAM/GAININ", "0.0"}, {"PROGRAM/GAINOUT", "-192.64"}}},
      {"GAININ at normalised 1", "<PROGRAM></PROGRAM>", [](CoreProg& p, SaveStep&) { normal(p, 8, 1.0); },
       {{"PROGRAM/GAININ", "6.0206"}}},
      {"program keys: gains, factors, zeros", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // Fields hold factors, but the keys differ in unit: gainpadin 1.0 is written as 0 dB,
         // gaindryfactor 0.0 as the floor of -192.64, and feedbackfactor 0.5 as 50 percent. smooth
         // and group are plain integers. The look-ahead of 0 is written as 0.0 and not left out.
         p.gainpadin = 1.0;
         p.gaindryfactor = 0.0;
         p.feedbackfactor = 0.5;
         p.smooth = -3;
         p.group = 200;
         p.lookahead = 0;
       },
       {{"PROGRAM/GAINPADIN", "0.0"},
        {"PROGRAM/GAINDRYFACTOR", "-192.64"},
        {"PROGRAM/FEEDBACKFACTOR", "50"},
        {"PROGRAM/SMOOTH", "-3"},
        {"PROGRAM/GROUP", "200"},
        {"PROGRAM/LOOKAHEAD", "0.0"}}},
      {"VECTORFILENAME 0 leaves the node", "<PROGRAM><VECTORFILENAME>keep.bin</VECTORFILENAME></PROGRAM>",
       [](CoreProg& p, SaveStep&) { p.vectorfilename = CoreStrg("0"); },
       {{"PROGRAM/VECTORFILENAME", "keep.bin"}}},
      {"VECTORFILENAME written", "<PROGRAM><VECTORFILENAME>keep.bin</VECTORFILENAME></PROGRAM>",
       [](CoreProg& p, SaveStep&) { p.vectorfilename = CoreStrg("new.bin"); },
       {{"PROGRAM/VECTORFILENAME", "new.bin"}}},
      {"an active element without new dimensions keeps its section",
       "<PROGRAM><H1><FORCEOT2>1</FORCEOT2><ELEMENT><VECTOR><COMMON><LENGTH>5</LENGTH></COMMON></VECTOR></ELEMENT>"
       "</H1></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // Without dimschanged the whole H1 section is left alone: LENGTH stays flat in COMMON, no
         // OT1 appears, and even FORCEOT2 survives, although the rows below remove it when the
         // dimensions are new and forceot2 is not set.
         CoreElem& e = *p.elems.at(0);
         e.flag = 1;
         e.dimschanged = 0;
       },
       {{"PROGRAM/H1/FORCEOT2", "1"},
        {"PROGRAM/H1/ELEMENT/VECTOR/COMMON/LENGTH", "5"},
        {"PROGRAM/H1/ELEMENT/VECTOR/COMMON/OT1", "-"}}},
      {"new dimensions: OT1 and OT2 in microseconds, FORCEOT2 set",
       "<PROGRAM><H2><ELEMENT><VECTOR><COMMON><LENGTH>5</LENGTH><FADEOUT>5</FADEOUT></COMMON></VECTOR></ELEMENT>"
       "</H2></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         CoreElem& e = *p.elems.at(1);
         // All three marks are set on element 2, the one H2 describes. Its lengths become 441 =
         // 10000, 1 = 22.6757 and 882 = 20000 microseconds, and the fade of 0 is written as 0.0.
         // The flat LENGTH and FADEOUT must go, since OT1 and OT2 now carry these values.
         e.flag = e.dimschanged = e.forceot2 = 1;
         e.iVirn2dim = 441;
         e.iVtfadeout = 1;
         e.iVirn3dim = 882;
         e.iVtfadeoutext = 0;
       },
       {{"PROGRAM/H2/FORCEOT2", "1"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/LENGTH", "-"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/FADEOUT", "-"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/OT1/LENGTH", "10000"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/OT1/FADEOUT", "22.6757"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/OT2/LENGTH", "20000"},
        {"PROGRAM/H2/ELEMENT/VECTOR/COMMON/OT2/FADEOUT", "0.0"}}},
      {"new dimensions at rate 0 and a cleared FORCEOT2; COMMON created",
       "<PROGRAM><H1><FORCEOT2>1</FORCEOT2><ELEMENT><VECTOR><X>1</X></VECTOR></ELEMENT></H1></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // With no rate there is nothing to convert with, so the time is written as the bare
         // sample count: LENGTH is 441 here, not 10000. The document has no COMMON, so the save
         // has to create it next to X, which stays.
         p.samplerate = 0;
         CoreElem& e = *p.elems.at(0);
         e.flag = e.dimschanged = 1;
         e.iVirn2dim = 441;
       },
       {{"PROGRAM/H1/FORCEOT2", "-"},
        {"PROGRAM/H1/ELEMENT/VECTOR/X", "1"},
        {"PROGRAM/H1/ELEMENT/VECTOR/COMMON/OT1/LENGTH", "441"}}},
      {"the hybrid element's fast lengths go to OT2 of element 1",
       "<PROGRAM><H1><ELEMENT><VECTOR></VECTOR></ELEMENT></H1></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The element at index elemcount comes after the numbered ones and has no H section of
         // its own. Its lengths take the place of element 1's in OT2: 4410 samples give 100000
         // microseconds, where element 1's own 441 would have given 10000.
         p.forcehybrid = 1;
         CoreElem& e = *p.elems.at(0);
         e.flag = e.dimschanged = 1;
         e.iVirn3dim = 441;
         CoreElem& x = *p.elems.at(static_cast<uint32_t>(p.elemcount));
         x.flag = 1;
         x.iVirn3dim = 4410;
         x.iVtfadeoutext = 441;
       },
       {{"PROGRAM/H1/ELEMENT/VECTOR/COMMON/OT2/LENGTH", "100000"},
        {"PROGRAM/H1/ELEMENT/VECTOR/COMMON/OT2/FADEOUT", "10000"}}},
      {"a control-file element keeps its tree, FORCEOT2 aside",
       "<PROGRAM><H1><FORCEOT2>1</FORCEOT2><ELEMENT><FILENAME>c.xml</FILENAME><CONTROL>1</CONTROL></ELEMENT></H1>"
       "</PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The same state rewrote COMMON in the rows above. Here the ELEMENT holds a FILENAME and
         // a CONTROL key and no VECTOR, and the save must not add one; FORCEOT2 lies outside that
         // ELEMENT and is still removed.
         CoreElem& e = *p.elems.at(0);
         e.flag = e.dimschanged = 1;
         e.iVirn2dim = 441;
       },
       {{"PROGRAM/H1/FORCEOT2", "-"},
        {"PROGRAM/H1/ELEMENT/FILENAME", "c.xml"},
        {"PROGRAM/H1/ELEMENT/CONTROL", "1"},
        {"PROGRAM/H1/ELEMENT/VECTOR", "-"}}},
      {"two NAME nodes: the first replaced, the second kept", "<PROGRAM><NAME>a</NAME><NAME>b</NAME></PROGRAM>",
       [](CoreProg& p, SaveStep&) { p.name = CoreStrg("n"); },
       {{"PROGRAM/NAME", "b"}, {"PROGRAM/NAME$", "n"}}},
      {"VORSEKELEMENT -2 writes nothing",
       "<PROGRAM><VORSEKELEMENT>7</VORSEKELEMENT></PROGRAM>",
       [](CoreProg&, SaveStep& s) {
         // At -2 all three sibling keys are left as the document had them, even though a name and
         // a group are set: the loaded 7 stays and the other two are not created.
         s.vorsekelement = -2;
         s.vorsekelementname = CoreStrg("n");
         s.vorsekgroup = CoreStrg("g");
       },
       {{"PROGRAM/VORSEKELEMENT", "7"}, {"PROGRAM/VORSEKELEMENTNAME", "-"}, {"PROGRAM/VORSEKGROUP", "-"}}},
      {"VORSEKELEMENT -1 with a name and no group",
       "<PROGRAM><VORSEKELEMENT>7</VORSEKELEMENT><VORSEKGROUP>old</VORSEKGROUP></PROGRAM>",
       [](CoreProg&, SaveStep& s) {
         // At -1 the loaded element number stays, but name and group are judged one by one. The
         // name is written, and the group without a value leaves "old" in place instead of
         // clearing it.
         s.vorsekelement = -1;
         s.vorsekelementname = CoreStrg("n");
       },
       {{"PROGRAM/VORSEKELEMENT", "7"}, {"PROGRAM/VORSEKELEMENTNAME", "n"}, {"PROGRAM/VORSEKGROUP", "old"}}},
      {"a factor's source: none written 0, an empty one bound over a range written empty", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // Both sources are empty text, and the range decides how that is written. Equal ends, 1.0
         // to 1.0, mean no source and give "0"; a true range from 0.0 to 1.0 gives an empty key.
         p.feedbackvar->setsr(CoreStrg(""), 1.0, 1.0);
         p.gaindryvar->setsr(CoreStrg(""), 0.0, 1.0);
       },
       {{"PROGRAM/FEEDBACKSOURCE", "0"}, {"PROGRAM/GAINDRYSOURCE", ""}}},
      {"VORSEKELEMENT 0 is a real zero", "<PROGRAM></PROGRAM>",
       [](CoreProg&, SaveStep& s) { s.vorsekelement = 0; },
       {{"PROGRAM/VORSEKELEMENT", "0.0"}}},
      {"an LFO with shape 0 keeps its section; a shaped one is rebuilt, its empty rate source written empty and "
       "a rate source 0 as NULL",
       "<PROGRAM><LFO1><SHAPE>OLD</SHAPE></LFO1><LFO2><SHAPE>OLD</SHAPE><PHASESOURCE>P</PHASESOURCE></LFO2></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // Three ways an LFO can be written. LFO1 has the shape "0" and is skipped, so OLD stays.
         // LFO2 is rebuilt, and its blank phase source counts as none, so the loaded PHASESOURCE
         // disappears. LFO4 has the rate source "0", which is written as NULL and not as the empty
         // text of LFO2.
         p.lfos[0]->load(0.1, 5.0, 2.0, CoreStrg("S"), CoreStrg("0"), 0.0, CoreStrg(""));
         p.lfos[1]->load(0.1, 5.0, 0.0, CoreStrg(""), CoreStrg("SINE"), 90.0, CoreStrg(" "));
         p.lfos[3]->load(0.1, 5.0, 0.0, CoreStrg("0"), CoreStrg("SINE"), 0.0, CoreStrg(""));
       },
       {{"PROGRAM/LFO1/SHAPE", "OLD"},
        {"PROGRAM/LFO2/SHAPE", "SINE"},
        {"PROGRAM/LFO2/SOURCE", ""},
        {"PROGRAM/LFO4/SOURCE", "NULL"},
        {"PROGRAM/LFO2/MINRATE", "0.1"},
        {"PROGRAM/LFO2/PHASEFACTOR", "90"},
        {"PROGRAM/LFO2/PHASESOURCE", "-"},
        {"PROGRAM/LFO2/RATEQUANTIZE", "0.0"}}},
      {"an LFO with a phase source and a quantisation", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         p.lfos[2]->load(0.5, 2.0, 4.0, CoreStrg("S"), CoreStrg("SINE"), 0.0, CoreStrg("P"));
       },
       {{"PROGRAM/LFO3/PHASESOURCE", "P"}, {"PROGRAM/LFO3/RATEQUANTIZE", "4"}, {"PROGRAM/LFO3/SOURCE", "S"}}},
      {"EVF keys left out at their neutral values, even when the document had them; a zero ORDER is written",
       "<PROGRAM><EVF1><STEREOBALANCE>0.2</STEREOBALANCE><SMOOTH>3</SMOOTH><ORDER>2</ORDER></EVF1></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // A stereo balance of 0.5 is neutral and left out, which also removes the loaded 0.2,
         // while an order of 0 is a real setting and is written as 0.0. direct_rev alone writes
         // neither routing key; the next row sets direct_route with it and gets both.
         CoreEvfm::Args a = evfargs();
         a.stereobal = 0.5;
         a.order = 0;
         a.direct_rev = true;
         p.evfs.at(0)->setup(a);
       },
       {{"PROGRAM/EVF1/STEREOBALANCE", "-"},
        {"PROGRAM/EVF1/SMOOTH", "-"},
        {"PROGRAM/EVF1/ORDER", "0.0"},
        {"PROGRAM/EVF1/ROUTINGDIRECT", "-"},
        {"PROGRAM/EVF1/ROUTINGDIRECTREVERSED", "-"},
        {"PROGRAM/EVF1/EXP", "1"},
        {"PROGRAM/EVF1/MINATTACK", "10000"},
        {"PROGRAM/EVF1/MAXRELEASE", "20000"}}},
      {"EVF conditional keys written", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // Each field set here moves one key away from its neutral value. The stereo balance of
         // 0.0 is written because neutral is 0.5, not zero. minchrel is 0 on purpose: its key
         // stays out, while minchatk of 441 samples gives 10000.
         CoreEvfm::Args a = evfargs();
         a.stereobal = 0.0;
         a.condadjust = 1.5;
         a.inadjust = -2.0;
         a.direct_route = a.direct_rev = true;
         a.sidechain = true;
         a.minchatk = 441;
         a.minchrel = 0;
         a.bus = true;
         a.bussrc = CoreStrg("BUS");
         a.scopedim = 8;
         a.scoperate = 1000.0;
         p.evfs.at(1)->setup(a);
       },
       {{"PROGRAM/EVF2/STEREOBALANCE", "0.0"},
        {"PROGRAM/EVF2/CONDITIONALINPUTADJUST", "1.5"},
        {"PROGRAM/EVF2/INPUTADJUST", "-2"},
        {"PROGRAM/EVF2/ROUTINGDIRECT", "1"},
        {"PROGRAM/EVF2/ROUTINGDIRECTREVERSED", "1"},
        {"PROGRAM/EVF2/SIDECHAIN", "1"},
        {"PROGRAM/EVF2/MINCHARGEATTACK", "10000"},
        {"PROGRAM/EVF2/MINCHARGERELEASE", "-"},
        {"PROGRAM/EVF2/BUSBALANCESOURCE", "BUS"},
        {"PROGRAM/EVF2/SSCOPEDIM", "8"},
        {"PROGRAM/EVF2/SSCOPERATE", "1000"}}},
      {"ENV factors and times under their own COMMON", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The two factors must not be mixed up: 0.25 belongs under LEVEL/COMMON and 4.0 under
         // TIME/COMMON, two groups that share the name COMMON. The 441, 0 and 1 samples give times
         // of 10000, 0.0 and 22.6757.
         const double levels[4] = {0.0, 1.0, 0.5, 0.25};
         const int32_t times[4] = {441, 0, 4410, 1};
         const int16_t curves[4] = {0, 2, -1, 3};
         p.envs[0]->setsr(CoreStrg(""), CoreStrg(""), levels, times, curves, 0.25, CoreStrg(""), 4.0, CoreStrg(""));
       },
       {{"PROGRAM/ENV1/LEVEL/START", "0.0"},
        {"PROGRAM/ENV1/LEVEL/SUSTAIN", "0.25"},
        {"PROGRAM/ENV1/LEVEL/COMMON/MODFACTOR", "0.25"},
        {"PROGRAM/ENV1/TIME/COMMON/MODFACTOR", "4"},
        {"PROGRAM/ENV1/TIME/ATTACK", "10000"},
        {"PROGRAM/ENV1/TIME/DECAY", "0.0"},
        {"PROGRAM/ENV1/TIME/RELEASE", "22.6757"},
        {"PROGRAM/ENV1/CURVE/DECAY", "2"},
        {"PROGRAM/ENV1/CURVE/SLOPE", "-1"}}},
      {"DNM expander with a curve", "<PROGRAM><DNM2><RATIOCOMSOURCE>X</RATIOCOMSOURCE></DNM2></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // As an expander DNM2 must lose the loaded RATIOCOMSOURCE and gain RATIOEXPSOURCE. Its
         // curve is on with a value of 0, written as 0.0; having no curve at all is written as -1,
         // which DNM1 shows, as it was not set up here.
         p.dnms[1]->setsr(CoreStrg(""), CoreStrg(""), false, CoreStrg(""), true, 0, 12.0, -3.0);
       },
       {{"PROGRAM/DNM2/RATIOCOMSOURCE", "-"},
        {"PROGRAM/DNM2/RATIOEXPSOURCE", ""},
        {"PROGRAM/DNM2/RATIOCURVE", "0.0"},
        {"PROGRAM/DNM2/RANGELIMIT", "12"},
        {"PROGRAM/DNM2/GAINPADFACTOR", "-3"},
        {"PROGRAM/DNM1/RATIOCURVE", "-1"}}},
      {"a reset PRM, a shown PRM with a constant input, a COREII PRM, an operator by its name",
       "<PROGRAM><DISPLAY><PRM3><LABEL>old</LABEL></PRM3></DISPLAY></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // A reset parameter still writes a full section, hidden and with zeros and empty texts,
         // so no value of an older one can linger. For a shown parameter VISIBLE is left out,
         // which is why PRM2 has no such key.
         p.prms[0]->reset(false);
         p.prms[1]->setup(true, CoreStrg("0.5"), CoreStrg(""), CoreStrg(""), CoreStrg("Lab"), CoreStrg(""),
                          CoreStrg("dB"), CoreStrg(""), CoreStrg(""), -6.0, 6.0, -6.0, 6.0, false, CoreStrg(""), false);
         // Parameter 3 goes out as COREIIPRM3, so the loaded PRM3 and its label "old" stay beside
         // it in DISPLAY.
         p.prms[2]->coreii = 1;
         // An operator whose long name differs from its name.
         p.prms[3]->setup(true, CoreStrg(""), CoreStrg(""), CoreStrg("StoreBipolarDbInv"), CoreStrg(""), CoreStrg(""),
                          CoreStrg(""), CoreStrg(""), CoreStrg(""), 0.0, 1.0, 0.0, 1.0, false, CoreStrg(""), false);
       },
       {{"PROGRAM/DISPLAY/PRM1/VISIBLE", "0.0"},
        {"PROGRAM/DISPLAY/PRM1/LABEL", ""},
        {"PROGRAM/DISPLAY/PRM1/MAXVALUE", "0.0"},
        {"PROGRAM/DISPLAY/PRM1/SWITCHMODE", "0.0"},
        {"PROGRAM/DISPLAY/PRM1/FUN", "a"},
        {"PROGRAM/DISPLAY/PRM2/VISIBLE", "-"},
        {"PROGRAM/DISPLAY/PRM2/A", "0.5000000000"},
        {"PROGRAM/DISPLAY/PRM2/UNIT", "dB"},
        {"PROGRAM/DISPLAY/PRM2/MINVALUE", "-6"},
        {"PROGRAM/DISPLAY/PRM4/FUN", "StoreBipolarDbInv"},
        {"PROGRAM/DISPLAY/PRM3/LABEL", "old"},
        {"PROGRAM/DISPLAY/COREIIPRM3/VISIBLE", "0.0"}}},
      {"a FUN input bound to a constant and a slope document", "<PROGRAM></PROGRAM>",
       [](CoreProg& p, SaveStep&) {
         // The constant "0.5" is written with ten decimals, unlike the short form used for other
         // numbers. The four slope keys appear because a slope is given; FUN2 has none and leaves
         // SLOPE out.
         p.funs[0]->load(CoreStrg("0.5"), CoreStrg(""), CoreStrg(""), true, CoreStrg("0;1"), CoreStrg("d.xml"), 2,
                         CoreStrg("K"), CoreHndl<CoreFsys>(), CoreStrg(""));
       },
       {{"PROGRAM/FUN1/A", "0.5000000000"},
        {"PROGRAM/FUN1/DISABLEBOUNDS", "1"},
        {"PROGRAM/FUN1/SLOPE", "0;1"},
        {"PROGRAM/FUN1/SLOPEDOCUMENT", "d.xml"},
        {"PROGRAM/FUN1/SLOPETYPE", "2"},
        {"PROGRAM/FUN1/SLOPEKEY", "K"},
        {"PROGRAM/FUN2/SLOPE", "-"}}},
      {"a document without a tree gets ROOT and PROGRAM", nullptr,
       [](CoreProg& p, SaveStep&) { p.name = CoreStrg("n"); }, {{"PROGRAM/NAME", "n"}, {"PROGRAM/GAININ", "6.0206"}}},
      {"a root without children gets PROGRAM", "", [](CoreProg& p, SaveStep&) { p.name = CoreStrg("n"); },
       {{"PROGRAM/NAME", "n"}, {"PROGRAM/FUN24/FUN", ""}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.label);
    LoadRig g;
    SaveStep s;
    CoreHndl<CoreXmlb> doc(new CoreXml_());
    if (r.doc != nullptr && *r.doc != '\0') doc->parse(CoreStrg(r.doc));
    // The two rows without text skip the parse and differ in this call alone: for a null doc the
    // document stays as constructed, for "" its root is set from a null tree. In both the save has
    // to build PROGRAM itself.
    if (r.doc != nullptr && *r.doc == '\0') doc->setrt(nullptr);
    r.setup(g.prog, s);
    s.run(g.prog, doc);
    for (const auto& [path, want] : r.expect) EXPECT_EQ(value(*doc, path), want) << path;
  }
}

namespace {

// The kitchen-sink program of the round trip, one row per section or group
// of keys; zeros are written so that a reader takes them as present. A
// section joins the round trip with a row here and a probe in kProbes for
// each field its reader sets. Times are whole samples at 48 kHz: a time
// written with a fraction of a microsecond is read back truncated.
const struct {
  // Describes the row for the reader; roundtrip joins the texts alone. The rows end up as children
  // of one PROGRAM, so each text must be a run of complete nodes.
  const char* label;
  const char* text;
} kSink[] = {
    {"identification",
     "<NAME>Kitchen</NAME><CATEGORY>Cat</CATEGORY><SUBCATEGORY1>S1</SUBCATEGORY1><SUBCATEGORY2>S2</SUBCATEGORY2>"
     "<DESCRIPTION>All keys</DESCRIPTION><VECTORFILENAME>v.bin</VECTORFILENAME>"},
    {"mix values, a zero among them", "<MIX1>0.0</MIX1><MIX2>0.375</MIX2><MIX3>-2.5</MIX3><MIX7>1E-05</MIX7>"},
    {"gains, GAININ at 0 dB", "<GAININ>0.0</GAININ><GAINOUT>-6.5</GAINOUT><GAINPADIN>-3.5</GAINPADIN>"
                              "<GAINPADOUT>2.25</GAINPADOUT>"},
    {"look-ahead", "<LOOKAHEAD>1500</LOOKAHEAD><LOOKAHEADSOURCE>IN_L</LOOKAHEADSOURCE>"},
    {"switches and rates",
     "<FORCEOT2>1</FORCEOT2><INVISIBLETHREAD>1</INVISIBLETHREAD><FORCEMONO>1</FORCEMONO><HDIM>3</HDIM>"
     "<SOFTWAREBYPASS>1</SOFTWAREBYPASS><FORCERATE>48000</FORCERATE><FORCEQUADRORUNNING>1</FORCEQUADRORUNNING>"
     "<GROUP>5</GROUP><PROGRAMRATE>250</PROGRAMRATE>"},
    {"sibling element 0", "<VORSEKELEMENT>0.0</VORSEKELEMENT><VORSEKELEMENTNAME>Sib</VORSEKELEMENTNAME>"
                          "<VORSEKGROUP>Grp</VORSEKGROUP>"},
    {"elements", "<H1><FORCEOT2>1</FORCEOT2><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR>"
                 "</ELEMENT></H1><H2><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR>"
                 "</ELEMENT></H2>"},
    {"feedback with a source, dry gain at 0 dB without one, smoothing 0",
     "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKBIPOLAR>1</FEEDBACKBIPOLAR><FEEDBACKSOURCE>LFO1</FEEDBACKSOURCE>"
     "<GAINDRYFACTOR>0.0</GAINDRYFACTOR><GAINDRYTYPE>2</GAINDRYTYPE>"
     "<GAINDRYCOMPENSATION>1</GAINDRYCOMPENSATION><SMOOTH>0.0</SMOOTH>"},
    // The LFOs read FUN1, FUN2 and EVF5, so that the load keeps those
    // modules loaded (it unloads the ones nothing reads).
    {"LFOs: zero rates and phase, a phase source, quantization on and off, no rate source",
     "<LFO1><MINRATE>0.0</MINRATE><MAXRATE>2.5</MAXRATE><SOURCE>FUN1</SOURCE><SHAPE>Sine</SHAPE>"
     "<PHASEFACTOR>0.0</PHASEFACTOR><PHASESOURCE>IN_R</PHASESOURCE><RATEQUANTIZE>4</RATEQUANTIZE></LFO1>"
     "<LFO2><MAXRATE>1</MAXRATE><SHAPE>Square</SHAPE></LFO2><LFO3><MINRATE>0.125</MINRATE><MAXRATE>8</MAXRATE><SOURCE>EVF5</SOURCE><SHAPE>Ramp</SHAPE>"
     "<PHASEFACTOR>90</PHASEFACTOR><PHASESOURCE>FUN2</PHASESOURCE><RATEQUANTIZE>0.0</RATEQUANTIZE></LFO3>"},
    {"FUNs: a source and a constant, a slope, no bounds",
     "<FUN1><A>LFO1</A><B>0.25</B><FUN>StoreBipolarDb</FUN><DISABLEBOUNDS>1</DISABLEBOUNDS><SLOPE>0;0.5;1</SLOPE>"
     "</FUN1><FUN2><A>IN_L</A><B>0.0</B><FUN>CoreII</FUN><DISABLEBOUNDS>0.0</DISABLEBOUNDS></FUN2>"},
    {"EVFs: EVF1 with every switch and STEREOBALANCE 0, EVF5 with its side chain clear and ORDER 0",
     "<EVF1><EXP>3</EXP><SUM>2</SUM><OUTPUTBALANCE>0.0</OUTPUTBALANCE><STEREOBALANCE>0.0</STEREOBALANCE>"
     "<BUSBALANCESOURCE>LFO1</BUSBALANCESOURCE><FILTERSOURCE>LFO2</FILTERSOURCE>"
     "<FILTERFREQUENCY>1000</FILTERFREQUENCY><FILTERORDER>2</FILTERORDER><FILTERTYPE>1</FILTERTYPE>"
     "<DATTACKSOURCE>IN_L</DATTACKSOURCE><DRELEASESOURCE>IN_R</DRELEASESOURCE><ENABLEEATERT>1</ENABLEEATERT>"
     "<ENABLEEATERTKS>1</ENABLEEATERTKS><SMOOTH>0.5</SMOOTH><ADJUST>-3</ADJUST><INPUTADJUST>2</INPUTADJUST>"
     "<OVERSHOOT>0.25</OVERSHOOT><ORDER>2</ORDER><SIDECHAIN>1</SIDECHAIN>"
     "<OATTACKSOURCE>LFO1</OATTACKSOURCE><ORELEASESOURCE>LFO2</ORELEASESOURCE><MINATTACK>1000</MINATTACK>"
     "<MAXATTACK>2000</MAXATTACK><ATTACKSOURCE>IN_L</ATTACKSOURCE><MINCHARGEATTACK>500</MINCHARGEATTACK>"
     "<MINCHARGERELEASE>250</MINCHARGERELEASE><ROUTINGDIRECT>1</ROUTINGDIRECT>"
     "<ROUTINGDIRECTREVERSED>1</ROUTINGDIRECTREVERSED><MANUALPROCESSING>1</MANUALPROCESSING>"
     "<SSCOPERATE>1000</SSCOPERATE><SSCOPEDIM>64</SSCOPEDIM><MINRELEASE>10000</MINRELEASE>"
     "<MAXRELEASE>20000</MAXRELEASE><RELEASESOURCE>IN_R</RELEASESOURCE></EVF1>"
     "<EVF5><EXP>3</EXP><STEREOBALANCE>0.25</STEREOBALANCE><ORDER>0.0</ORDER><SOURCE>LFO1</SOURCE><SIDECHAIN>0.0</SIDECHAIN>"
     "<MINATTACK>1000</MINATTACK><MAXATTACK>1000</MAXATTACK><MINRELEASE>5000</MINRELEASE>"
     "<MAXRELEASE>5000</MAXRELEASE></EVF5>"},
    {"ENV1 whole with zeros among its levels, times and curves",
     "<ENV1><CONTROL><ACTIVSOURCE>LFO1</ACTIVSOURCE><DEACTIVSOURCE>LFO2</DEACTIVSOURCE></CONTROL>"
     "<LEVEL><START>0.0</START><ATTACK>1</ATTACK><BREAK>0.5</BREAK><SUSTAIN>0.25</SUSTAIN>"
     "<COMMON><MODFACTOR>0.0</MODFACTOR><MODSOURCE>IN_L</MODSOURCE></COMMON></LEVEL>"
     "<TIME><ATTACK>1000</ATTACK><DECAY>2000</DECAY><SLOPE>0.0</SLOPE><RELEASE>500</RELEASE>"
     "<COMMON><MODFACTOR>0.5</MODFACTOR><MODSOURCE>IN_R</MODSOURCE></COMMON></TIME>"
     "<CURVE><ATTACK>2</ATTACK><DECAY>0.0</DECAY><SLOPE>-1</SLOPE><RELEASE>3</RELEASE></CURVE></ENV1>"},
    {"DNMs: an expander with curve 0 and range 0, a compressor without a curve",
     "<DNM1><RATIOEXPSOURCE>LFO1</RATIOEXPSOURCE><THRESHOLDSOURCE>LFO2</THRESHOLDSOURCE>"
     "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCURVE>0.0</RATIOCURVE><RANGELIMIT>0.0</RANGELIMIT>"
     "<GAINPADFACTOR>3</GAINPADFACTOR></DNM1>"
     "<DNM2><RATIOCOMSOURCE>0.5</RATIOCOMSOURCE><THRESHOLDSOURCE>IN_R</THRESHOLDSOURCE>"
     "<INPUTSOURCE>IN_R</INPUTSOURCE><RATIOCURVE>-1</RATIOCURVE><RANGELIMIT>12</RANGELIMIT>"
     "<GAINPADFACTOR>0.0</GAINPADFACTOR></DNM2>"},
    {"PRMs: SWITCHMODE clear, a COREII parameter, a hidden one",
     "<DISPLAY><PRM1><PRELABEL>Pre</PRELABEL><LABEL>Lab</LABEL><PREUNIT>p</PREUNIT><POSTUNIT>q</POSTUNIT>"
     "<UNIT>dB</UNIT><MINVALUE>0.0</MINVALUE><MAXVALUE>10</MAXVALUE><BARMINVALUE>0.0</BARMINVALUE>"
     "<BARMAXVALUE>5</BARMAXVALUE><A>LFO1</A><B>0.0</B><FUN>StoreBipolarDb</FUN><SLOPE>0;5;10</SLOPE>"
     "<SWITCHMODE>0.0</SWITCHMODE>"
     "</PRM1><COREIIPRM2><LABEL>Two</LABEL><A>IN_L</A><FUN>CoreII</FUN><MINVALUE>-6</MINVALUE>"
     "<MAXVALUE>6</MAXVALUE></COREIIPRM2><PRM3><VISIBLE>0.0</VISIBLE><LABEL>Hid</LABEL><A>0.5</A>"
     "<FUN>StoreBipolarDb</FUN></PRM3></DISPLAY>"},
};

// A program loaded before the round trip's second load, so that a key the
// saved text lost would leave these values behind.
const char* const kDirty =
    "<PROGRAM><NAME>Dirty</NAME><MIX1>0.7</MIX1><MIX2>0.1</MIX2><GAININ>6</GAININ><GAINOUT>6</GAINOUT>"
    "<VORSEKELEMENT>4</VORSEKELEMENT><GAINDRYFACTOR>-6</GAINDRYFACTOR><FEEDBACKFACTOR>20</FEEDBACKFACTOR>"
    "<SMOOTH>7</SMOOTH><H1><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR>"
    "</ELEMENT></H1></PROGRAM>";

// Six significant digits, as many as the saved text keeps (1234567 is written as 1.23457E+06), so
// rounding in the document does not count as a difference. Under the comma locale both sides print
// a comma and the comparison still holds.
std::string num(double x) {
  char b[40];
  std::snprintf(b, sizeof b, "%.6G", x);
  return b;
}

// bound: a variable by what it reads: its source and range, a constant by
// its mapped value.
std::string bound(CoreMvar& v) {
  // A constant is compared by its value, so it does not matter how its text was spelled: "0.5"
  // comes back from a save as "0.5000000000" and still matches. A modulated variable has no fixed
  // value to compare, so its source and range stand in for it.
  if (v.modulated == 0) return num(v.value());
  return std::string(v.source.text()) + "[" + num(v.min) + "," + num(v.max) + "]";
}

// The state compared after the round trip, one probe per field.
const struct {
  const char* label;
  // Returns the state as text, so one comparison in roundtrip serves fields of every type and a
  // failure prints both states in full.
  std::function<std::string(CoreProg&)> get;
} kProbes[] = {
    {"name", [](CoreProg& p) { return std::string(p.name.text()); }},
    {"category",
     [](CoreProg& p) { return std::string(p.category[0].text()) + "|" + p.category[1].text() + "|" + p.category[2].text(); }},
    {"description", [](CoreProg& p) { return std::string(p.description.text()); }},
    {"vector file", [](CoreProg& p) { return std::string(p.vectorfilename.text()); }},
    {"mix Controls",
     [](CoreProg& p) {
       std::string out;
       for (int i = 0; i < 10; ++i) {
         CoreCntl& c = *p.controls[i];
         // The flag is printed beside the value, since a stored zero and a mix value that was
         // never stored could otherwise look alike. The last two of the ten Controls carry GAININ
         // and GAINOUT.
         out += std::to_string(*c.enabled.at(0)) + ":" + num(c.value[0]) + " ";
       }
       return out;
     }},
    {"pad gains", [](CoreProg& p) { return num(p.gainpadin) + " " + num(p.gainpadout); }},
    {"look-ahead", [](CoreProg& p) { return std::to_string(p.lookahead) + " " + p.lookaheadsource.text(); }},
    {"switches",
     [](CoreProg& p) {
       return std::to_string(p.forceot2) + std::to_string(p.invisiblethread) + std::to_string(p.forcehybrid) +
              std::to_string(p.forcemono) + std::to_string(p.softwarebypass) + std::to_string(p.quadrorunning0);
     }},
    {"hdim, rate, group",
     [](CoreProg& p) {
       return std::to_string(p.hdim) + " " + std::to_string(p.samplerate) + " " + std::to_string(p.group);
     }},
    {"program rate", [](CoreProg& p) { return std::to_string(p.programrate); }},
    {"sibling element",
     [](CoreProg& p) {
       return std::to_string(p.vorsekelement) + " " + p.vorsekelementname.text() + " " + p.vorsekgroup.text();
     }},
    {"elements",
     [](CoreProg& p) {
       std::string out = std::to_string(p.hloaded) + " ";
       // Goes one element past the two that kSink loads, so an element that wrongly came alive in
       // the reload would show.
       for (int e = 0; e < 3; ++e) {
         const CoreElem& x = *p.elems.at(static_cast<uint32_t>(e));
         out += std::to_string(x.flag) + std::to_string(x.forceot2) + (x.tree.valid() ? "t " : "- ");
       }
       return out;
     }},
    {"feedback",
     [](CoreProg& p) {
       // Prints the factor and its source text as well as the variable bound to them, so a reload
       // that restored the text but not the binding would be noticed. The dry gain below is probed
       // the same way.
       return num(p.feedbackfactor) + " " + p.feedbacksource.text() + " " + std::to_string(p.feedbackpingpong) +
              std::to_string(p.feedbackbipolar) + " " + bound(*p.feedbackvar);
     }},
    {"dry gain",
     [](CoreProg& p) {
       return num(p.gaindryfactor) + " " + p.gaindrysource.text() + " " + std::to_string(p.gaindrytype) + " " +
              std::to_string(p.gaindrycompensation) + " " + bound(*p.gaindryvar);
     }},
    {"smoothing", [](CoreProg& p) { return std::to_string(p.smooth); }},
    {"LFOs",
     [](CoreProg& p) {
       std::string out = std::to_string(p.lfomax) + " ";
       // Minimum and maximum of the rate are printed apart from bound, which shows them for a
       // modulated variable alone. LFO2 in kSink has no rate source, so its range could be lost
       // without bound noticing.
       for (const auto& l : p.lfos)
         out += num(l->rate->min) + " " + num(l->rate->max) + " " + bound(*l->rate) + " " + l->shapename.text() +
                " " + num(l->phasefactor) + " " + bound(*l->phasevar) + " " +
                std::to_string(l->quanton) + ":" +
                num(l->quantize) + " | ";
       return out;
     }},
    {"FUNs",
     [](CoreProg& p) {
       // funmax, the evaluation list, then the modules.
       std::string out = std::to_string(p.funmax) + " ";
       // One mark for each slot, so a FUN that the reload fails to link, or links without need,
       // shows up at its own position.
       for (uint32_t i = 0; i < CoreProg::kFuns; ++i) out += p.funnodes.linked(i) ? "l" : "-";
       out += " ";
       for (const auto& f : p.funs)
         out += std::string(f->ina->text_().text()) + " " + f->inb->text_().text() + " " + f->fname.text() + " " +
                std::to_string(f->disabled) + std::to_string(f->slopeon) + std::to_string(f->selectable) + " " +
                f->slopetext.text() + " " + f->slopedocs.text() + " " + std::to_string(f->slopetype) + " " +
                f->slopekey.text() + " | ";
       return out;
     }},
    {"EVFs",
     [](CoreProg& p) {
       std::string out = std::to_string(p.evfmax) + " ";
       for (uint32_t i = 0; i < p.evfs.count(); ++i) {
         // Slots may hold no follower, and settings() must not be called through such a handle.
         if (!p.evfs.at(i).valid()) continue;
         const CoreEvfm::Args a = p.evfs.at(i)->settings();
         // An unloaded follower (kind 9) uses none of its other settings:
         // its section is written all the same and read back as kind 9.
         if (a.kind == 9) {
           out += "9 | ";
           continue;
         }
         // Each switch for a source is printed next to the text of that source, so a text that
         // came back without its switch, or a switch without its text, is a difference.
         out += std::to_string(a.kind) + " " + std::to_string(a.summode) + " " + num(a.outbal) + " " +
                num(a.stereobal) + " " + std::to_string(a.bus) + a.bussrc.text() + " " + std::to_string(a.filtsrc) +
                a.filttext.text() + " " + num(a.filtfreq) + " " + std::to_string(a.filtorder) +
                std::to_string(a.filttype) + " " + std::to_string(a.bysource) + a.insrc.text() + " " +
                std::to_string(a.direct) + a.datksrc.text() + "/" + a.drelsrc.text() + " " +
                std::to_string(a.eatert) + std::to_string(a.eaterks) + " " + num(a.smooth) + " " +
                num(a.adjust) + " " + num(a.inadjust) + " " + num(a.condadjust) + " " + num(a.overshoot) + " " +
                std::to_string(a.order) + " " + std::to_string(a.sidechain) + " " + std::to_string(a.outsrc) +
                a.oatksrc.text() + "/" + a.orelsrc.text() + " " + std::to_string(a.minatk) + " " +
                std::to_string(a.maxatk) + " " + a.atksrc.text() + " " + std::to_string(a.minchatk) + " " +
                std::to_string(a.minchrel) + " " + std::to_string(a.direct_route) + std::to_string(a.direct_rev) +
                std::to_string(a.manual) + " " + num(a.scoperate) + " " + std::to_string(a.scopedim) + " " +
                std::to_string(a.minrel) + " " + std::to_string(a.maxrel) + " " + a.relsrc.text() + " | ";
       }
       return out;
     }},
    {"ENVs",
     [](CoreProg& p) {
       std::string out = std::to_string(p.envmax) + " ";
       for (const auto& m : p.envs) {
         const CoreEnv_::Setup e = m->settings();
         out += std::string(e.activ.text()) + "/" + e.deactiv.text() + " ";
         // One index runs through three arrays whose stages have different names: k = 0 is START
         // among the levels but ATTACK among the times and curves.
         for (int k = 0; k < 4; ++k)
           out += num(e.levels[k]) + ":" + std::to_string(e.times[k]) + ":" + std::to_string(e.curves[k]) + " ";
         out += num(e.lfactor) + " " + e.lsource.text() + " " + num(e.tfactor) + " " + e.tsource.text() + " | ";
       }
       return out;
     }},
    {"DNMs",
     [](CoreProg& p) {
       std::string out = std::to_string(p.dnmmax) + " ";
       // Curve and exponent are separate fields, so the RATIOCURVE of 0.0 in DNM1, a curve with
       // exponent 0, can be told from the -1 in DNM2, which means no curve.
       for (const auto& d : p.dnms)
         out += std::string(d->text_(0).text()) + " " + d->text_(1).text() + " " + d->text_(2).text() + " " +
                std::to_string(d->compress) + std::to_string(d->curve) + " " + std::to_string(d->exponent) + " " +
                num(d->rangelimit) + " " + num(d->offset) + " | ";
       return out;
     }},
    {"PRMs",
     [](CoreProg& p) {
       std::string out;
       for (const auto& m : p.prms) {
         // `isset` is left out: every parameter is written, so one reset
         // for want of a section comes back set up, hidden and unlabelled.
         CorePrm_& r = *m;
         out += std::to_string(r.coreii) + std::to_string(r.labelled) +
                std::to_string(r.visible) + std::to_string(r.switchmode) + " " + r.prelabel.text() + " " +
                r.label.text() + " " + r.getpu().text() + "/" + r.getpo().text() + "/" + r.getun().text() + " " +
                num(r.minvalue) + " " + num(r.maxvalue) + " " + num(r.barminvalue) + " " + num(r.barmaxvalue) +
                " " + r.avar->text_().text() + " " + r.bvar->text_().text() + " " + r.funname.text() + " " +
                r.slope.text() + " | ";
       }
       return out;
     }},
};

std::vector<double> impulseProgWrite(int n, int at) {
  std::vector<double> x(static_cast<size_t>(n), 0.0);
  // Zeros up to at, then 0.9, then a tail starting at 0.2 * 0.95 = 0.19. at must not be negative,
  // as it is used as an index; with at not below n the result is all zeros.
  for (int j = at; j < n; ++j) x[static_cast<size_t>(j)] = j == at ? 0.9 : 0.2 * std::pow(0.95, j - at);
  return x;
}

// Instance: a program over a folder holding the vector file, loaded and
// saved the way the engine instance does.
struct Instance : LoadRig {
  // load and save are kept between runs, so the second load of an instance meets whatever the
  // first one left in them and in the program.
  LoadStep load;
  SaveStep save;
  Instance() {
    prog.vecdir = CoreStrg("");
    // The name has to match the FILENAME entries in kSink and kDirty, as this is the vector file
    // their elements refer to.
    file("a.wav", testsig::wavpcm(impulseProgWrite(200, 10), {}, 44100, 32));
    load.applyrate = true;
    load.versioncheck = false;
  }
  // The instance's program document: the text of the last accepted load.
  CoreHndl<CoreXmlb> doc;
  bool run(const std::string& text) {
    const bool ok = load.run(prog, rig.fsys, 64, text);
    // Save state and document change together and only after an accepted load. A refused one
    // leaves both alone, so saved() goes on writing into the text that was last accepted.
    if (ok) {
      save.take(prog);
      doc = parsed(text);
    }
    return ok;
  }
  // saved: the text of the document after a save.
  std::string saved() {
    // Saves into doc itself and not into a copy, so a second call saves over the result of the
    // first; roundtrip relies on this. At least one run must have succeeded before, because doc is
    // an empty handle until then.
    save.run(prog, doc);
    return doc->totxt(true, true).text();
  }
};

// Loads kSink into one instance, saves it, loads that text into a second instance and compares the
// two by probes and by text. It is a void function because the ASSERT macros return from it on
// failure; nothing may follow the call in the tests that needs it to have succeeded.
void roundtrip() {
  std::string text = "<PROGRAM>";
  for (const auto& s : kSink) text += s.text;
  text += "</PROGRAM>";
  // Both instances load the same program before, so that state no reader
  // sets yet (the parameters' reset) is alike.
  Instance first;
  ASSERT_TRUE(first.run(kDirty));
  ASSERT_TRUE(first.run(text));
  // Element 1's kernels installed again: its lengths are written too.
  ASSERT_TRUE(first.prog.elset(0, 0, 441));
  const std::string saved = first.saved();
  // Shows that installing the kernels again did mark the dimensions as new. Without OT1 in the
  // text the comparisons below would pass without having covered the lengths of element 1.
  EXPECT_NE(saved.find("<OT1>"), std::string::npos);
  Instance second;
  ASSERT_TRUE(second.run(kDirty));
  ASSERT_TRUE(second.run(saved));
  // Runs before either instance saves again, so the probes see the state the load produced.
  for (const auto& p : kProbes) EXPECT_EQ(p.get(second.prog), p.get(first.prog)) << p.label;
  // The reloaded program saves to the text of a second save of the first
  // (DISPLAY, created at the end by the first save, then keeps its place).
  EXPECT_EQ(second.saved(), first.saved());
}

}  // namespace

TEST(CoreProgWrite, RoundTripThroughTheSavedText) { roundtrip(); }

TEST(CoreProgWrite, RoundTripUnderADecimalCommaLocale) {
  // Must outlive the call below, so that loading, saving and printing all run with the decimal
  // comma. Its destructor restores the old locale on the skip path too.
  Locale loc;
  if (!loc.on) GTEST_SKIP() << "locale de_DE.UTF-8 missing";
  roundtrip();
}
