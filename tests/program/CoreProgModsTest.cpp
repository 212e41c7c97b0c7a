// The modulation sections of a program load: LFO, RAWFUN and FUN with the
// evaluation list, the EVF fallback, DNM and ENV; the settings each section
// reader hands to its module; the folder of the slope documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/documents/CoreXml_.h"
#include "tests/program/LoadRig.h"
#include "tests/program/LoadStep.h"
#include "tests/runtime/LogCapture.h"

namespace {

// A gain-pad section: enough for a load to succeed without vector files.
const std::string kPad = "<A1><CONTROL><GAINPADFACTOR>-6</GAINPADFACTOR></CONTROL></A1>";

// This loader sets up no vector files. Each body gets the gain pad section appended, because a
// load with neither an H section nor A1 fails.
struct ModLoader : LoadRig {
  LoadStep step;
  // The folder is given only by tests that read real files from disk; the others leave it empty.
  explicit ModLoader(const std::string& dir = "") : LoadRig(CoreHndl<CoreShrp>(), dir) {
    prog.vecdir = CoreStrg("");
  }
  bool load(const std::string& body) {
    return step.run(prog, rig.fsys, 64, "<PROGRAM>" + body + kPad + "</PROGRAM>");
  }
};

// The FUN evaluation list, walked from its head: module indexes in order.
std::vector<int32_t> funlist(CoreProg& p) {
  // The head is only an anchor, so the walk starts behind it. The order of the result is the order
  // of evaluation, which is why the tests compare whole lists and not just the members.
  std::vector<int32_t> out;
  for (const CoreInod* n = p.funnodes.head.next; n != nullptr; n = n->next) out.push_back(n->value);
  return out;
}
// The last index is included: upto(11) holds twelve entries, and upto(-1) is empty.
std::vector<int32_t> upto(int32_t last) {
  std::vector<int32_t> v;
  for (int32_t i = 0; i <= last; ++i) v.push_back(i);
  return v;
}

// Turning the text into a std::string makes EXPECT_EQ compare characters and not pointers.
std::string str(const CoreStrg& s) { return s.text(); }

// A section parsed on its own, for the readers.
struct Section {
  // The document is a member and not a local of the constructor, so it lives as long as the node
  // pointer taken from it.
  CoreXml_ doc;
  const CoreXmln* node = nullptr;
  Section(const char* name, const std::string& keys) {
    const CoreXmln* root = doc.parse(CoreStrg(("<" + std::string(name) + ">" + keys + "</" + name + ">").c_str()));
    // The parsed root stands above the section, so the section is looked up by name below it. The
    // node stays null when parsing fails or the name is not found.
    node = root != nullptr ? root->findc(CoreStrg(name)) : nullptr;
  }
};

}  // namespace

