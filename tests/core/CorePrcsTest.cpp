// The engine instance's construction and destruction without a worker
// thread: members after construction, the set-up name and preset library per
// instance, skin choice, the configuration text argument, injected pool
// failures and a thread the system refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/core/SkinPick.h"
#include "engine/platform/Thread.h"
#include "tests/core/PrcsRig.h"
#include "tests/runtime/LogCapture.h"

namespace {

bool logged(const LogCapture& log, const std::string& text) {
  const auto lines = log.lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

const char* const kDied = "CorePrcs main died";

}  // namespace

// Instances 1 and 2: everything built, standby with the boot pending, the
// numbered set-up name, the preset library for instance 1 only, and the pool
// back at its starting byte count after destruction.
TEST(CorePrcsLifecycle, InstancesOneAndTwoUnthreaded) {
  struct Case {
    const char* label;
    int32_t instance;
    const char* setup;
    bool presets;
  };
  const Case cases[] = {
      {"instance 1 keeps the set-up name and has presets", 1, "SETUP.XML", true},
      {"instance 2 numbers the set-up name, no presets", 2, "SETUP2.XML", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogCapture log(7);
    PrcsRig rig;
    const int64_t before = rig.pool->allocated();
    {
      auto p = rig.build(c.instance, rig.master("<HDIMMAX>3</HDIMMAX><SETUPROMNAME>SETUP.XML</SETUPROMNAME>"
                                                "<PRESETSUBPATH>PRESETS/</PRESETSUBPATH>"));
      ASSERT_FALSE(p->failed());
      EXPECT_FALSE(p->threaded());
      EXPECT_STREQ(p->setuptitle().text(), c.setup);
      EXPECT_EQ(p->presetlibrary().valid(), c.presets);
      ASSERT_EQ(p->kernelunits().size(), 4u);
      EXPECT_STREQ(p->kernelunits()[0].name.text(), "H1");
      EXPECT_STREQ(p->kernelunits()[3].name.text(), "H4");
      EXPECT_EQ(p->kernelunits()[3].players.size(), 2u);
      EXPECT_EQ(p->unitrecords().size(), 8u);
      EXPECT_EQ(p->standbystate()->value(), 1);
      EXPECT_EQ(p->bootpending()->value(), 1);
      EXPECT_EQ(p->clipstate()->value(), 0);
      EXPECT_EQ(p->bypassstate()->value(), 1);
      ASSERT_TRUE(p->program().valid());
      EXPECT_EQ(p->program()->samplerate, 48000);
      EXPECT_EQ(p->extmodules().size(), 12u);
      EXPECT_EQ(p->masterfollowers().size(), 6u);
      // Every work ring carries a mirrored tail of one DSP buffer.
      for (int r = 0; r < CorePrcs::kRings; ++r)
        for (const CorePbuf& b : p->workbuffers()[r]) EXPECT_EQ(b.count(), p->sizing().work + p->sizing().dspbf);
      EXPECT_GT(rig.pool->allocated(), before);
    }
    EXPECT_EQ(rig.pool->allocated(), before);
    EXPECT_TRUE(logged(log, kDied));
  }
}

// The fade tables exist only for fades of at least 512 samples; the fade-in
// table rises where the fade-out table falls.
TEST(CorePrcsLifecycle, FadeTablesFollowTheFadeLengths) {
  PrcsRig rig;
  auto p = rig.build(2, rig.master("<FADEOUTBYPASS>500000</FADEOUTBYPASS><FADEINBYPASS>100000</FADEINBYPASS>"));
  ASSERT_FALSE(p->failed());
  ASSERT_GE(p->sizing().fadeOut, 512);
  ASSERT_EQ(p->fadeouttable().count(), p->sizing().fadeOut);
  ASSERT_EQ(p->fadeintable().count(), p->sizing().fadeIn);
  EXPECT_DOUBLE_EQ(p->fadeouttable().dbl()[0], 1.0);
  EXPECT_NEAR(p->fadeintable().dbl()[0], 0.0, 1e-12);
  EXPECT_TRUE(p->fadebuffers()[0].valid() && p->fadebuffers()[1].valid());

  auto q = rig.build(2, rig.master("<FADEOUTBYPASS>10000</FADEOUTBYPASS>"));
  EXPECT_EQ(q->fadeouttable().count(), 0);
  EXPECT_EQ(q->fadeintable().count(), 0);
  EXPECT_FALSE(q->fadebuffers()[0].valid());
}

// Members that the configuration switches on or off while the instance is
// built.
TEST(CorePrcsLifecycle, ConstructionSwitches) {
  struct Case {
    const char* label;
    const char* keys;
    bool rateplans, extdelay, disableevf, masterevf;
    double trim;
  };
  const Case cases[] = {
      {"defaults", "", false, false, false, true, 1.0},
      {"dynamic rate conversion", "<DYNAMICRATECONVERSION>1</DYNAMICRATECONVERSION>", true, false, false, true, 1.0},
      {"external delay compensation", "<EXTDELAYCOMPENSATION>64</EXTDELAYCOMPENSATION>", false, true, false, true, 1.0},
      {"ghost", "<GHOST>1</GHOST>", false, false, true, true, 1.0},
      {"ghost kept whole", "<GHOST>1</GHOST><DISABLEGHOSTOPTIMIZATIONS>1</DISABLEGHOSTOPTIMIZATIONS>", false, false,
       false, true, 1.0},
      {"no heuristic optimisation", "<HEURISTICOPTIMIZATIONTYPE>0.0</HEURISTICOPTIMIZATIONTYPE>", false, false, false,
       false, 1.0},
      // The text "0" is the configuration's missing value: the default
      // optimisation stays on.
      {"heuristic optimisation as the missing-value text", "<HEURISTICOPTIMIZATIONTYPE>0</HEURISTICOPTIMIZATIONTYPE>",
       false, false, false, true, 1.0},
      {"gain-pad trim sync", "<GAINPADINTRIMSYNC>1</GAINPADINTRIMSYNC>", false, false, false, true, 0.0},
  };
  PrcsRig rig;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto p = rig.build(2, rig.master(c.keys));
    ASSERT_FALSE(p->failed());
    EXPECT_EQ(p->rateplantable().valid(), c.rateplans);
    EXPECT_EQ(p->extdelayline().valid(), c.extdelay);
    EXPECT_TRUE(p->feedbackdelay().valid() && p->drydelayline().valid());
    EXPECT_EQ(p->configuration().DISABLEEVF != 0, c.disableevf);
    EXPECT_EQ(p->configuration().DISABLEMASTEREVF != 0, c.masterevf);
    for (double t : p->trimgains()) EXPECT_EQ(t, c.trim);
  }
}

// A configuration text other than "0" is parsed and the file beside the
// engine is not read; an empty text has no MASTER, so every key keeps its
// default.
TEST(CorePrcsLifecycle, ConfigurationTextReplacesTheFile) {
  PrcsRig rig;
  rig.tmp.put("cfg/TALVON2.XML", "<MASTER><HDIMMAX>2</HDIMMAX></MASTER>");
  struct Case {
    const char* label;
    std::string text;
    std::size_t units;
  };
  const Case cases[] = {
      {"file", "0", 3},
      {"text", "<MASTER><HDIMMAX>5</HDIMMAX></MASTER>", 6},
      {"empty text", "", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto p = rig.build(2, c.text);
    ASSERT_FALSE(p->failed());
    EXPECT_EQ(p->kernelunits().size(), c.units);
  }
}

// The program library gets the data path, the sub-paths, the cache flag
// and the dictionary; the catalogue only when it holds a module.
TEST(CorePrcsLifecycle, ProgramLibraryConstructionValues) {
  PrcsRig rig;
  rig.libs->modules = 2;
  auto p = rig.build(2, rig.master("<CACHESUBPATH>CACHE/</CACHESUBPATH><PROGRAMSUBPATH>PROG/</PROGRAMSUBPATH>"
                                   "<MODULEPROGRAMSUBPATH>MODP/</MODULEPROGRAMSUBPATH>"
                                   "<DICTIONARYSUBPATH>DICT/</DICTIONARYSUBPATH>"
                                   "<DICTIONARYROMNAME>D.XML</DICTIONARYROMNAME>"));
  ASSERT_FALSE(p->failed());
  ASSERT_EQ(rig.libs->made.size(), 1u);
  const PlibArgs& a = rig.libs->made[0];
  EXPECT_EQ(std::string(a.datadir.text()), rig.datadir);
  EXPECT_STREQ(a.progsub.text(), "PROG/");
  EXPECT_STREQ(a.cachesub.text(), "CACHE/");
  EXPECT_EQ(a.cacheon, 1);
  EXPECT_EQ(a.cache2nd, 0);
  EXPECT_EQ(a.fsys.get(), p->contextfiles().get());
  EXPECT_EQ(rig.libs->dictpaths, std::vector<std::string>{rig.datadir + "DICT/D.XML"});
  const std::vector<std::string> calls{"lib1 setdc 1", "lib1 setmc MODP/"};
  EXPECT_EQ(rig.libs->calls, calls);

  // Argument 6 turns the cache off; without modules no catalogue is given.
  rig.libs->made.clear();
  rig.libs->calls.clear();
  rig.libs->modules = 0;
  PrcsInit in = rig.init(2, rig.master("<CACHESUBPATH>CACHE/</CACHESUBPATH>"));
  in.nocache = 1;
  CorePrcs q(std::move(in), rig.make());
  ASSERT_EQ(rig.libs->made.size(), 1u);
  EXPECT_EQ(rig.libs->made[0].cacheon, 0);
  EXPECT_EQ(rig.libs->calls, std::vector<std::string>{"lib1 setdc 1"});
}

// Preset library of instance 1: from a folder (made on disk), from a
// container, and from the containers that match a root name.
TEST(CorePrcsLifecycle, PresetLibraryOfInstanceOne) {
  {
    SCOPED_TRACE("folder");
    PrcsRig rig;
    auto p = rig.build(1, rig.master("<PRESETSUBPATH>PRESETS</PRESETSUBPATH><SETUPROMNAME>SETUP.XML</SETUPROMNAME>"));
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(rig.libs->made.size(), 2u);
    const PlibArgs& a = rig.libs->made[1];
    EXPECT_EQ(std::string(a.datadir.text()), rig.datadir + "PRESETS/");
    EXPECT_TRUE(TempDir::isDir(rig.datadir + "PRESETS"));
    EXPECT_STREQ(a.cachesub.text(), "TEMP/");
    EXPECT_EQ(a.cacheon, 1);
    EXPECT_EQ(a.cache2nd, 0);
    EXPECT_TRUE(a.altdirs.empty());
    EXPECT_FALSE(a.fsys.valid());
    const std::vector<std::string> calls{"lib1 setdc 1", "lib2 setdc 1", "lib2 ldbnk SETUP.XML 0 1", "lib2 scan 0",
                                         "lib2 ldbnk 0 2 0"};
    EXPECT_EQ(rig.libs->calls, calls);
    EXPECT_EQ(p->presetprograms(), rig.libs->inrow);
  }
  {
    SCOPED_TRACE("container");
    PrcsRig rig;
    auto p = rig.build(1, rig.master("<PRESETSUBPATH>PRESETS.T2S</PRESETSUBPATH>"));
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(rig.libs->made.size(), 2u);
    EXPECT_EQ(rig.libs->made[1].cache2nd, 1);
    EXPECT_EQ(rig.libs->made[1].cacheon, 0);
    EXPECT_STREQ(rig.libs->made[1].famsub.text(), "0");
    ASSERT_TRUE(p->presetfiles().valid());
    EXPECT_EQ(rig.libs->made[1].fsys.get(), p->presetfiles().get());
    EXPECT_EQ(p->presetprograms(), rig.libs->inrow);
  }
  {
    SCOPED_TRACE("root name");
    PrcsRig rig;
    rig.tmp.put("data/PRE_A.T2S", "x");
    rig.tmp.put("data/PRE_B.T2S", "x");
    rig.tmp.put("data/OTHER.T2S", "x");
    auto p = rig.build(1, rig.master("<PRESETSUBPATHROOTNAME>PRE_</PRESETSUBPATHROOTNAME>"
                                     "<PRESETSUBPATH>PRESETS/</PRESETSUBPATH><SETUPROMNAME>S.XML</SETUPROMNAME>"));
    ASSERT_FALSE(p->failed());
    ASSERT_EQ(rig.libs->made.size(), 2u);
    EXPECT_EQ(rig.libs->made[1].cache2nd, 1);
    const std::vector<std::string> calls{"lib1 setdc 1", "lib2 setdc 1", "lib2 ldbnk S.XML 0 0",
                                         "lib2 ldbnk S.XML 0 0"};
    EXPECT_EQ(rig.libs->calls, calls);
    EXPECT_EQ(p->presetprograms(), rig.libs->filled);
    EXPECT_EQ(p->configuration().PRESETSUBPATH.size(), 0);
    EXPECT_FALSE(TempDir::isDir(rig.datadir + "PRESETS"));
  }
}

// Skin choice: the configured name; none from an empty or missing folder;
// otherwise one entry of the listing (containers and subfolders).
TEST(CorePrcsLifecycle, SkinChoice) {
  PrcsRig rig;
  rig.tmp.dir("data/SKINS");
  {
    auto p = rig.build(2, rig.master("<SKINNAME>Blue</SKINNAME><SKINSUBPATH>SKINS/</SKINSUBPATH>"));
    EXPECT_STREQ(p->skinname().text(), "Blue");
  }
  {
    auto p = rig.build(2, rig.master("<SKINSUBPATH>SKINS/</SKINSUBPATH>"));
    EXPECT_STREQ(p->skinname().text(), "");
  }
  rig.tmp.put("data/SKINS/A.T2S", "x");
  rig.tmp.put("data/SKINS/B.t2s", "x");
  rig.tmp.put("data/SKINS/notes.txt", "x");
  rig.tmp.dir("data/SKINS/Folder");
  rig.tmp.dir("data/SKINS/.hidden");
  const std::set<std::string> names{"A.T2S", "B.t2s", "Folder"};
  auto p = rig.build(2, rig.master("<SKINSUBPATH>SKINS/</SKINSUBPATH>"));
  EXPECT_EQ(names.count(p->skinname().text()), 1u) << p->skinname().text();
}

// Skin container and merge-skin paths for a folder and a container data
// path, and the merge-skin files that match the merge-skin name.
TEST(CorePrcsLifecycle, SkinPaths) {
  PrcsRig rig;
  rig.tmp.put("data/SKINS/M/Deep_MERGESKIN1.T2S", "x");
  rig.tmp.dir("data/SKINS/M/Deep_MERGESKIN_b");
  rig.tmp.put("data/SKINS/M/Other.T2S", "x");
  {
    SCOPED_TRACE("folder data path");
    auto p = rig.build(2, rig.master("<SKINSUBPATH>SKINS/</SKINSUBPATH><MERGESKINROOTNAME>Deep</MERGESKINROOTNAME>"
                                     "<MERGESKINSUBPATH>M/</MERGESKINSUBPATH><ALTERNATESKINNAME>Alt.T2S"
                                     "</ALTERNATESKINNAME>"));
    ASSERT_FALSE(p->failed());
    EXPECT_STREQ(p->skinpath().text(), "Alt.T2S");
    const std::string merge = rig.datadir + "SKINS/Deep_MERGESKIN";
    EXPECT_EQ(std::string(p->mergeskinpath().text()), merge);
    std::vector<std::string> files;
    for (const CoreStrg& f : p->mergeskinlist()) files.emplace_back(f.text());
    std::sort(files.begin(), files.end());
    const std::vector<std::string> want{rig.datadir + "SKINS/M/Deep_MERGESKIN1.T2S",
                                        rig.datadir + "SKINS/M/Deep_MERGESKIN_b"};
    EXPECT_EQ(files, want);
  }
  struct Case {
    const char* label;
    const char* alt;
    std::string container;
  };
  const std::string top = rig.tmp.path() + "/";
  const Case cases[] = {
      {"container data path", "", top + "PROD_SKIN.T2S"},
      {"container data path, other skin container", "<ALTERNATESKINNAME>Alt.T2S</ALTERNATESKINNAME>", top + "Alt.T2S"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PrcsInit in = rig.init(2, "<MASTER><DATAPATH>" + top + "PROD.T2S</DATAPATH>" + c.alt + "</MASTER>");
    CorePrcs p(std::move(in), rig.make());
    ASSERT_FALSE(p.failed());
    EXPECT_EQ(std::string(p.skinpath().text()), c.container);
    EXPECT_EQ(std::string(p.mergeskinpath().text()), top + "PROD_MERGESKIN");
    EXPECT_TRUE(p.mergeskinlist().empty());
  }
}

// The generator's picks stay inside the listing for every seed and size,
// and spread over it.
TEST(SkinPick, IndexStaysInsideTheListing) {
  for (int32_t n : {1, 2, 3, 7, 1000, 40000}) {
    std::set<int32_t> seen;
    for (uint32_t seed = 0; seed < 20000; ++seed) {
      SkinPick pick(seed * 2654435761u);
      const int32_t i = pick.index(n);
      ASSERT_GE(i, 0) << n;
      ASSERT_LT(i, n) << n;
      seen.insert(i);
    }
    // Entry int((n - 1) x value / 32767): the last entry needs the top value.
    if (n <= 3) {
      EXPECT_GE(static_cast<int32_t>(seen.size()), n - 1) << n;
    }
  }
  SkinPick pick(1);
  for (int k = 0; k < 100000; ++k) {
    const int32_t v = pick.next();
    ASSERT_GE(v, 0);
    ASSERT_LE(v, SkinPick::kMax);
  }
}

// A pool that fails at any point of construction leaves an instance with the
// failed flag that is destroyed without the shutdown steps, without the
// "main died" line and with every byte back in the pool.
TEST(CorePrcsLifecycle, PoolFailureMidConstruction) {
  LogCapture log(7);
  PrcsRig rig;
  rig.usepool(FailingPool::make());
  const std::string text = rig.master("<HDIMMAX>2</HDIMMAX><THREADS>1</THREADS>");
  const int64_t before = rig.pool->allocated();
  int64_t total = 0;
  {
    PrcsInit in = rig.init(1, text);
    FailingPool::arm(-1);
    CorePrcs whole(std::move(in), rig.make());
    total = FailingPool::calls.load();
    ASSERT_FALSE(whole.failed());
  }
  ASSERT_GT(total, 10);
  for (int64_t at : {int64_t{0}, int64_t{1}, total / 7, total / 3, total / 2, total - 1}) {
    SCOPED_TRACE("failing from allocation " + std::to_string(at) + " of " + std::to_string(total));
    std::filesystem::remove(log.path());
    {
      PrcsInit in = rig.init(1, text);
      FailingPool::arm(at);
      CorePrcs p(std::move(in), rig.make());
      FailingPool::arm(-1);
      EXPECT_TRUE(p.failed());
      EXPECT_FALSE(p.alive());
    }
    EXPECT_EQ(rig.pool->allocated(), before);
    EXPECT_FALSE(logged(log, kDied));
  }
}

// A worker thread the system refuses leaves the instance unthreaded, logged,
// and its destruction needs no worker.
TEST(CorePrcsLifecycle, RefusedThreadGivesUnthreadedInstance) {
  LogCapture log(7);
  PrcsRig rig;
  PrcsInit in = rig.init(2, rig.master("<THREADS>1</THREADS>"));
  plat::failNextThreadStarts(1);
  auto p = std::make_unique<CorePrcs>(std::move(in), rig.make());
  plat::failNextThreadStarts(0);
  ASSERT_FALSE(p->failed());
  EXPECT_TRUE(p->sizing().worker);
  EXPECT_FALSE(p->threaded());
  EXPECT_FALSE(p->alive());
  EXPECT_TRUE(logged(log, "unthreaded"));
  p.reset();
  EXPECT_TRUE(logged(log, kDied));
}
