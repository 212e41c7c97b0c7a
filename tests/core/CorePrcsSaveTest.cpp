// Program saving and the state helpers of an engine instance: a program
// saved to its file and loaded again, the file's form kept, names that would
// leave the program folder, PRM bindings, the sample-rate setter, the standby
// and bypass cells and the master meter set-up.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "engine/program/CorePrm_.h"
#include "engine/core/PrcsCodes.h"
#include "tests/core/PrcsRig.h"
#include "tests/core/PrcsHooks.h"

namespace {

namespace fs = std::filesystem;

CoreXml_& xdoc(CorePrcs& p) { return *dynamic_cast<CoreXml_*>(p.programdocument().get()); }

// install: what the loader does around the program object: the document
// parsed (from a text, or from a file when `file` is set), the program
// loaded from it and installed (the instance's copies of the program rate
// and the sibling-element values among what the installation takes).
bool install(CorePrcs& p, const std::string& src, bool file = false) {
  CoreXml_& d = xdoc(p);
  const CoreXmln* root = file ? d.rdfil(CoreStrg(src.c_str()), false) : d.parse(CoreStrg(src.c_str()));
  if (root == nullptr) return false;
  p.program()->setfsys(p.programfiles());
  if (!p.program()->load_(root, false, false, false, false, 0, 0)) return false;
  p.lckpd();
  const bool installed = p.instl();
  p.ulkpd();
  if (!installed) return false;
  return true;
}

const char* const kProgram =
    "<PROGRAM><NAME>Saved</NAME><MIX1>0.25</MIX1><GAINOUT>-6.5</GAINOUT><PROGRAMRATE>250</PROGRAMRATE>"
    "<VORSEKELEMENTNAME>Sib</VORSEKELEMENTNAME><A1><GAIN>-3</GAIN></A1></PROGRAM>";

// state: the program fields the round trip compares.
std::string state(CoreProg& p) {
  std::ostringstream o;
  o << p.name.text() << " mix1 " << p.controls[0]->value[0] << " gainout " << p.controls[9]->value[0] << " rate "
    << p.programrate << " sib " << p.vorsekelementname.text() << " pad " << int(p.hasgainpad);
  return o.str();
}

// SaveRig: an instance whose program was loaded from library slot 3 (a
// plain program file and its vector container; enciphered when `guarded`,
// so that it may not be saved), the slot's file for saving being
// PROGS/saved.xml.
struct SaveRig : PrcsRig {
  std::unique_ptr<CorePrcs> p;
  std::string progdir = datadir + "PROGS/";
  explicit SaveRig(bool guarded = false) {
    fs::create_directories(progdir);
    p = build(1, master("<PROGRAMSUBPATH>PROGS/</PROGRAMSUBPATH>"));
    libs->slotfiles[3] = "PROGS/three.xml";
    libs->texts[3] = kProgram;
    container("vec3", "three.wav", "RIFF");
    if (guarded) libs->enciphered = 3;
    const bool loaded = p->loadp(3, false, false, false, false);
    EXPECT_TRUE(loaded);
    EXPECT_EQ(p->unsaveable(), guarded ? 1 : 0);
    libs->files[3] = "PROGS/saved.xml";
  }
};

}  // namespace

// Saved then loaded again: the same program, changed values included; the
// file is the slot's name with ".T2P" and replaces the one there.
TEST(CorePrcsSave, SaveThenReloadGivesTheSameProgram) {
  SaveRig r;
  ASSERT_FALSE(r.p->failed());
  ASSERT_TRUE(install(*r.p, kProgram));
  r.p->program()->name = CoreStrg("Changed");
  r.p->program()->controls[0]->setrw(0.5, true, true, false);
  const std::string before = state(*r.p->program());

  ASSERT_TRUE(r.p->svfil());
  const std::string path = r.progdir + "saved.T2P";
  ASSERT_TRUE(fs::exists(path));
  EXPECT_EQ(TempDir::read(path).find('{'), std::string::npos) << "a new file is XML";

  auto q = r.build(1, r.master("<PROGRAMSUBPATH>PROGS/</PROGRAMSUBPATH>"));
  ASSERT_TRUE(install(*q, path, true));
  EXPECT_EQ(state(*q->program()), before);
  EXPECT_EQ(q->program()->programrate, 250);

  // prgtx gives the document the file holds.
  CoreStrg text;
  EXPECT_NE(std::string(r.p->prgtx(text).text()).find("Changed"), std::string::npos);
}