// Each case prepares a program, loads a body and examines the modules and highest indexes. Indexes
// are section number minus one, within a cap: EVF9 counts as 8 when EVFSEXTENSION is 4, but is
// held at 5 when the extension is absent.
TEST(CoreProgMods, LoaderSections) {
  struct Case {
    const char* label;
    uint8_t freeze;  // freezeresources: highest indexes start at -1
    std::string body;
    // Runs on the program before the load, either to leave old settings behind or to set a switch
    // that the document does not carry.
    std::function<void(CoreProg&)> before;
    std::function<void(CoreProg&)> check;
  };
  auto none = [](CoreProg&) {};
  // A previous program's settings in LFO1, FUN5, DNM2 and ENV2.
  auto dirty = [](CoreProg& p) {
    p.lfos[0]->load(3.0, 4.0, 1.0, CoreStrg("LFO2"), CoreStrg("Saw"), 90.0, CoreStrg("LFO3"));
    p.funs[4]->load(CoreStrg("LFO1"), CoreStrg("LFO2"), CoreStrg(""), true, CoreStrg("0;1"), CoreStrg(""), 2,
                    CoreStrg("K"), CoreHndl<CoreFsys>(), CoreStrg(""));
    p.dnms[1]->setsr(CoreStrg("LFO1"), CoreStrg("IN_L"), false, CoreStrg(""), true, 3, 6.0, 2.0);
    CoreEnv_::Setup s;
    s.activ = CoreStrg("IN_L");
    p.envs[1]->setsr(s);
    // Two of the picture buffers, at positions 0 and 11, get data at different slots, so the load
    // has to clear more than the first buffer or the first slot.
    const double picture[2] = {0.5, 0.25};
    p.xybufs.at(0)->write(0, picture, 2);
    p.xybufs.at(11)->write(3, picture, 2);
  };
  const Case cases[] = {
      {"no sections: start values everywhere", 1, "", dirty,
       [](CoreProg& p) {
         // All LFOs are covered, not only the dirty one, because none of them has a section in
         // this case.
         for (const CoreHndl<CoreLfo_>& l : p.lfos) {
           EXPECT_EQ(l->minrate, 0.0);
           EXPECT_EQ(l->maxrate, 0.0);
           EXPECT_EQ(l->quantize, 0.0);
           EXPECT_EQ(l->phasefactor, 0.0);
           EXPECT_EQ(str(l->ratesrc), "");
           EXPECT_EQ(str(l->phasesrc), "");
         }
         EXPECT_EQ(str(p.funs[4]->slopetext), "");
         EXPECT_EQ(p.funs[4]->slopetype, 0);
         EXPECT_EQ(p.funs[4]->disabled, 0);
         EXPECT_EQ(p.dnms[1]->active, 0);
         // The start values are not all zero: no curve is -1 and compression is on, so clearing a
         // module to zeros would not do.
         EXPECT_EQ(p.dnms[1]->exponent, -1);
         EXPECT_EQ(p.dnms[1]->compress, 1);
         EXPECT_EQ(p.dnms[1]->rangelimit, 0.0);
         EXPECT_FALSE(p.envs[1]->hasactiv());
         for (uint32_t i : {0u, 11u}) {
           EXPECT_FALSE(CoreProg::xybf(p.xybufs.at(i))->active());
           // The buffer must also drop its slots, not just stop being active.
           EXPECT_EQ(CoreProg::xybf(p.xybufs.at(i))->slots(), 0);
         }
         EXPECT_EQ(p.lfomax, -1);
         EXPECT_EQ(p.funmax, -1);
         EXPECT_EQ(p.dnmmax, -1);
         EXPECT_EQ(p.envmax, -1);
         EXPECT_EQ(p.evfmax, -1);
         // With no FUN in use the highest index is -1, and the evaluation list is empty as well.
         EXPECT_TRUE(funlist(p).empty());
       }},
      {"LFO1 rates only, LFO3 every key", 1,
       "<LFO1><MINRATE>0.5</MINRATE><MAXRATE>4</MAXRATE></LFO1>"
       "<LFO3><SOURCE>FUN1</SOURCE><SHAPE>Saw</SHAPE><PHASEFACTOR>90</PHASEFACTOR>"
       "<PHASESOURCE>LFO2</PHASESOURCE><RATEQUANTIZE>2</RATEQUANTIZE></LFO3>",
       dirty,
       [](CoreProg& p) {
         const CoreLfo_& l = *p.lfos[0];
         EXPECT_EQ(l.minrate, 0.5);
         EXPECT_EQ(l.maxrate, 4.0);
         // LFO1 has a section but only its two rates. The keys it leaves out go back to start
         // values and do not keep the earlier program's settings.
         EXPECT_EQ(l.phasefactor, 0.0);
         EXPECT_EQ(l.quantize, 0.0);
         EXPECT_EQ(str(l.phasesrc), "");
         const CoreLfo_& m = *p.lfos[2];
         EXPECT_EQ(str(m.ratesrc), "FUN1");
         EXPECT_EQ(m.phasefactor, 90.0);
         EXPECT_EQ(str(m.phasesrc), "LFO2");
         EXPECT_EQ(m.quantize, 2.0);
         // The highest index follows LFO3, even though LFO2 has no section. A gap does not end
         // these sections.
         EXPECT_EQ(p.lfomax, 2);
       }},
      {"RAWFUN2", 1,
       "<RAWFUN2><A>LFO1</A><C>RAW1</C><D>RAW2</D><DISABLEBOUNDS>1</DISABLEBOUNDS></RAWFUN2>", none,
       [](CoreProg& p) {
         // C and D go to the two entries of cd in that order.
         EXPECT_EQ(str(p.rawfuns[1]->cd[0]), "RAW1");
         EXPECT_EQ(str(p.rawfuns[1]->cd[1]), "RAW2");
         EXPECT_EQ(p.rawfunmax, 1);
       }},
      {"FUN5 with empty A, fixed table", 0, "<FUN5><B>LFO1</B></FUN5>", none,
       [](CoreProg& p) {
         // FUN5 has a B but no A and does not count as used. Here the full table is listed anyway,
         // because the indexes are fixed; the next case shows the same section raising nothing.
         EXPECT_EQ(p.funmax, 11);
         EXPECT_EQ(funlist(p), upto(11));
       }},
      {"FUN5 with empty A raises nothing", 1, "<FUN5><B>LFO1</B></FUN5>", none,
       [](CoreProg& p) {
         EXPECT_EQ(p.funmax, -1);
         EXPECT_TRUE(funlist(p).empty());
       }},
      {"FUN16 capped by FUNSEXTENSION 0", 0, "<FUN16><A>LFO1</A></FUN16>", none,
       [](CoreProg& p) {
         // The section is read into its module although FUN16 lies above the cap. Only the highest
         // index and the list stop at 11.
         EXPECT_EQ(str(p.funs[15]->ina->text_()), "LFO1");
         EXPECT_EQ(p.funmax, 11);
         EXPECT_EQ(funlist(p), upto(11));
       }},
      {"FUN16 listed with FUNSEXTENSION 4", 1, "<FUNSEXTENSION>4</FUNSEXTENSION><FUN16><A>LFO1</A></FUN16>", none,
       [](CoreProg& p) {
         // The extension adds to the twelve basic modules: 12 + 4 = 16, so index 15 is allowed.
         EXPECT_EQ(p.funmax, 15);
         // The list holds the lower indexes as well, though FUN16 is the only one with a section.
         EXPECT_EQ(funlist(p), upto(15));
       }},
      {"FUN4 slope, FUN5 back to start values", 1,
       "<FUN4><A>LFO1</A><SLOPE>0;0.5;1</SLOPE><SLOPETYPE>2.7</SLOPETYPE><SLOPEKEY>CURVE</SLOPEKEY>"
       "<DISABLEBOUNDS>1</DISABLEBOUNDS></FUN4>",
       dirty,
       [](CoreProg& p) {
         EXPECT_EQ(str(p.funs[3]->slopetext), "0;0.5;1");
         // Fractions are cut, so 2.7 gives type 2.
         EXPECT_EQ(p.funs[3]->slopetype, 2);
         EXPECT_EQ(str(p.funs[3]->slopekey), "CURVE");
         EXPECT_EQ(p.funs[3]->disabled, 1);
         // FUN5 held a slope, a key and a type before the load and has no section now, so it must
         // be emptied. The list then ends at FUN4, index 3.
         EXPECT_EQ(str(p.funs[4]->slopetext), "");
         EXPECT_EQ(str(p.funs[4]->slopekey), "");
         EXPECT_EQ(p.funs[4]->slopetype, 0);
         EXPECT_EQ(funlist(p), upto(3));
       }},
      {"EVF6 from EVF1, EVF2 never", 1, "<EVF1><EXP>3</EXP></EVF1>", none,
       [](CoreProg& p) {
         EXPECT_TRUE(p.evfs.at(0)->enabled());
         EXPECT_EQ(p.evfs.at(0)->kind(), 3);
         EXPECT_FALSE(p.evfs.at(0)->sidechain());
         // Only EVF6 falls back on EVF1. EVF2 has no section and stays off.
         EXPECT_FALSE(p.evfs.at(1)->enabled());
         EXPECT_FALSE(p.evfs.at(1)->sidechain());
         // A copy of EVF1: detector type 9 (not in use), side chain on.
         EXPECT_FALSE(p.evfs.at(5)->enabled());
         EXPECT_TRUE(p.evfs.at(5)->sidechain());
         // The copy in EVF6 does not count as used, so the highest index stays at EVF1.
         EXPECT_EQ(p.evfmax, 0);
       }},
      {"DISABLESIDECHAIN switches EVF6 off", 1, "<EVF1><EXP>3</EXP></EVF1>",
       [](CoreProg& p) { p.disablesidechain = 1; },
       [](CoreProg& p) {
         // The switch acts on the copy's side chain alone; EVF1 still counts as used.
         EXPECT_FALSE(p.evfs.at(5)->sidechain());
         EXPECT_EQ(p.evfmax, 0);
       }},
      {"EVF3 in use", 1, "<EVF3><EXP>3</EXP></EVF3>", none, [](CoreProg& p) { EXPECT_EQ(p.evfmax, 2); }},
      {"DISABLEEVF forces evfmax 0", 1, "<EVF3><EXP>3</EXP></EVF3>", [](CoreProg& p) { p.disableevf = 1; },
       [](CoreProg& p) { EXPECT_EQ(p.evfmax, 0); }},
      {"EVFSEXTENSION 0 caps EVF9", 1, "<EVF9><EXP>3</EXP></EVF9>", none,
       [](CoreProg& p) { EXPECT_EQ(p.evfmax, 5); }},
      {"EVFSEXTENSION 4 lets EVF9 count", 1, "<EVFSEXTENSION>4</EVFSEXTENSION><EVF9><EXP>3</EXP></EVF9>", none,
       [](CoreProg& p) { EXPECT_EQ(p.evfmax, 8); }},
      {"DNM1 and ENV1 present", 1,
       "<DNM1><INPUTSOURCE>IN_L</INPUTSOURCE></DNM1>"
       "<ENV1><CONTROL><ACTIVSOURCE>IN_L</ACTIVSOURCE></CONTROL></ENV1>",
       none,
       [](CoreProg& p) {
         EXPECT_EQ(str(p.dnms[0]->text_(1)), "IN_L");
         EXPECT_EQ(p.dnmmax, 0);
         EXPECT_TRUE(p.envs[0]->hasactiv());
         EXPECT_EQ(p.envmax, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModLoader g;
    // Set before the load, because it decides where the highest indexes start.
    g.prog.freezeresources = c.freeze;
    // No source-use pass: it would empty the modules nothing reads.
    g.prog.heuristicoptimizationtype = 0;
    c.before(g.prog);
    ASSERT_TRUE(g.load(c.body));
    c.check(g.prog);
  }
}

// These cases call evfcfg on a section directly, with no load and no module. What they examine is
// how keys turn into settings.
TEST(CoreProgMods, EvfSectionSettings) {
  struct Case {
    const char* label;
    std::string keys;
    // copy stands for the EVF6 fallback, scdef is the side chain value used when the key is
    // absent, and conditional is written to the program before the read.
    uint8_t copy, scdef, conditional;
    std::function<void(const CoreEvfm::Args&)> check;
  };
  // Two rules recur below. Whole numbers keep their low 16 bits, so EXP 65539 = 65536 + 3 gives 3.
  // A value written 0 counts as absent and takes the default, while 0.0 is a real zero.
  const Case cases[] = {
      {"EXP 3 alone", "<EXP>3</EXP>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.kind, 3);
         EXPECT_EQ(a.stereobal, 0.5);
         EXPECT_EQ(a.order, 1);
         EXPECT_EQ(str(a.atksrc), "");
         EXPECT_EQ(str(a.relsrc), "");
         // An absent source reads as "OFF" for these seven, whereas the attack and release sources
         // above read as empty.
         for (const CoreStrg* s : {&a.bussrc, &a.datksrc, &a.drelsrc, &a.oatksrc, &a.orelsrc, &a.filttext, &a.insrc})
           EXPECT_EQ(str(*s), "OFF");
         EXPECT_FALSE(a.bus || a.direct || a.outsrc || a.filtsrc || a.bysource || a.sidechain);
         EXPECT_EQ(a.minatk + a.maxatk + a.minrel + a.maxrel, 0);
         EXPECT_EQ(a.minchatk + a.minchrel, 0);
         EXPECT_EQ(a.filtorder, 0);
         EXPECT_EQ(a.fs, 44100.0);
       }},
      {"copy flag: type 9 whatever EXP says", "<EXP>3</EXP>", 1, 1, 0,
       [](const CoreEvfm::Args& a) {
         // The copy flag overrides the document, so the EXP of 3 is ignored and the type becomes
         // 9.
         EXPECT_EQ(a.kind, 9);
         EXPECT_TRUE(a.sidechain);
       }},
      {"no EXP: type 0", "<SUM>2</SUM>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.kind, 0);
         EXPECT_EQ(a.summode, 2);
       }},
      {"EXP 16 bits", "<EXP>65539</EXP>", 0, 0, 0, [](const CoreEvfm::Args& a) { EXPECT_EQ(a.kind, 3); }},
      {"microseconds", "<MINATTACK>1000</MINATTACK><MAXATTACK>0.9</MAXATTACK><MINRELEASE>-5</MINRELEASE>"
       "<MINCHARGEATTACK>2000</MINCHARGEATTACK>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         // Times are in microseconds and become whole samples: 1000 at 44100 Hz is 44.1, cut to
         // 44, and 2000 is 88.2, cut to 88.
         EXPECT_EQ(a.minatk, 44);
         EXPECT_EQ(a.maxatk, 0);
         // A negative time is passed on as written. Converted like the others, -5 would have been
         // cut to 0.
         EXPECT_EQ(a.minrel, -5);
         EXPECT_EQ(a.minchatk, 88);
       }},
      {"STEREOBALANCE 0 is absent, ORDER 0 is absent", "<STEREOBALANCE>0</STEREOBALANCE><ORDER>0</ORDER>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.stereobal, 0.5);
         EXPECT_EQ(a.order, 1);
       }},
      {"STEREOBALANCE 0.0 is a zero", "<STEREOBALANCE>0.0</STEREOBALANCE><ORDER>3</ORDER>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.stereobal, 0.0);
         EXPECT_EQ(a.order, 3);
       }},
      {"FILTER keys without FILTERSOURCE", "<FILTERTYPE>2</FILTERTYPE><FILTERFREQUENCY>500</FILTERFREQUENCY>"
       "<FILTERORDER>4</FILTERORDER>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         // The other filter keys are read only beside FILTERSOURCE, so all of them stay zero here.
         EXPECT_EQ(a.filttype, 0);
         EXPECT_EQ(a.filtfreq, 0.0);
         EXPECT_EQ(a.filtorder, 0);
         EXPECT_FALSE(a.filtsrc);
       }},
      {"FILTERSOURCE without FILTERORDER", "<FILTERSOURCE>LFO1</FILTERSOURCE><FILTERTYPE>2</FILTERTYPE>"
       "<FILTERFREQUENCY>500</FILTERFREQUENCY>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.filttype, 2);
         EXPECT_EQ(a.filtfreq, 500.0);
         // The order has two defaults: 1 once a filter source is given, 0 without one.
         EXPECT_EQ(a.filtorder, 1);
         EXPECT_TRUE(a.filtsrc);
         EXPECT_EQ(str(a.filttext), "LFO1");
       }},
      {"reversed routing needs ROUTINGDIRECT", "<ROUTINGDIRECTREVERSED>1</ROUTINGDIRECTREVERSED>", 0, 0, 0,
       [](const CoreEvfm::Args& a) { EXPECT_FALSE(a.direct_route || a.direct_rev); }},
      {"routing pair", "<ROUTINGDIRECT>1</ROUTINGDIRECT><ROUTINGDIRECTREVERSED>1</ROUTINGDIRECTREVERSED>", 0, 0, 0,
       [](const CoreEvfm::Args& a) { EXPECT_TRUE(a.direct_route && a.direct_rev); }},
      {"one D source suffices, one O source does not", "<DATTACKSOURCE>LFO1</DATTACKSOURCE>"
       "<OATTACKSOURCE>LFO1</OATTACKSOURCE>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         // For the D pair one source is enough to switch it on, while the O pair needs both.
         EXPECT_TRUE(a.direct);
         EXPECT_FALSE(a.outsrc);
       }},
      {"CONDITIONALINPUTADJUST replaces when set", "<CONDITIONALINPUTADJUST>-6</CONDITIONALINPUTADJUST>"
       "<INPUTADJUST>3</INPUTADJUST>", 0, 0, 1,
       [](const CoreEvfm::Args& a) {
         // With the condition set, the conditional value replaces the plain one, so -6 wins over
         // 3. A conditional value of 0 leaves the 3 in place.
         EXPECT_EQ(a.inadjust, -6.0);
         EXPECT_EQ(a.condadjust, -6.0);
       }},
      {"CONDITIONALINPUTADJUST ignored when clear", "<CONDITIONALINPUTADJUST>-6</CONDITIONALINPUTADJUST>"
       "<INPUTADJUST>3</INPUTADJUST>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         EXPECT_EQ(a.inadjust, 3.0);
         // The conditional value is reported even when it is not applied.
         EXPECT_EQ(a.condadjust, -6.0);
       }},
      {"CONDITIONALINPUTADJUST 0 never replaces", "<CONDITIONALINPUTADJUST>0</CONDITIONALINPUTADJUST>"
       "<INPUTADJUST>3</INPUTADJUST>", 0, 0, 1,
       [](const CoreEvfm::Args& a) { EXPECT_EQ(a.inadjust, 3.0); }},
      {"SIDECHAIN absent takes the default", "<EXP>3</EXP>", 0, 1, 0,
       [](const CoreEvfm::Args& a) { EXPECT_TRUE(a.sidechain); }},
      {"SIDECHAIN 0 takes the default", "<SIDECHAIN>0</SIDECHAIN>", 0, 1, 0,
       [](const CoreEvfm::Args& a) { EXPECT_TRUE(a.sidechain); }},
      {"SIDECHAIN 0.0 is off", "<SIDECHAIN>0.0</SIDECHAIN>", 0, 1, 0,
       [](const CoreEvfm::Args& a) { EXPECT_FALSE(a.sidechain); }},
      {"lower-case off is a source", "<SOURCE>off</SOURCE><BUSBALANCESOURCE>off</BUSBALANCESOURCE>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         // The off word is matched in capitals only, so "off" is taken as the name of a source and
         // switches the setting on.
         EXPECT_TRUE(a.bysource);
         EXPECT_TRUE(a.bus);
       }},
      {"program check values and scope keys", "<SSCOPERATE>500</SSCOPERATE><SSCOPEDIM>64</SSCOPEDIM>"
       "<MANUALPROCESSING>1</MANUALPROCESSING>", 0, 0, 0,
       [](const CoreEvfm::Args& a) {
         // These three do not come from the section. They are the program's chkvalue0, chkvalue1
         // and aheadtype, set by hand below.
         EXPECT_EQ(a.inalign, 7);
         EXPECT_EQ(a.outalign, 8);
         EXPECT_EQ(a.postmode, 2);
         EXPECT_EQ(a.scoperate, 500.0);
         EXPECT_EQ(a.scopedim, 64);
         EXPECT_TRUE(a.manual);
       }},
  };
  ProgRig rig;
  CoreProg p(rig.args());
  // No load runs here, so the rate has to be set by hand. The expected sample counts above depend
  // on it.
  p.samplerate = 44100;
  p.chkvalue0 = 7;
  p.chkvalue1 = 8;
  p.aheadtype = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Section s("EVF1", c.keys);
    ASSERT_NE(s.node, nullptr);
    // Written for each case, since the one program is shared and a value left from the case before
    // would change the result.
    p.conditionalinputadjust = c.conditional;
    c.check(p.evfcfg(*s.node, c.copy, c.scdef));
  }
}

