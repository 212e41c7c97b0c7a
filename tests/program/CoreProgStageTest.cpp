// The stage sections of a program load (clippers, blenders, module
// instances, delayer), the feedback, dry-gain, aux, link, smoothing and
// DISPLAY keys, a program using every section these readers know with its
// whole log, and the failure path of a stage that throws.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "engine/modulation/CoreMvar.h"
#include "engine/program/CoreNraw.h"
#include "engine/program/CorePrm_.h"
#include "tests/program/LoadRig.h"
#include "tests/program/LoadStep.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/WavImage.h"

namespace {

// The recording processor: what the module instance made it do.
struct Rec {
  // Counters rather than flags, so a test can show that a callback ran exactly once and not merely
  // that it ran.
  int init = 0, release = 0;
  double const0 = 0.0;
  bool throwonrelease = false;  // the next release throws std::bad_alloc
};
// One global record, because the callbacks below are plain functions with no pointer to the rig.
// The ProgStageRig constructor resets it, so two rigs alive at once would share and clobber these
// counts.
Rec rec;

// The state pointer is the instance's CoreMstb, and slot 0 of its constants holds CONST1. Copying
// it here shows which value the processor saw at init: the text "2,5" must arrive as 2.5. The
// return of 0 is what the tests expect back from prepr().
int32_t recInit(void* s) {
  ++rec.init;
  rec.const0 = *static_cast<CoreMstb*>(s)->consts.at(0);
  return 0;
}
void recRelease(void*, const CoreMdef*) {
  // Counted before the possible throw, so a release that fails is recorded as well.
  ++rec.release;
  if (rec.throwonrelease) {
    // Cleared before throwing, which makes the failure a single shot: the next release, for
    // example while the test recovers or the rig is torn down, goes through normally.
    rec.throwonrelease = false;
    throw std::bad_alloc();
  }
}
void recUpdate(void*, const CoreMdef*, double, int32_t) {}
bool recMeter(void*, const CoreMdef*) { return false; }
void recProcess(void*, void*, int32_t, const CoreMdef*) {}

constexpr uint32_t kRecEntry = 6;  // registry entry the rig fills with the recording processor

// Rig: a program at 48 kHz over a folder with one vector and one raw file,
// the recording processor in its registry, and the engine's load step.
struct ProgStageRig : LoadRig {
  LoadStep step;
  ProgStageRig() {
    rec = Rec();
    prog.vecdir = CoreStrg("");
    // The expected delay lengths below rest on this rate: 1000 us at 48000 Hz is 48 samples. It
    // has to be set before a load, since the loader converts with the rate it finds then.
    prog.srate(48000);
    std::vector<double> x(64, 0.0);
    x[3] = 0.9;
    file("a.wav", testsig::wavpcm(x, {}, 48000, 32));
    file("r.csv", "0.5;0.25;1;");
    *prog.processors->defs.at(kRecEntry) = CoreHndl<CoreMdef>(
        new CoreMdef(CoreStrg("rec"), CoreStrg("rec"), &recInit, &recRelease, &recUpdate, &recMeter, &recProcess));
  }
  // Wraps the body into a full program and appends the H1 section, so even an empty body loads one
  // vector. Calling it again on the same rig replaces the earlier program, and the tests use that
  // to see what a second load clears or keeps.
  bool load(const std::string& body) {
    return step.run(prog, rig.fsys, 64, "<PROGRAM><NAME>P</NAME>" + body + kH1 + "</PROGRAM>");
  }
  static const std::string kH1;
};
// Defined outside the struct because a static member that is const but not inline or constexpr
// can't get a std::string initializer inside it.
const std::string ProgStageRig::kH1 = "<H1><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT></H1>";

// Builds a RAWn section over the rig's r.csv. The tag counts from 1 and the program's table from
// 0, so raw(2) fills raws[1].
std::string raw(int n) {
  const std::string s = "RAW" + std::to_string(n);
  return "<" + s + "><ELEMENT><VECTOR><ELEMENT><FILENAME>r.csv</FILENAME></ELEMENT></VECTOR></ELEMENT></" + s + ">";
}

// The cast is to a reference, so an input that is not a CoreMvar throws std::bad_cast and fails
// the test instead of reading a wrong object. The result refers into the variable itself and must
// not be used after that variable is gone.
const CoreStrg& src(const CoreHndl<ModInput>& in) { return dynamic_cast<CoreMvar&>(*in).source; }

// A substring match on each line, so callers can leave out the prefix or the end of a log line.
bool hasProgStage(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace

// Each case loads two programs into one rig: the first switches on both clippers with a ceiling,
// the second is the case. A check for 0 or an empty text therefore proves that the second load
// reset the field, not that it was never set.
TEST(CoreProgStage, ClipperSections) {
  const struct {
    const char* label;
    std::string body;
    std::function<void(CoreProg&)> check;
  } cases[] = {
      {"CLIPPER written 0 switches the clipper off", "<CLIPPER>0</CLIPPER>",
       [](CoreProg& p) {
         EXPECT_EQ(p.hasclipper, 0);
         EXPECT_EQ(p.clippers[0]->configured, 0);
       }},
      {"CLIPPER without keys: constants, no ceiling, no raw set", "<CLIPPER><X>1</X></CLIPPER>",
       [](CoreProg& p) {
         const CoreClpc& c = *p.clippers[0];
         EXPECT_EQ(p.hasclipper, 1);
         EXPECT_EQ(c.configured, 1);
         // The first program set a CEILING of -3, so 0 here means an absent key turns the ceiling
         // off again.
         EXPECT_EQ(c.ceilon, 0);
         EXPECT_EQ(c.user, nullptr);
         EXPECT_STREQ(src(c.vT).text(), "");
         EXPECT_STREQ(src(c.vB).text(), "");
         // The INPUTCLIPPER of the first program is gone, because this body has no such section.
         EXPECT_EQ(p.hasinputclipper, 0);
       }},
      {"CEILING below +6 dB applies", "<CLIPPER><CEILING>-6</CEILING><INPUTADJUST>3</INPUTADJUST></CLIPPER>",
       [](CoreProg& p) {
         EXPECT_EQ(p.clippers[0]->ceilon, 1);
         // The ceiling is stored as a linear gain: -6 dB becomes 10^(-6/20), about 0.501.
         EXPECT_NEAR(p.clippers[0]->ceil, std::pow(10.0, -6.0 / 20.0), 1e-12);
       }},
      {"RAW2 with RAW4 selects raw set 4", "<CLIPPER><RAW2>1</RAW2><RAW4>1</RAW4></CLIPPER>" + raw(2) + raw(4),
       [](CoreProg& p) { EXPECT_EQ(p.clippers[0]->user, static_cast<CoreNraw*>(p.raws[3].curve.get())); }},
      {"RAW2 alone selects raw set 2", "<CLIPPER><RAW2>1</RAW2></CLIPPER>" + raw(2),
       [](CoreProg& p) { EXPECT_EQ(p.clippers[0]->user, static_cast<CoreNraw*>(p.raws[1].curve.get())); }},
      {"RAW6 stands for no raw set", "<CLIPPER><RAW2>1</RAW2><RAW6>1</RAW6></CLIPPER>" + raw(2),
       [](CoreProg& p) { EXPECT_EQ(p.clippers[0]->user, static_cast<CoreNraw*>(p.raws[1].curve.get())); }},
      {"INPUTCLIPPER takes its B text and flags",
       "<INPUTCLIPPER><B>LFO1</B><FUN>none</FUN><UNFOLDING>1</UNFOLDING><ASYMTYPE>2</ASYMTYPE>"
       "<CHANNELTYPE>1</CHANNELTYPE></INPUTCLIPPER>",
       [](CoreProg& p) {
         // Slot 0 holds CLIPPER and slot 1 INPUTCLIPPER; each has its own flag in the program, so
         // one can be on while the other is off.
         const CoreClpc& c = *p.clippers[1];
         EXPECT_EQ(p.hasinputclipper, 1);
         EXPECT_EQ(p.hasclipper, 0);
         EXPECT_STREQ(src(c.vB).text(), "LFO1");
         EXPECT_EQ(c.unfold, 1);
         EXPECT_EQ(c.asym, 2);
         EXPECT_EQ(c.chtype, 1);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // A fresh rig for each case, so nothing carries over from the row before.
    ProgStageRig g;
    // A configured clipper first, so the case shows what the load leaves.
    ASSERT_TRUE(g.load("<CLIPPER><CEILING>-3</CEILING></CLIPPER><INPUTCLIPPER><A>1</A></INPUTCLIPPER>"));
    ASSERT_TRUE(g.load(c.body));
    c.check(g.prog);
  }
}

// The seed program enables blender 3 and input blender 2. No row expects either of them, so the
// zeros in the tables also show that a load disables blenders it doesn't name.
TEST(CoreProgStage, BlenderSectionsAndOrder) {
  const struct {
    const char* label;
    const char* body;
    // 2 is the value without an effective order key, 1 comes from BLENDERASFIRST and 0 from
    // BLENDERBEFOREMETERS alone. With both keys the first wins, and without a blender the keys
    // have no effect and 2 remains.
    int order;
    // Zero-based index of the highest enabled blender: BLENDER5 gives 4 and BLENDER12 gives 11. A
    // 0 is ambiguous, since it stands for blender 1 alone as well as for none, so read it together
    // with the enabled flags.
    int max;
    std::vector<int> enabled;  // blenders 1..12
  } cases[] = {
      {"BLENDER beside BLENDER1: BLENDER is blender 1",
       "<BLENDER><A>LFO1</A></BLENDER><BLENDER1><A>LFO2</A></BLENDER1><BLENDER2><A>LFO3</A></BLENDER2>", 2, 1,
       {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"both order keys: blenders first",
       "<BLENDERASFIRST>1</BLENDERASFIRST><BLENDERBEFOREMETERS>1</BLENDERBEFOREMETERS><BLENDER5><A>1</A></BLENDER5>", 1, 4,
       {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0}},
      {"before the meters alone", "<BLENDERBEFOREMETERS>1</BLENDERBEFOREMETERS><BLENDER12><A>1</A></BLENDER12>", 0,
       11, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"order keys without a blender", "<BLENDERASFIRST>1</BLENDERASFIRST><BLENDERBEFOREMETERS>1</BLENDERBEFOREMETERS>",
       2, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgStageRig g;
    ASSERT_TRUE(g.load("<BLENDER3><A>1</A></BLENDER3><INPUTBLENDER2><A>1</A></INPUTBLENDER2>"));
    ASSERT_TRUE(g.load(c.body));
    EXPECT_EQ(g.prog.blenderorder, c.order);
    EXPECT_EQ(g.prog.blendermax, c.max);
    for (int n = 0; n < 12; ++n) EXPECT_EQ(g.prog.blenders[n]->enabled, c.enabled[static_cast<size_t>(n)]) << n;
    EXPECT_EQ(g.prog.inputblenders[1]->enabled, 0);
    EXPECT_EQ(g.prog.hasinputblender, 0);
  }
  // BLENDER and BLENDER1 compete for slot 0. Their different sources tell which one was read: LFO1
  // comes from BLENDER, LFO3 would come from BLENDER1.
  ProgStageRig g;
  ASSERT_TRUE(g.load("<BLENDER><A>LFO1</A><B>LFO2</B><FUN>x</FUN></BLENDER><BLENDER1><A>LFO3</A></BLENDER1>"
                     "<INPUTBLENDER3><A>LFO4</A><ACTIVSOURCE>LFO1</ACTIVSOURCE></INPUTBLENDER3>"));
  EXPECT_STREQ(g.prog.blenders[0]->avar->source.text(), "LFO1");
  EXPECT_EQ(g.prog.blenders[0]->hassel, 0) << "no ACTIVSOURCE: no selector";
  EXPECT_EQ(g.prog.hasinputblender, 1);
  // Zero-based like blendermax, so INPUTBLENDER3 gives 2.
  EXPECT_EQ(g.prog.inputblendermax, 2);
  EXPECT_EQ(g.prog.inputblenders[2]->hassel, 1);
}

// Three loads on one rig: two instances that must vanish, then two in other slots with paths and
// constants, then an empty program that must release the one that was prepared.
TEST(CoreProgStage, ModuleInstanceSections) {
  ProgStageRig g;
  // Vectors and files below a folder named with a backslash.
  ASSERT_EQ(::mkdir((g.folder + "/v").c_str(), 0700), 0);
  std::vector<double> x(64, 0.0);
  x[3] = 0.9;
  g.file("v/a.wav", testsig::wavpcm(x, {}, 48000, 32));
  g.prog.vecdir = CoreStrg("v\\");
  // Fills slots 0 and 1, which the next load doesn't name. The loop over all twelve then shows
  // that they were unloaded.
  ASSERT_TRUE(g.load("<EXTERNAL1><FUN>rec</FUN></EXTERNAL1><EXTERNAL2><FUN>rec</FUN></EXTERNAL2>"));
  LogCapture cap(3);
  ASSERT_TRUE(g.load("<EXTERNALASFIRST>1</EXTERNALASFIRST><EXTERNAL3><FUN>rec</FUN><CONST1>2,5</CONST1>"
                     "<FILEPATH>sub\\dir\\</FILEPATH><FILENAME1>w.wav</FILENAME1><CONSTSTRING2>t</CONSTSTRING2>"
                     "<INPUTSOURCE1>LFO1</INPUTSOURCE1></EXTERNAL3>"
                     "<EXTERNAL4><FUN>no such processor</FUN></EXTERNAL4>"));
  const std::vector<std::string> lines = cap.lines();
  // EXTERNAL3 and EXTERNAL4 sit at indexes 2 and 3. The fourth counts as loaded too, although its
  // processor name is unknown.
  for (int n = 0; n < 12; ++n) EXPECT_EQ(g.prog.externals[n]->loaded(), n == 2 || n == 3) << n;
  const CoreMins& m = *g.prog.externals[2];
  EXPECT_STREQ(m.procname().text(), "rec");
  EXPECT_EQ(g.prog.externalorder, 0);
  EXPECT_EQ(g.prog.hasexternal, 1);
  // Only a lower bound: index 3 is the highest one loaded here, and a larger maximum passes as
  // well.
  EXPECT_GE(g.prog.externalmax, 3);
  // The program's vecdir "v\" and the section's FILEPATH "sub\dir\" are joined and every backslash
  // becomes a slash. The const_cast is there because m is a const reference while stb() and
  // param() are called on a non-const instance.
  EXPECT_STREQ(const_cast<CoreMins&>(m).stb().folder.text(), "v/sub/dir/");
  // The text was "2,5": a decimal comma is read like a point.
  EXPECT_EQ(*const_cast<CoreMins&>(m).stb().consts.at(0), 2.5);
  EXPECT_STREQ(const_cast<CoreMins&>(m).param(0).source.text(), "LFO1");
  // The file is asked for under its path form; FILENAME2 stays empty.
  EXPECT_TRUE(hasProgStage(lines, "wave file not read: v/sub/dir/w.wav")) << ::testing::PrintToString(lines);
  // An unknown processor name falls back to the registry's entry 0 instead of leaving the slot
  // empty.
  EXPECT_STREQ(g.prog.externals[3]->procname().text(), g.prog.processors->def(0)->name.text());
  EXPECT_TRUE(hasProgStage(lines, ">--EXTERNAL:rec<"));
  // An instance prepared by the engine runs the recorded processor.
  EXPECT_EQ(g.prog.externals[2]->prepr(48000, 64, g.rig.fsys, 0), 0);
  // Exactly one init over all loads so far: loading alone doesn't run the processor, only prepr()
  // does.
  EXPECT_EQ(rec.init, 1);
  EXPECT_EQ(rec.const0, 2.5);
  ASSERT_TRUE(g.load(""));
  // The count is 1 and not 3, since the two instances of the first load were never prepared and
  // their removal recorded no release.
  EXPECT_EQ(rec.release, 1) << "an absent section releases the instance";
  EXPECT_EQ(g.prog.hasexternal, 0);
  // 1 is the value without EXTERNALASFIRST; the key had set it to 0 in the load before.
  EXPECT_EQ(g.prog.externalorder, 1);
}

// A refused name or folder costs only that file: the load still succeeds, an error line is logged
// and the instance stays loaded. The rows cover parent steps, absolute paths and drive letters,
// with slashes as well as backslashes.
TEST(CoreProgStage, HostileModuleFileNamesAreRefused) {
  const struct {
    const char* label;
    const char* keys;
    // A null marks the rows whose FILEPATH itself is refused. The check treats it like "", so in
    // all four rows the processor is handed an empty folder.
    const char* folder;  // handed over
  } cases[] = {
      {"name climbing out", "<FILENAME1>..\\x.wav</FILENAME1><FILENAMEDOCUMENT1>../d.DLL</FILENAMEDOCUMENT1>", ""},
      {"absolute name", "<FILENAME1>/etc/x.wav</FILENAME1><FILENAMEDOCUMENT1>C:\\d.DLL</FILENAMEDOCUMENT1>", ""},
      {"folder climbing out", "<FILEPATH>a/../../</FILEPATH><FILENAME1>x.wav</FILENAME1>", nullptr},
      {"folder with a drive", "<FILEPATH>C:\\f\\</FILEPATH><FILENAMEDOCUMENT1>d.DLL</FILENAMEDOCUMENT1>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgStageRig g;
    LogCapture cap(3);
    ASSERT_TRUE(g.load(std::string("<EXTERNAL1><FUN>rec</FUN>") + c.keys + "</EXTERNAL1>"));
    const std::vector<std::string> lines = cap.lines();
    EXPECT_TRUE(hasProgStage(lines, "Error in file")) << ::testing::PrintToString(lines);
    // This message appears when a file is looked up and can't be read, as in
    // ModuleInstanceSections. Its absence shows that the name was turned down before any lookup.
    EXPECT_FALSE(hasProgStage(lines, "wave file not read")) << "a refused name is never opened";
    EXPECT_STREQ(g.prog.externals[0]->stb().folder.text(), c.folder != nullptr ? c.folder : "");
    EXPECT_EQ(g.rig.fsys->count(), 1) << "no document was registered beside the vector file";
    EXPECT_TRUE(g.prog.externals[0]->loaded());
  }
}

// Times are given in microseconds and held in samples: at 48 kHz a DELAY of 10000 gives 480, the
// default fade of 2000 gives 96 and a FADEIN of 500 gives 24. In the first row the delay is just
// 48 samples, and the fade is 24, half of it, instead of 96.
TEST(CoreProgStage, DelayerSection) {
  const struct {
    const char* label;
    const char* body;
    int maxdelay;     // lines' maximum delay (0: no lines)
    int fade;         // crossfade of the lines
    const char* src;  // delay source text
    int active;
  } cases[] = {
      {"DELAY 1000 at 48 kHz", "<DELAYER><DELAY>1000</DELAY></DELAYER>", 48, 24, "ON", 1},
      {"default fade of 2000 us", "<DELAYER><DELAY>10000</DELAY><DELAYSOURCE>LFO1</DELAYSOURCE></DELAYER>", 480, 96,
       "LFO1", 1},
      {"FADEIN 500 us", "<DELAYER><DELAY>10000</DELAY><FADEIN>500</FADEIN></DELAYER>", 480, 24, "ON", 1},
      {"no DELAY: no lines", "<DELAYER><MINDELAY>10</MINDELAY></DELAYER>", 0, 0, "ON", 0},
      {"no DELAYER", "", 0, 0, nullptr, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgStageRig g;
    // Leaves a delayer with one FUN line behind, so each row also shows that the earlier line and
    // the earlier delay are dropped.
    ASSERT_TRUE(g.load("<DELAYER><DELAY>2000</DELAY><FUN1><A>LFO1</A><FUN>x</FUN></FUN1></DELAYER>"));
    LogCapture cap(3);
    ASSERT_TRUE(g.load(c.body));
    const CoreDlyr& d = *g.prog.delayer;
    EXPECT_EQ(g.prog.hasdelayer, c.active);
    EXPECT_EQ(d.activ(), c.active != 0);
    // lastterm is the zero-based index of the last FUN section, and -1 means there is none. FUN8
    // alone would give 7.
    EXPECT_EQ(d.rec.lastterm, -1) << "the earlier program's line is gone";
    if (c.maxdelay > 0) {
      EXPECT_EQ(d.rec.maxdelay, c.maxdelay);
      // An assertion that stops the test, because the next line dereferences the first line's
      // handle.
      ASSERT_GT(d.rec.lines.count(), 0u);
      EXPECT_EQ((*d.rec.lines.at(0))->fade(), c.fade);
    }
    // The row without a DELAYER has a null source text: there is neither a text nor a log line to
    // compare. In the row without DELAY the section is still logged, with -1 in place of a length.
    if (c.src != nullptr) {
      EXPECT_STREQ(d.srctext.text(), c.src);
      EXPECT_TRUE(hasProgStage(cap.lines(), ">--DELAYER:" + std::to_string(c.maxdelay > 0 ? c.maxdelay : -1) + ":0<"))
          << ::testing::PrintToString(cap.lines());
    }
  }
}

// The seed load gives feedback, dry gain, a link, an aux source and smoothing values that differ
// from the defaults. Each row can then tell a field that was reset from one that deliberately
// keeps its earlier value.
TEST(CoreProgStage, FeedbackDryGainAuxLinksAndDisplay) {
  const struct {
    const char* label;
    const char* body;
    std::function<void(CoreProg&)> check;
  } cases[] = {
      {"FEEDBACKFACTOR 50 alone reads a constant 1", "<FEEDBACKFACTOR>50</FEEDBACKFACTOR>",
       [](CoreProg& p) {
         // The key is a percentage: 50 is stored as 0.5.
         EXPECT_EQ(p.feedbackfactor.load(), 0.5);
         EXPECT_EQ(p.feedbackvar->value(), 1.0);
       }},
      {"bipolar feedback spans -1..1",
       "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKBIPOLAR>1</FEEDBACKBIPOLAR><FEEDBACKSOURCE>LFO1</FEEDBACKSOURCE>",
       [](CoreProg& p) {
         EXPECT_EQ(p.feedbackbipolar, 1);
         EXPECT_STREQ(p.feedbacksource.text(), "LFO1");
         EXPECT_EQ(p.feedbackvar->min, -1.0);
         EXPECT_EQ(p.feedbackvar->max, 1.0);
       }},
      {"unipolar feedback spans 0..1",
       "<FEEDBACKFACTOR>50</FEEDBACKFACTOR><FEEDBACKSOURCE>LFO1</FEEDBACKSOURCE>",
       [](CoreProg& p) { EXPECT_EQ(p.feedbackvar->min, 0.0); }},
      {"ping-pong without a factor is ignored", "<FEEDBACKPINGPONG>1</FEEDBACKPINGPONG>",
       [](CoreProg& p) {
         // Without a factor above the feedback keys nothing switches on: the factor falls to 0 and
         // ping-pong stays 0, while the variable keeps the LFO2 text of the seed program.
         EXPECT_EQ(p.feedbackpingpong, 0);
         EXPECT_EQ(p.feedbackfactor.load(), 0.0);
         EXPECT_STREQ(p.feedbackvar->source.text(), "LFO2") << "the binding stays";
       }},
      {"dry gain -6 dB, type 2.7 reads 2", "<GAINDRYFACTOR>-6</GAINDRYFACTOR><GAINDRYTYPE>2.7</GAINDRYTYPE>",
       [](CoreProg& p) {
         EXPECT_DOUBLE_EQ(p.gaindryfactor, std::pow(10.0, -6.0 / 20.0));
         EXPECT_EQ(p.gaindrytype, 2);
         EXPECT_EQ(p.gaindryvar->value(), 1.0);
         // The seed had set the compensation to 1. This program has a dry gain but no compensation
         // key, so it falls back to 0; in the next row, with no dry gain at all, the 1 survives.
         EXPECT_EQ(p.gaindrycompensation, 0);
       }},
      {"no dry gain keeps the compensation", "",
       [](CoreProg& p) {
         EXPECT_EQ(p.gaindryfactor, 0.0);
         EXPECT_EQ(p.gaindrycompensation, 1);
         // -1 is the value for an absent SMOOTH, so the seed's 4 doesn't carry over.
         EXPECT_EQ(p.smooth, -1);
       }},
      {"AUX3 only", "<AUX><AUX3>LFO1</AUX3></AUX>",
       [](CoreProg& p) {
         EXPECT_EQ(p.aux, 1);
         for (int k = 0; k < CoreProg::kAux; ++k)
           EXPECT_STREQ(p.auxvars[k]->source.text(), k == 2 ? "LFO1" : "") << k;
         EXPECT_EQ(p.auxvars[0]->value(), 0.0) << "the empty text binds OFF, the bottom of 0..1";
       }},
      {"CON modes", "<CON5><A>0</A><B>LFO2</B></CON5><CON6><A>MIX1</A><B>LFO2</B></CON6>"
       "<CON1><MIX>1</MIX><TRUEBYPASS>1</TRUEBYPASS></CON1><CON2><TRUEBYPASS>1</TRUEBYPASS></CON2>",
       [](CoreProg& p) {
         // An A of "0" counts as no A source, yet the link still binds its B. CON6 beside it, with
         // MIX1 as A, has both.
         EXPECT_FALSE(p.conlinks[4]->hasa());
         // Must hold before the slot is dereferenced in the next line, hence an assertion that
         // ends the check.
         ASSERT_TRUE(p.conlinks[4]->slot().valid());
         EXPECT_STREQ(p.conlinks[4]->slot()->name.text(), "LFO2");
         EXPECT_TRUE(p.conlinks[5]->hasa());
         EXPECT_STREQ(p.conlinks[5]->var()->source.text(), "MIX1");
         // CON1 carries both MIX and TRUEBYPASS, and MIX wins; CON2 with TRUEBYPASS alone gets the
         // bypass mode.
         EXPECT_EQ(p.conlinks[0]->mode(), CoreClnk::kMix);
         EXPECT_EQ(p.conlinks[1]->mode(), CoreClnk::kBypass);
         EXPECT_EQ(p.conlinks[4]->mode(), CoreClnk::kPlain);
         EXPECT_EQ(p.syncmax, CoreProg::kConlinks - 1) << "the fixed table";
         // The seed program used CON3, so this shows that a link not named by the new program is
         // disabled.
         EXPECT_FALSE(p.conlinks[2]->enabled());
       }},
      {"COREIIPRM3 before PRM3", "<DISPLAY><COREIIPRM3><LABEL>ii</LABEL></COREIIPRM3><PRM3><LABEL>p</LABEL></PRM3>"
       "<PRM4><LABEL>four</LABEL></PRM4></DISPLAY><SMOOTH>12.9</SMOOTH>",
       [](CoreProg& p) {
         // Both sections aim at slot 2 and the COREIIPRM3 one is taken, which the coreii flag
         // records. PRM4 has no such rival and keeps the flag at 0.
         EXPECT_STREQ(p.prms[2]->label.text(), "ii");
         EXPECT_EQ(p.prms[2]->coreii, 1);
         EXPECT_STREQ(p.prms[3]->label.text(), "four");
         EXPECT_EQ(p.prms[3]->coreii, 0);
         EXPECT_EQ(p.prms[0]->isset, 0);
         // The fraction of 12.9 is cut off, not rounded to 13.
         EXPECT_EQ(p.smooth, 12);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgStageRig g;
    ASSERT_TRUE(g.load("<FEEDBACKFACTOR>10</FEEDBACKFACTOR><FEEDBACKSOURCE>LFO2</FEEDBACKSOURCE>"
                       "<GAINDRYFACTOR>-3</GAINDRYFACTOR><GAINDRYCOMPENSATION>1</GAINDRYCOMPENSATION>"
                       "<CON3><A>LFO1</A></CON3><AUX><AUX1>LFO3</AUX1></AUX><SMOOTH>4</SMOOTH>"));
    ASSERT_TRUE(g.load(c.body));
    c.check(g.prog);
  }
}

// With freezeresources on, syncmax follows the highest link in use: CON7 gives 6, and an empty
// program gives -1. With it off, as in the CON row above, syncmax stays at the end of the table
// whatever the program uses.
TEST(CoreProgStage, LinkIndexFollowsTheFreezeSwitch) {
  ProgStageRig g;
  // Set before the load, because the index is worked out while loading.
  g.prog.freezeresources = 1;
  ASSERT_TRUE(g.load("<CON2><A>LFO1</A></CON2><CON7><B>LFO1</B></CON7>"));
  EXPECT_EQ(g.prog.syncmax, 6);
  ASSERT_TRUE(g.load(""));
  EXPECT_EQ(g.prog.syncmax, -1);
  EXPECT_EQ(g.prog.externalmax, -1);
}

// A program using every section the stage, link and display readers know,
// beside the element, gain-pad and raw sections; its whole log was reviewed
// line by line and is kept here.
TEST(CoreProgStage, KitchenSinkProgram) {
  ProgStageRig g;
  // The control file that H2 names. It holds a vector tree of its own pointing at the same a.wav,
  // so H2 reaches its samples through one more file than H1.
  g.file("ctl.xml", "<VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR>");
  const std::string doc =
      "<PROGRAM><NAME>Sink</NAME><CATEGORY>C</CATEGORY>"
      "<TMS1><A>LFO1</A><FUN>none</FUN><TARGET>2</TARGET></TMS1>"
      "<CLIPPER><A>LFO1</A><FUN>soft</FUN><THRESHOLD>-0.5</THRESHOLD><RANGE>0.2</RANGE><INPUTADJUST>1,5</INPUTADJUST>"
      "<CEILING>-1</CEILING><RAW2>1</RAW2></CLIPPER>"
      "<BLENDER><A>LFO1</A><B>LFO2</B><FUN>mix</FUN></BLENDER><BLENDER2><A>0.5</A><B>LFO3</B><FUN>mul</FUN></BLENDER2>"
      "<INPUTBLENDER1><A>LFO4</A><B>OFF</B><FUN>mix</FUN></INPUTBLENDER1>"
      "<EXTERNAL3><FUN>rec</FUN><CONST1>7</CONST1><INPUTSOURCE2>LFO2</INPUTSOURCE2></EXTERNAL3>"
      "<DELAYER><DELAY>1000</DELAY><FUN8><A>LFO1</A><B>0.5</B><FUN>x</FUN></FUN8></DELAYER>"
      "<FEEDBACKFACTOR>25</FEEDBACKFACTOR><FEEDBACKSOURCE>LFO1</FEEDBACKSOURCE>"
      "<GAINDRYFACTOR>-6</GAINDRYFACTOR><GAINDRYTYPE>1</GAINDRYTYPE>"
      "<AUX><AUX2>LFO2</AUX2></AUX><CON5><A>0</A><B>LFO2</B><SYNC>3</SYNC></CON5><SMOOTH>8</SMOOTH>"
      "<DISPLAY><PRM1><A>LFO1</A><LABEL>Drive</LABEL></PRM1></DISPLAY>"
      "<H1><ELEMENT><VECTOR><ELEMENT><FILENAME>a.wav</FILENAME></ELEMENT></VECTOR></ELEMENT></H1>"
      "<H2><ELEMENT><FILENAME>ctl.xml</FILENAME><CONTROL></CONTROL></ELEMENT></H2>"
      "<A1><CONTROL><GAINPADFACTOR>-6</GAINPADFACTOR></CONTROL></A1>" +
      raw(2) + "</PROGRAM>";
  LogCapture cap(3);
  // Runs the step directly, since load() would add a second NAME and a second H1 to a document
  // that already has its own.
  ASSERT_TRUE(g.step.run(g.prog, g.rig.fsys, 64, doc));
  // Fields, bindings and calls.
  EXPECT_EQ(g.prog.hloaded, 2);
  EXPECT_EQ(g.prog.hasgainpad, 1);
  EXPECT_EQ(g.prog.raws[1].value, 1);
  EXPECT_TRUE(g.prog.job->defined());
  EXPECT_EQ(g.prog.hasclipper, 1);
  // The clipper's RAW2 key and the RAW2 section meet here: the clipper points at the curve of raw
  // set 2, which is index 1.
  EXPECT_EQ(g.prog.clippers[0]->user, static_cast<CoreNraw*>(g.prog.raws[1].curve.get()));
  EXPECT_EQ(g.prog.clippers[0]->ceilon, 1);
  EXPECT_STREQ(src(g.prog.clippers[0]->vA).text(), "LFO1");
  EXPECT_EQ(g.prog.blendermax, 1);
  EXPECT_STREQ(g.prog.blenders[1]->bvar->source.text(), "LFO3");
  EXPECT_EQ(g.prog.inputblenders[0]->enabled, 1);
  EXPECT_TRUE(g.prog.externals[2]->loaded());
  EXPECT_STREQ(g.prog.externals[2]->param(1).source.text(), "LFO2");
  EXPECT_EQ(g.prog.externals[2]->prepr(48000, 64, g.rig.fsys, 0), 0);
  EXPECT_EQ(rec.init, 1);
  EXPECT_EQ(rec.const0, 7.0);
  EXPECT_EQ(g.prog.hasdelayer, 1);
  // FUN8 is the only term, so the last index is 7 even though the seven before it are unused.
  EXPECT_EQ(g.prog.delayer->rec.lastterm, 7);
  EXPECT_EQ(g.prog.feedbackfactor.load(), 0.25);
  EXPECT_EQ(g.prog.gaindrytype, 1);
  EXPECT_STREQ(g.prog.auxvars[1]->source.text(), "LFO2");
  EXPECT_STREQ(g.prog.conlinks[4]->slot()->name.text(), "LFO2");
  EXPECT_EQ(g.prog.smooth, 8);
  EXPECT_STREQ(g.prog.prms[0]->label.text(), "Drive");
  // The log: section lines (depth 1 and 2) in order.
  std::vector<std::string> got;
  // rfind with position 0 can match only at the start, so it works as a prefix test. Lines with
  // one or two dashes are kept and deeper ones dropped; lines starting with "***" are kept too, so
  // that an unexpected error breaks the comparison.
  for (const std::string& l : cap.lines())
    if ((l.rfind(">-", 0) == 0 && l.rfind(">---", 0) != 0) || l.rfind("***", 0) == 0) got.push_back(l);
  // Values appear as converted, not as written: INPUTADJUST "1,5" shows as 1.5, FEEDBACKFACTOR 25
  // as 0.25 and a dry gain of -6 dB as 0.501187. LOOKAHEADSOURCE and H:H3 are logged although the
  // document has neither, and BLENDER2 is logged without its number.
  const std::vector<std::string> golden = {
      ">-load_ starts<",
      ">--GAINIR:1<",
      ">--LOOKAHEADSOURCE:ON<",
      ">--TMS1:LFO1:none<",
      ">--CLIPPER:LFO1:soft:-0.5:0.2:1.5:-1<",
      ">--BLENDER:LFO1:LFO2:mix<",
      ">--BLENDER:0.5:LFO3:mul<",
      ">--INPUTBLENDER:LFO4:OFF:mix<",
      ">--EXTERNAL:rec<",
      ">--DELAYER:48:LFO1<",
      ">--FEEDBACKFACTOR:0.25<",
      ">--FEEDBACKSOURCE:LFO1<",
      ">--GAINDRYFACTOR:0.501187:1<",
      ">--AUX2:LFO2<",
      ">--SMOOTH:8<",
      ">--PRM1<",
      ">--H:H1<",
      ">--H1<",
      ">--ELEMENT<",
      ">--H:H2<",
      ">--H2<",
      ">--ELEMENT<",
      ">--H:H3<",
      ">--A:A1<",
      ">--RAW2<",
      ">--ELEMENT<",
      ">--starting H1<",
      ">--end H1<",
      ">--starting H2<",
      ">--end H2<",
      ">--starting raw 2<",
      ">--end raw 2<",
      ">-load_ ends<",
      ">-buffers allocation starts<",
  };
  // Compares the lists as a whole, so an extra, missing or reordered line fails the test.
  EXPECT_EQ(got, golden);
}

// A throw inside a stage must not escape the load: it returns false, names the section in the log
// and leaves the program empty but usable. The last row has no EXTERNAL2 of its own; there the
// error comes from dropping the earlier instance.
TEST(CoreProgStage, StageThatThrowsFailsTheParse) {
  const struct {
    const char* label;
    const char* body;
    const char* line;
    bool poollimit;  // the pool refuses every further block
    bool badalloc;   // the processor's release throws std::bad_alloc
  } cases[] = {
      {"delayer lines beyond the pool limit", "<DELAYER><DELAY>1000</DELAY></DELAYER>",
       "***ERROR***>Error in tag DELAYER", true, false},
      {"allocation failure inside a module instance", "<EXTERNAL2><FUN>rec</FUN></EXTERNAL2>",
       "***ERROR***>Error in tag EXTERNAL2", false, true},
      {"allocation failure releasing an instance the program drops", "",
       "***ERROR***>Error in tag EXTERNAL2", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ProgStageRig g;
    ASSERT_TRUE(g.load("<CATEGORY>C</CATEGORY><EXTERNAL2><FUN>rec</FUN></EXTERNAL2>" + raw(2)));
    // The instance has to be prepared, because dropping an unprepared one doesn't call the release
    // callback and the armed exception would never be thrown.
    ASSERT_EQ(g.prog.externals[1]->prepr(48000, 64, g.rig.fsys, 0), 0);
    LogCapture cap(3);
    CorePool& pool = *g.prog.delayer->pool;
    // The load first gives the earlier program's blocks back: the limit
    // refuses every request whatever is out then.
    if (c.poollimit) pool.limit(0, true);
    // Armed only after the first load and prepr(), so the next release is the one made by the load
    // under test.
    rec.throwonrelease = c.badalloc;
    // The body again holds a category and a raw set. The checks below find neither, so what was
    // read beside the failing stage is thrown away too.
    EXPECT_FALSE(g.load(std::string("<CATEGORY>C</CATEGORY>") + c.body + raw(2)));
    // Lifted before the checks, since the load at the end needs pool blocks again.
    pool.limit(0, false);
    const std::vector<std::string> lines = cap.lines();
    EXPECT_TRUE(hasProgStage(lines, c.line)) << ::testing::PrintToString(lines);
    // The closing line is logged on the failure path as well, and nothing follows it.
    EXPECT_EQ(lines.back(), ">-load_ ends<");
    EXPECT_EQ(g.prog.loaded, 0);
    EXPECT_STREQ(g.prog.category[0].text(), "");
    // The bound is inclusive: elemcount is itself a valid index here.
    for (int e = 0; e <= g.prog.elemcount; ++e) EXPECT_FALSE(g.prog.elems.at(static_cast<uint32_t>(e))->tree.valid());
    for (const CoreStge& r : g.prog.raws) EXPECT_FALSE(r.tree.valid());
    for (const auto& p : g.prog.prms) EXPECT_EQ(p->isset, 0);
    // The next load works.
    g.prog.externals[1]->unlod();
    EXPECT_TRUE(g.load(raw(2)));
    EXPECT_EQ(g.prog.raws[1].value, 1);
  }
}

// A rate of zero or below is ignored and the 48000 set by the rig stays in force.
TEST(CoreProgStage, SampleRateSetterKeepsARateAboveZero) {
  ProgStageRig g;
  for (int32_t r : {0, -48000}) {
    g.prog.srate(r);
    EXPECT_EQ(g.prog.samplerate, 48000) << r;
  }
  g.prog.srate(96000);
  EXPECT_EQ(g.prog.samplerate, 96000);
  // The loader's conversions read the rate of that moment.
  ASSERT_TRUE(g.load("<DELAYER><DELAY>1000</DELAY></DELAYER>"));
  // The same 1000 us that gave 48 samples at 48 kHz give 96 at the new rate.
  EXPECT_EQ(g.prog.delayer->rec.maxdelay, 96);
}