// The own-rate flag decides PROGRAMRATE: the effective rate, or no key.
TEST(CorePrcsSave, ProgramRateFollowsTheOwnRateFlag) {
  SaveRig r;
  ASSERT_TRUE(install(*r.p, kProgram));
  // The rate setting makes 4000 us the effective rate (a gain-only program:
  // no rounding to a kernel block).
  r.p->setrl(4000);
  CoreStrg text;
  auto rate = [&]() -> std::string {
    CoreXml_ d;
    const CoreXmln* root = d.parse(r.p->prgtx(text));
    const CoreXmln* k = root ? root->findc(CoreStrg("PROGRAM"))->findc(CoreStrg("PROGRAMRATE")) : nullptr;
    return k == nullptr ? "-" : k->first()->name.trim().text();
  };
  EXPECT_EQ(rate(), "4000");
  // A program without a rate of its own runs at the configured one.
  std::string unrated = kProgram;
  unrated.erase(unrated.find("<PROGRAMRATE>"), std::string("<PROGRAMRATE>250</PROGRAMRATE>").size());
  ASSERT_TRUE(install(*r.p, unrated));
  ASSERT_FALSE(r.p->runsownrate());
  EXPECT_EQ(rate(), "-");
}

// The installation takes the program's sibling element: its name and group
// are what the instance answers and saves, and a program without them
// leaves no name and the configuration's group.
TEST(CorePrcsSave, InstallationTakesTheSiblingElement) {
  SaveRig r;
  const std::string base = r.p->getbs(prcscode::txt::kElementGroup, nullptr).text();
  const std::string grouped = "<PROGRAM><NAME>Grouped</NAME><VORSEKELEMENTNAME>Sib</VORSEKELEMENTNAME>"
                              "<VORSEKGROUP>Grp</VORSEKGROUP><A1><GAIN>-3</GAIN></A1></PROGRAM>";
  const std::string plain = "<PROGRAM><NAME>Plain</NAME><A1><GAIN>-3</GAIN></A1></PROGRAM>";
  struct Case {
    const char* label;
    const std::string& program;
    const char* name;
    std::string group;
  };
  const Case cases[] = {
      {"a program with a sibling element", grouped, "Sib", "Grp"},
      {"a program without one after it", plain, "", base},
      {"the first one again", grouped, "Sib", "Grp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(install(*r.p, c.program));
    EXPECT_EQ(std::string(r.p->getbs(prcscode::txt::kElementName, nullptr).text()), c.name);
    EXPECT_EQ(std::string(r.p->getbs(prcscode::txt::kElementGroup, nullptr).text()), c.group);
  }
}

// An existing JSON file stays JSON and loads again.
TEST(CorePrcsSave, JsonStaysJson) {
  SaveRig r;
  ASSERT_TRUE(install(*r.p, kProgram));
  const std::string path = r.progdir + "saved.T2P";
  ASSERT_TRUE(xdoc(*r.p).save(CoreStrg(path.c_str()), true, false, true));
  ASSERT_EQ(TempDir::read(path).find('<'), std::string::npos);
  r.p->program()->name = CoreStrg("AsJson");

  ASSERT_TRUE(r.p->svfil());
  const std::string text = TempDir::read(path);
  EXPECT_EQ(text.find('<'), std::string::npos) << text;
  auto q = r.build(1, r.master("<PROGRAMSUBPATH>PROGS/</PROGRAMSUBPATH>"));
  ASSERT_TRUE(install(*q, path, true));
  EXPECT_TRUE(xdoc(*q).jsonmode());
  EXPECT_STREQ(q->program()->name.text(), "AsJson");
}

// Nothing is written for a program marked not to be saved, a slot without a
// file, or a name that would leave the program folder; slot 0 saves through
// the second data-path manager.
TEST(CorePrcsSave, WhatIsNotWrittenAndWhere) {
  const struct {
    const char* label;
    const char* name;  // null: the slot has no file
    bool nosave;
  } cases[] = {
      {"no-save flag", "PROGS/saved.xml", true},
      {"slot without a file", nullptr, false},
      {"parent folder", "../escaped.xml", false},
      {"parent folder inside the name", "PROGS/../../escaped.xml", false},
      {"backslash parent", "PROGS\\..\\..\\escaped.xml", false},
      {"absolute path", "/tmp/escaped.xml", false},
      {"drive prefix", "C:escaped.xml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SaveRig r(c.nosave);
    ASSERT_TRUE(install(*r.p, kProgram));
    r.libs->files.clear();
    if (c.name) r.libs->files[3] = c.name;
    EXPECT_FALSE(r.p->svfil());
    for (const auto& e : fs::recursive_directory_iterator(r.tmp.path()))
      EXPECT_NE(e.path().extension(), ".T2P") << e.path();
    EXPECT_FALSE(fs::exists("/tmp/escaped.T2P"));
  }

  {
    SCOPED_TRACE("the file is a link to a file outside");
    SaveRig r;
    ASSERT_TRUE(install(*r.p, kProgram));
    const std::string outside = r.tmp.put("outside.txt", "keep");
    fs::create_symlink(outside, r.progdir + "saved.T2P");
    EXPECT_FALSE(r.p->svfil());
    EXPECT_EQ(TempDir::read(outside), "keep");
  }

  SaveRig r;
  ASSERT_TRUE(install(*r.p, kProgram));
  const std::string other = r.tmp.dir("second") + "/";
  fs::create_directories(other + "PROGS");
  r.p->datafiles()->setdr(CoreStrg(other.c_str()));
  // Program 0 loaded (its text from the library, no files of its own).
  r.libs->texts[0] = kProgram;
  ASSERT_TRUE(r.p->loadp(0, false, false, false, false));
  r.libs->files[0] = "PROGS/zero.xml";
  ASSERT_TRUE(r.p->svfil());
  EXPECT_TRUE(fs::exists(other + "PROGS/zero.T2P"));
  EXPECT_FALSE(fs::exists(r.progdir + "zero.T2P"));
}

// PRM bindings: the first visible PRM with the control's number as PRELABEL.
TEST(CorePrcsSave, PrmBindingsTable) {
  struct Prm {
    int j;
    bool visible;
    const char* label;
  };
  const struct {
    const char* label;
    int16_t mixes;
    std::vector<Prm> prms;
    std::vector<std::pair<int, int>> modes;  // control, mode
  } cases[] = {
      {"first visible PRM wins", 0, {{3, true, "2"}, {5, true, "2"}}, {{1, 3}, {0, -1}}},
      {"hidden PRM never binds", 0, {{3, false, "2"}, {5, true, "2"}}, {{1, 5}}},
      {"hidden only", 0, {{3, false, "1"}}, {{0, -1}}},
      {"controls 0 and 7", 0, {{0, true, "1"}, {15, true, "8"}}, {{0, 0}, {7, 15}, {8, -1}}},
      {"gains take no PRM", 0, {{1, true, "9"}, {2, true, "10"}}, {{8, -1}, {9, -1}}},
      {"two mix controls", 2, {{4, true, "11"}, {6, true, "12"}, {7, true, "13"}}, {{10, 4}, {11, 6}, {12, -1}}},
      {"no mix controls", 0, {{4, true, "11"}}, {{10, -1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master("<EXPANDEDMIXES>" + std::to_string(c.mixes) + "</EXPANDEDMIXES>"));
    for (int k = 0; k < CoreProg::kControls; ++k) p->program()->controls[k]->mode = 99;
    for (const Prm& m : c.prms) {
      p->program()->prms[m.j]->visible = m.visible ? 1 : 0;
      p->program()->prms[m.j]->prelabel = CoreStrg(m.label);
    }
    p->prmas();
    for (const auto& [ctl, mode] : c.modes) EXPECT_EQ(p->program()->controls[ctl]->mode, mode) << "control " << ctl;
    EXPECT_EQ(p->program()->controls[127]->mode, -1);
  }
}

// The PRM settings bind the controls again: visibility (bool set 196),
// PRELABEL (text set 197) and the exchange of two PRMs (command 205).
TEST(CorePrcsSave, PrmSettingsRefreshTheBindings) {
  PrcsRig rig;
  // The kernel slots' timing given (OTIMED): the boot measures nothing.
  auto p = rig.build(1, rig.master("<OTIMED>3</OTIMED>"));
  ASSERT_FALSE(p->failed());
  ASSERT_TRUE(rig.boot(*p));
  CoreProg& g = *p->program();
  CoreCidx three{3, 0};
  p->setbb(196, true, &three);
  EXPECT_EQ(g.controls[1]->getmd(), -1) << "a PRM without PRELABEL binds nothing";
  p->setbs(197, CoreStrg("2"), &three);
  EXPECT_EQ(g.controls[1]->getmd(), 3);
  p->setbs(197, CoreStrg("4"), &three);
  EXPECT_EQ(g.controls[1]->getmd(), -1);
  EXPECT_EQ(g.controls[3]->getmd(), 3);
  p->setbb(196, false, &three);
  EXPECT_EQ(g.controls[3]->getmd(), -1) << "a hidden PRM binds nothing";
  p->setbb(196, true, &three);
  ASSERT_EQ(g.controls[3]->getmd(), 3);
  CoreCidx swap{3, 6};
  p->setbv(205, &swap);
  EXPECT_EQ(g.controls[3]->getmd(), 6) << "the PRM moved to place 6";
}

// The engine sample-rate setter.
TEST(CorePrcsSave, SampleRateSetterTable) {
  constexpr int32_t kCaller = 32000;
  const struct {
    const char* label;
    int32_t rate;
    bool fromprog;
    int32_t prograte;
    bool changed;
    int32_t samplerate, init, progafter, callrate;
  } cases[] = {
      {"same rate changes only the initial rate", 48000, false, 44100, false, 48000, 48000, 44100, kCaller},
      {"new rate", 96000, false, 44100, true, 96000, 96000, 96000, -1},
      {"from the program", 96000, true, 44100, true, 44100, 44100, 44100, -1},
      {"from the program at the instance's rate", 96000, true, 48000, false, 48000, 48000, 48000, kCaller},
      {"rate 0 leaves the program's rate", 0, false, 44100, true, 0, 0, 44100, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PrcsRig rig;
    // The caller's rate, forced to 48000 by the configuration: a rate none
    // of the cases sets.
    PrcsInit init = rig.init(1, rig.master("<FORCEINITRATE>48000</FORCEINITRATE>"));
    init.rate = kCaller;
    auto p = std::make_unique<CorePrcs>(init, rig.make());
    ASSERT_EQ(p->currentrate(), 48000);
    ASSERT_EQ(p->callerrate(), kCaller);
    p->program()->samplerate = c.prograte;
    for (auto& u : p->kernelunits()) u.slot->rate = 1;
    EXPECT_EQ(p->setsr(c.rate, c.fromprog), c.changed);
    EXPECT_EQ(p->currentrate(), c.samplerate);
    EXPECT_EQ(p->initialrate(), c.init);
    EXPECT_EQ(p->program()->samplerate, c.progafter);
    EXPECT_EQ(p->callerrate(), c.callrate);
    for (auto& u : p->kernelunits()) EXPECT_EQ(u.slot->rate, c.changed ? 48000 : 1);
    // The lock pair is free again.
    EXPECT_TRUE(p->processinglock()->tryac());
    p->processinglock()->relse();
  }
}

// Standby goes through the process entry's request, without a crossfade;
// SOFTWAREBYPASS keeps standby and bypass on.
TEST(CorePrcsSave, StandbyAndBypassCells) {
  const struct {
    const char* label;
    bool on, softbypass;
    int8_t request;
    int32_t bypass;
  } cases[] = {
      {"on", true, false, 1, 1},
      {"off", false, false, 0, 0},
      {"off under SOFTWAREBYPASS", false, true, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(""));
    // A switch with its crossfade, applied (no block runs), leaves its fade
    // flag raised; the state setting posts its request without one.
    p->smpby(p->standbystate()->value() == 0, 0, true);
    ASSERT_EQ(PrcsHooks::standby(*p).request, -1);
    ASSERT_EQ(PrcsHooks::standby(*p).fade, 1);
    p->program()->softwarebypass = c.softbypass ? 1 : 0;
    p->setsb(c.on);
    EXPECT_EQ(PrcsHooks::standby(*p).request, c.request);
    EXPECT_EQ(PrcsHooks::standby(*p).fade, 0);
    p->setbp(c.on);
    EXPECT_EQ(p->bypassstate()->value(), c.bypass);
  }
  PrcsRig rig;
  auto p = rig.build(1, rig.master(""));
  p->setbb(prcscode::bln::kBypassProcessing, false, nullptr);
  EXPECT_FALSE(p->getsb());
  p->setbb(prcscode::bln::kBypassProcessing, true, nullptr);
  EXPECT_TRUE(p->getsb());
}

// Master meter set-up at 48000 Hz: kind, attack and release in samples,
// sample-rate argument, overshoot and stages of followers 0-3 and 4-5.
TEST(CorePrcsSave, MeterSetupTable) {
  struct F {
    int16_t kind;
    double minatk, minrel, fs, overshoot;
    int32_t order;
  };
  const F meter45{4, 14400, 14400, 1.0, 0.0, 1};
  const struct {
    const char* label;
    int16_t type;
    F f03;
  } cases[] = {
      {"type 2", 2, {2, 2880, 1440, 1.0, 0.0, 1}},
      {"type 8", 8, {8, 96000, 0, 1.0, 0.0, 1}},
      {"type 33", 33, {33, 14400, 14400, 48000.0, 0.1, 2}},
      {"type 5", 5, {5, 14400, 14400, 1.0, 0.0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    PrcsRig rig;
    auto p = rig.build(1, rig.master(""));
    ASSERT_EQ(p->masterfollowers().size(), 6u);
    p->mtrst(c.type, true);
    EXPECT_EQ(p->configuration().METERTYPE, c.type);
    for (int i = 0; i < 6; ++i) {
      SCOPED_TRACE(i);
      const F& want = i < 4 ? c.f03 : meter45;
      const CoreEvfm::Args a = p->masterfollowers()[static_cast<size_t>(i)]->settings();
      EXPECT_EQ(a.kind, want.kind);
      EXPECT_EQ(a.minatk, want.minatk);
      EXPECT_EQ(a.minrel, want.minrel);
      EXPECT_EQ(a.fs, want.fs);
      EXPECT_EQ(a.overshoot, want.overshoot);
      EXPECT_EQ(a.order, want.order);
      EXPECT_EQ(a.outbal, -1.0);
      EXPECT_STREQ(a.atksrc.text(), "0");
    }
  }

  // Without force, the same type sets nothing up; a new one does.
  PrcsRig rig;
  auto p = rig.build(1, rig.master("<METERTYPE>2</METERTYPE>"));
  // Construction reads the type but sets no follower up for it.
  const int32_t before = p->masterfollowers()[0]->settings().kind;
  ASSERT_NE(before, 2);
  p->mtrst(2, false);
  EXPECT_EQ(p->masterfollowers()[0]->settings().kind, before);
  p->mtrst(33, false);
  EXPECT_EQ(p->masterfollowers()[0]->settings().kind, 33);
}