TEST(CoreProgMods, EvfReaderConfiguresTheModuleAndReportsUse) {
  ProgRig rig;
  CoreProg p(rig.args());
  const Section s("EVF1", "<EXP>3</EXP><MINATTACK>1000</MINATTACK>");
  CoreHndl<CoreEvfm> m = p.evfs.at(0);
  // The result is 1 when the module counts as used. The last two arguments are the copy flag and
  // the side chain default, and the default applies because the section has no SIDECHAIN key.
  EXPECT_EQ(p.rdevf(*s.node, m, 0, 1), 1);
  EXPECT_EQ(m->kind(), 3);
  EXPECT_TRUE(m->enabled());
  EXPECT_TRUE(m->sidechain());
  // Reading again into the same module must replace the earlier settings in full, including the
  // side chain left on by the first read. A copy reports 0, as type 9 is not in use.
  EXPECT_EQ(p.rdevf(*s.node, m, 1, 0), 0);
  EXPECT_EQ(m->kind(), 9);
  EXPECT_FALSE(m->enabled());
  EXPECT_FALSE(m->sidechain());
  const Section none("EVF1", "<SUM>1</SUM>");
  // Without EXP the type is 0, and that still counts as used; only the copy above does not.
  EXPECT_EQ(p.rdevf(*none.node, m, 0, 0), 1);
}

TEST(CoreProgMods, DnmSectionSettings) {
  struct Case {
    const char* label;
    std::string keys;
    // The expected result of rddnm. It depends on INPUTSOURCE: a text of blanks counts as no
    // source, though the other keys are still read.
    uint8_t used;
    std::function<void(const CoreProg::DnmArgs&)> check;
  };
  const Case cases[] = {
      {"INPUTSOURCE alone", "<INPUTSOURCE>IN_L</INPUTSOURCE>", 1,
       [](const CoreProg::DnmArgs& d) {
         EXPECT_EQ(str(d.threshold), "");
         EXPECT_EQ(str(d.input), "IN_L");
         EXPECT_EQ(str(d.ratio), "");
         EXPECT_TRUE(d.compress);
         EXPECT_FALSE(d.curve);
         // -1 marks an absent curve. A written 0 gives the same result.
         EXPECT_EQ(d.exponent, -1);
         EXPECT_EQ(d.range, 0.0);
         EXPECT_EQ(d.pad, 0.0);
       }},
      {"both ratio keys: compression wins", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCOMSOURCE>LFO1</RATIOCOMSOURCE>"
       "<RATIOEXPSOURCE>LFO2</RATIOEXPSOURCE><RANGELIMIT>12</RANGELIMIT><GAINPADFACTOR>-3</GAINPADFACTOR>", 1,
       [](const CoreProg::DnmArgs& d) {
         // When both ratio keys are present the expansion source is dropped. Expansion is used
         // only if its key stands alone.
         EXPECT_EQ(str(d.ratio), "LFO1");
         EXPECT_TRUE(d.compress);
         EXPECT_EQ(d.range, 12.0);
         EXPECT_EQ(d.pad, -3.0);
       }},
      {"expansion ratio", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOEXPSOURCE>LFO2</RATIOEXPSOURCE>", 1,
       [](const CoreProg::DnmArgs& d) {
         EXPECT_EQ(str(d.ratio), "LFO2");
         EXPECT_FALSE(d.compress);
       }},
      {"blank INPUTSOURCE: not in use", "<INPUTSOURCE>   </INPUTSOURCE><THRESHOLDSOURCE>LFO1</THRESHOLDSOURCE>", 0,
       [](const CoreProg::DnmArgs& d) { EXPECT_EQ(str(d.threshold), "LFO1"); }},
      {"RATIOCURVE 0 is absent", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCURVE>0</RATIOCURVE>", 1,
       [](const CoreProg::DnmArgs& d) {
         EXPECT_EQ(d.exponent, -1);
         EXPECT_FALSE(d.curve);
       }},
      {"RATIOCURVE 3.9", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCURVE>3.9</RATIOCURVE>", 1,
       [](const CoreProg::DnmArgs& d) {
         EXPECT_EQ(d.exponent, 3);
         EXPECT_TRUE(d.curve);
       }},
      {"RATIOCURVE 70000 keeps 16 bits", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCURVE>70000</RATIOCURVE>", 1,
       [](const CoreProg::DnmArgs& d) {
         // Only the low 16 bits are kept: 70000 - 65536 = 4464.
         EXPECT_EQ(d.exponent, 4464);
         EXPECT_TRUE(d.curve);
       }},
      {"negative RATIOCURVE: no curve", "<INPUTSOURCE>IN_L</INPUTSOURCE><RATIOCURVE>-2</RATIOCURVE>", 1,
       [](const CoreProg::DnmArgs& d) {
         // The negative number is kept as the exponent, but the curve is on only for positive
         // ones.
         EXPECT_EQ(d.exponent, -2);
         EXPECT_FALSE(d.curve);
       }},
  };
  ProgRig rig;
  CoreProg p(rig.args());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Section s("DNM1", c.keys);
    // dnmcfg returns the settings and leaves the module alone, so they can be examined first.
    // rddnm then reads the same section into the module and reports its use.
    c.check(p.dnmcfg(*s.node));
    EXPECT_EQ(p.rddnm(*s.node, p.dnms[0]), c.used);
  }
}

TEST(CoreProgMods, EnvSectionSettings) {
  struct Case {
    const char* label;
    std::string keys;
    uint8_t used;
    std::function<void(const CoreEnv_::Setup&)> check;
  };
  const std::string ctl = "<CONTROL><ACTIVSOURCE>IN_L</ACTIVSOURCE><DEACTIVSOURCE>IN_R</DEACTIVSOURCE></CONTROL>";
  // The slope value is above 16 bits on purpose and is expected back as 70000 - 65536 = 4464.
  const std::string curve = "<CURVE><ATTACK>2</ATTACK><DECAY>-1</DECAY><SLOPE>70000</SLOPE><RELEASE>3</RELEASE></CURVE>";
  const Case cases[] = {
      {"every sub-section",
       ctl +
           "<LEVEL><START>0.1</START><ATTACK>1</ATTACK><BREAK>0.7</BREAK><SUSTAIN>0.5</SUSTAIN>"
           "<COMMON><MODFACTOR>0.5</MODFACTOR><MODSOURCE>LFO1</MODSOURCE></COMMON></LEVEL>"
           "<TIME><ATTACK>2000</ATTACK><DECAY>0.5</DECAY><SLOPE>-7</SLOPE><RELEASE>1000000</RELEASE>"
           "<COMMON><MODFACTOR>0.25</MODFACTOR><MODSOURCE>LFO2</MODSOURCE></COMMON></TIME>" +
           curve,
       1,
       [](const CoreEnv_::Setup& s) {
         EXPECT_EQ(str(s.activ), "IN_L");
         EXPECT_EQ(str(s.deactiv), "IN_R");
         EXPECT_EQ(s.levels[0], 0.1);
         EXPECT_EQ(s.levels[3], 0.5);
         // Microseconds at 48000 Hz: 2000 gives 96 samples and 1000000 gives 48000. Half a
         // microsecond is cut to 0, and the negative value passes unchanged.
         EXPECT_EQ(s.times[0], 96);
         EXPECT_EQ(s.times[1], 0);
         EXPECT_EQ(s.times[2], -7);
         EXPECT_EQ(s.times[3], 48000);
         EXPECT_EQ(s.curves[0], 2);
         EXPECT_EQ(s.curves[1], -1);
         EXPECT_EQ(s.curves[2], 4464);
         // LEVEL and TIME each have a COMMON node with the same key names, so each pair must be
         // read from its own parent. The next case swaps the contents to show that the two are not
         // mixed up.
         EXPECT_EQ(s.lfactor, 0.5);
         EXPECT_EQ(str(s.lsource), "LFO1");
         EXPECT_EQ(s.tfactor, 0.25);
         EXPECT_EQ(str(s.tsource), "LFO2");
       }},
      {"swapped COMMON nodes swap the pairs",
       ctl +
           "<LEVEL><COMMON><MODFACTOR>0.25</MODFACTOR><MODSOURCE>LFO2</MODSOURCE></COMMON></LEVEL>"
           "<TIME><COMMON><MODFACTOR>0.5</MODFACTOR><MODSOURCE>LFO1</MODSOURCE></COMMON></TIME>" +
           curve,
       1,
       [](const CoreEnv_::Setup& s) {
         EXPECT_EQ(s.lfactor, 0.25);
         EXPECT_EQ(str(s.lsource), "LFO2");
         EXPECT_EQ(s.tfactor, 0.5);
         EXPECT_EQ(str(s.tsource), "LFO1");
       }},
      {"CONTROL without ACTIVSOURCE: not in use", "<CONTROL><DEACTIVSOURCE>IN_R</DEACTIVSOURCE></CONTROL>", 0,
       [](const CoreEnv_::Setup& s) { EXPECT_EQ(str(s.activ), ""); }},
      {"missing sub-sections read as absent", "<CONTROL><ACTIVSOURCE>IN_L</ACTIVSOURCE></CONTROL>"
       "<LEVEL><START>0.3</START></LEVEL>", 1,
       [](const CoreEnv_::Setup& s) {
         EXPECT_EQ(s.levels[0], 0.3);
         EXPECT_EQ(s.lfactor, 0.0);
         EXPECT_EQ(str(s.lsource), "");
         EXPECT_EQ(str(s.tsource), "");
         // TIME and CURVE are missing, which must give zeros for all four stages and not stop the
         // read. The module still counts as used, because its ACTIVSOURCE is there.
         for (int j = 0; j < 4; ++j) {
           EXPECT_EQ(s.times[j], 0);
           EXPECT_EQ(s.curves[j], 0);
         }
       }},
      {"no sub-section at all", "<OTHER>1</OTHER>", 0, [](const CoreEnv_::Setup& s) { EXPECT_EQ(str(s.deactiv), ""); }},
  };
  ProgRig rig;
  CoreProg p(rig.args());
  // Must be set before the sections are read, because the time values are converted with it.
  p.samplerate = 48000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const Section s("ENV1", c.keys);
    c.check(p.envcfg(*s.node));
    EXPECT_EQ(p.rdenv(*s.node, p.envs[0]), c.used);
    // The returned flag and the module's own state must agree, or an envelope could be counted as
    // used without a source to start it.
    EXPECT_EQ(p.envs[0]->hasactiv(), c.used != 0);
    // The edit copy starts as the configuration read.
    c.check(p.envs[0]->edit);
  }
}

TEST(CoreProgMods, SlopeDocumentsStayInTheVectorFolder) {
  // base/ is the manager's folder; out/ lies beside it.
  TempDir root;
  const std::filesystem::path base = std::filesystem::path(root.path()) / "base";
  std::filesystem::create_directories(base / "sub");
  std::filesystem::create_directories(std::filesystem::path(root.path()) / "out");
  // The key CURVE here has to match the SLOPEKEY in the section below, which picks the values out
  // of the document.
  auto write = [](const std::filesystem::path& f, const char* values) {
    std::ofstream(f) << "<CONTENT><CURVE>" << values << "</CURVE></CONTENT>";
  };
  // Three documents share one name and differ in their numbers, so the slope that arrives tells
  // which folder was read. Seeing 7;8;9 would mean the path had left the base folder.
  write(base / "s.xml", "1;2;3");
  write(base / "sub" / "s.xml", "4;5;6");
  write(std::filesystem::path(root.path()) / "out" / "s.xml", "7;8;9");
  // The SLOPE text 0;1 differs from all three documents, so it cannot be mistaken for a slope read
  // from a file.
  const std::string fun =
      "<FUN1><A>LFO1</A><SLOPE>0;1</SLOPE><SLOPEDOCUMENT>s.xml</SLOPEDOCUMENT><SLOPEKEY>CURVE</SLOPEKEY></FUN1>";
  struct Case {
    const char* label;
    const char* filepath;
    const char* slope;
    // A refused FILEPATH does not fail the load. The document is then read from the base folder
    // itself, which gives 1;2;3, and a log line reports the refusal.
    bool refused;
  };
  const Case cases[] = {
      {"inside", "sub/", "4;5;6", false},
      {"parent folder", "../out/", "1;2;3", true},
      {"absolute", "/etc/", "1;2;3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ModLoader g(base.string());
    // Opened before the load, as the refusal is logged while the document is being read.
    LogCapture cap(3);
    ASSERT_TRUE(g.load(std::string("<FILEPATH>") + c.filepath + "</FILEPATH>" + fun));
    ASSERT_EQ(g.prog.funs[0]->slopetexts.count(), 1u);
    EXPECT_EQ(str(*g.prog.funs[0]->slopetexts.at(0)), c.slope);
    bool logged = false;
    for (const std::string& l : cap.lines()) logged = logged || l.find("FILEPATH refused") != std::string::npos;
    // Compared both ways, so a log line for the permitted folder is an error too.
    EXPECT_EQ(logged, c.refused);
  }
}
