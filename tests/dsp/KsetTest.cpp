// Kernel-set selectors: blending by breakpoints and by even spacing, the
// builders over key/value entries, and the trees they refuse.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "engine/documents/CoreWavw.h"
#include "engine/dsp/CoreSvaw.h"
#include "engine/dsp/CoreSvca.h"
#include "engine/dsp/CoreSvcs.h"
#include "engine/dsp/KsetBuild.h"
#include "engine/platform/Settings.h"
#include "tests/support/TempDir.h"

namespace {

// Both blend tables feed this in as a control value and expect the first kernel, so NaN has to be
// caught before the interval search and must not reach the output.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A folder of mono kernels "k<i>.wav" whose samples all equal i + 1.
class Kernels {
 public:
  // Constant samples make a blend readable at any index: one quarter of k1 mixed into k0 gives
  // 0.75 x 1 + 0.25 x 2 = 1.25 throughout. The null last argument leaves out a second channel,
  // which makes the files mono.
  explicit Kernels(int count, int len = 32) {
    for (int i = 0; i < count; ++i) {
      std::vector<double> x(static_cast<size_t>(len), i + 1.0);
      files_.push_back(dir_ + "k" + std::to_string(i) + ".wav");
      wavdump(pool, CoreStrg(files_.back().c_str()), 48000, len, x.data(), nullptr);
    }
  }
  CoreStrg dir() const { return CoreStrg(dir_.c_str()); }

  // Declared before fsys, which is constructed from it; members are initialised in declaration
  // order.
  CoreHndl<CorePool> pool{new CorePool()};
  CoreHndl<CoreFsys> fsys{new CoreFsys(pool)};
  // The builders register each selector here, members included, and hand back plain pointers that
  // the tests do not delete. Its count shows what a build left behind.
  CoreSvhl holder;
  CoreList<nmtext> list;

  void set(const char* name, const char* value) { list.insnm(CoreStrg(name))->value = CoreStrg(value); }

  // twoLevels: set "K" picks between sets A and B (weights 0, 1), each
  // blending two of the first four kernels (weights 0, 1).
  void twoLevels() {
    set("K", "A;B");
    set("KWEIGHT", "0;1");
    set("KAOUTPUT", "k0.wav;k1.wav");
    set("KAWEIGHT", "0;1");
    set("KBOUTPUT", "k2.wav;k3.wav");
    set("KBWEIGHT", "0;1");
  }

  // Entry names are the key plus a suffix, such as KOUTPUT and KWEIGHT. A member name is joined to
  // the root key and not to its parent's: member A of K is read from KA..., and a member B of that
  // one from KB..., which is how hostile chains its levels.
  CoreSvca* build1(const char* key) {
    return ksetbld1(pool, fsys, 48000, 32, holder, list, CoreStrg(key), CoreStrg(key), CoreStrg("WEIGHT"),
                    CoreStrg("OUTPUT"), dir(), 0, nullptr);
  }
  // Takes no weight suffix, since positions follow from the number of kernels. Fades are lengths
  // in samples, and a klen of 0 makes the build fail.
  CoreSvcs* build2(const char* key, int fadein = 0, int fadeout = 0, int klen = 32) {
    return ksetbld2(pool, fsys, 48000, klen, holder, list, CoreStrg(key), CoreStrg(key), CoreStrg("OUTPUT"), dir(),
                    0, fadein, fadeout);
  }

 private:
  const TempDir tmp_;
  // Built from tmp_, so it must stay declared after it. The trailing slash matters: the
  // constructor appends file names directly.
  const std::string dir_ = tmp_.path() + "/";
  std::vector<std::string> files_;
};

// Reads the first channel of the last procs result, so call procs first. The index is arbitrary
// because the samples are constant.
double out0(const CoreSvca& s, int k = 5) { return s.output->chanl(0)[k]; }

TEST(CoreSvca, BreakpointBlendTable) {
  Kernels ks(3);
  ks.set("KOUTPUT", "k0.wav;k1.wav;k2.wav");
  ks.set("KWEIGHT", "0;0.5;1");
  CoreSvca* s = ks.build1("K");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 3);
  // A selector that blends kernels has kmode 1; one that blends member selectors has 0, as the
  // tree test shows.
  EXPECT_EQ(s->kmode, 1);
  EXPECT_STREQ(s->knames.at(1)->text(), "k1.wav");
  struct Case {
    double v;
    bool hard;
    double want;  // kernels hold 1, 2, 3
  } cases[] = {{0.25, false, 1.5}, {-3, false, 1},  {7, false, 3},    {0.5, false, 2},  {0.75, false, 2.5},
               {0.25, true, 1},    {0.99, true, 2}, {kNaN, false, 1}, {std::numeric_limits<double>::infinity(), false, 3},
               {-std::numeric_limits<double>::infinity(), false, 1}};
  // One selector serves all the cases in turn, so each procs call must replace the previous output
  // and not add to it. Values outside the breakpoints clamp to the end kernels. A hard switch
  // takes the lower neighbour unblended: 0.99 still gives k1, which holds 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "weight " << c.v << (c.hard ? " hard" : " blended"));
    const double v[] = {c.v};
    // Runs parallel to v: one flag per control level, picked by the same index as the value.
    const uint8_t h[] = {static_cast<uint8_t>(c.hard)};
    s->procs(v, h, 0);
    EXPECT_DOUBLE_EQ(out0(*s), c.want) << c.v << " hard " << c.hard;
    EXPECT_EQ(s->output->chanl(1)[5], 0.0);  // mono kernels
  }
}

TEST(CoreSvca, SearchFindsTheIntervalAmongManyBreakpoints) {
  // 40 kernels at positions 0, 1, 4, 9, ... (squares): every value between
  // two breakpoints blends exactly those two.
  Kernels ks(40);
  std::string files, bps;
  for (int i = 0; i < 40; ++i) {
    files += (i ? ";k" : "k") + std::to_string(i) + ".wav";
    bps += (i ? ";" : "") + std::to_string(i * i);
  }
  ks.set("KOUTPUT", files.c_str());
  ks.set("KWEIGHT", bps.c_str());
  CoreSvca* s = ks.build1("K");
  ASSERT_NE(s, nullptr);
  const uint8_t h[] = {0};
  for (int i = 0; i + 1 < 40; ++i) {
    // For i = 2 this is 4 + 0.25 x 5 = 5.25, a quarter of the way from 4 to 9, so kernels holding
    // 3 and 4 blend to 3.25. The gaps widen with i, so an interval guessed from even spacing would
    // be wrong.
    const double v[] = {i * i + 0.25 * (2 * i + 1)};  // a quarter of the way to the next square
    s->procs(v, h, 0);
    EXPECT_NEAR(out0(*s), (i + 1) + 0.25, 1e-12) << i;
  }
}

TEST(CoreSvcs, EvenlySpacedBlendTable) {
  Kernels ks(5);
  ks.set("KOUTPUT", "k0.wav;k1.wav;k2.wav;k3.wav;k4.wav");
  CoreSvcs* s = ks.build2("K");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->count, 5);
  // Five kernels leave four gaps over 0 to 1. The value 0.6 is 2.4 steps, so k2 and k3, holding 3
  // and 4, blend to 3.4, while a hard switch stays at 3.
  EXPECT_DOUBLE_EQ(s->step, 0.25);
  struct Case {
    double v;
    bool hard;
    double want;
  } cases[] = {{0.6, false, 3.4}, {0, false, 1}, {1, false, 5}, {-1, false, 1},
               {2, false, 5},    {kNaN, false, 1}, {0.6, true, 3}};
  for (const auto& c : cases) {
    const double v[] = {c.v};
    const uint8_t h[] = {static_cast<uint8_t>(c.hard)};
    s->procs(v, h, 0);
    EXPECT_NEAR(out0(*s), c.want, 1e-12) << c.v;
  }
  // With one kernel there is no gap to divide by: the step is set to 1 and every tested value
  // returns that kernel.
  Kernels one(1);
  one.set("KOUTPUT", "k0.wav");
  CoreSvcs* o = one.build2("K");
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->step, 1.0);
  for (double x : {0.0, 0.3, 1.0}) {
    const double v[] = {x};
    const uint8_t h[] = {0};
    o->procs(v, h, 0);
    EXPECT_EQ(out0(*o), 1.0);
  }
}

TEST(CoreSvcs, FadesAreCutToTheKernel) {
  Kernels ks(1);
  ks.set("KOUTPUT", "k0.wav");
  // A fade-in of 64 exceeds the 32-sample kernel and is cut to 32. The ramp is linear and includes
  // both ends, j / 31, so the first sample is 0 and the last is 1. As k0 holds 1, the samples show
  // the gain itself.
  CoreSvcs* s = ks.build2("K", 64, 0);
  ASSERT_NE(s, nullptr);
  const CoreAbuf& k = **s->kernels.at(0);
  ASSERT_EQ(k.samples(), 32);
  for (int j = 0; j < 32; ++j) EXPECT_NEAR(k.chanl(0)[j], j / 31.0, 1e-12) << j;
  // The fade-out covers the last 8 samples, 24 to 31, with gain 1 - (j - 24) / 7. Sample 24
  // therefore still has full gain, sample 28 has 1 - 4/7, and sample 31 reaches 0.
  CoreSvcs* f = ks.build2("K", 0, 8);
  const CoreAbuf& g = **f->kernels.at(0);
  EXPECT_EQ(g.chanl(0)[23], 1.0);
  EXPECT_NEAR(g.chanl(0)[24], 1.0, 1e-12);
  EXPECT_NEAR(g.chanl(0)[28], 1.0 - 4 / 7.0, 1e-12);
  EXPECT_NEAR(g.chanl(0)[31], 0.0, 1e-12);
}

// Equal neighbouring breakpoints make a step: below it the lower kernel,
// at and above it the upper one, never a blend across the zero gap.
TEST(CoreSvca, RepeatedBreakpointIsAStep) {
  struct Case {
    const char* label;
    const char* bps;
    double v;
    bool hard;
    double want;  // kernel i holds i + 1
  } cases[] = {
      {"below the step, blending", "0;0.5;0.5;1", 0.25, false, 1.5},
      {"just below the step", "0;0.5;0.5;1", 0.5 - 1e-9, false, 2.0},
      {"on the step", "0;0.5;0.5;1", 0.5, false, 3.0},
      {"just above the step", "0;0.5;0.5;1", 0.5 + 1e-9, false, 3.0},
      {"above the step, blending", "0;0.5;0.5;1", 0.75, false, 3.5},
      {"last breakpoint", "0;0.5;0.5;1", 1.0, false, 4.0},
      {"on the step, hard", "0;0.5;0.5;1", 0.5, true, 3.0},
      {"below the step, hard", "0;0.5;0.5;1", 0.49, true, 1.0},
      {"two equal, below", "0.5;0.5", 0.4, false, 1.0},
      {"two equal, on", "0.5;0.5", 0.5, false, 2.0},
      {"two equal, above", "0.5;0.5", 0.6, false, 2.0},
      {"first two equal, on", "0;0;1", 0.0, false, 2.0},
      {"first two equal, between", "0;0;1", 0.5, false, 2.5},
      {"three equal, on", "0;1;1;1;2", 1.0, false, 4.0},
      {"three equal, below", "0;1;1;1;2", 0.5, false, 1.5},
      {"many, on the step", "0;1;2;2;3;4;5", 2.0, false, 4.0},
      {"many, below the step", "0;1;2;2;3;4;5", 1.75, false, 2.75},
      {"many, above the step", "0;1;2;2;3;4;5", 2.5, false, 4.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // One kernel per breakpoint, counted as separators plus one. In "0;1;1;1;2" the value 1.0
    // picks the last of the equal entries, index 3, which holds 4; the middle one, index 2, is not
    // reached from either side.
    const int n = 1 + static_cast<int>(std::count(c.bps, c.bps + std::strlen(c.bps), ';'));
    Kernels ks(n);
    std::string files;
    for (int i = 0; i < n; ++i) files += (i ? ";k" : "k") + std::to_string(i) + ".wav";
    ks.set("KOUTPUT", files.c_str());
    ks.set("KWEIGHT", c.bps);
    CoreSvca* s = ks.build1("K");
    ASSERT_NE(s, nullptr);
    const double v[] = {c.v};
    const uint8_t h[] = {static_cast<uint8_t>(c.hard)};
    s->procs(v, h, 0);
    // The tolerance must cover the cases 1e-9 beside a step: over a gap of 0.5 they are off by
    // about 2e-9 from the whole kernel value.
    EXPECT_NEAR(out0(*s), c.want, 1e-6);
  }
}

// A two-level tree: level 0 picks between two leaves, each driven by level 1.
TEST(CoreSvca, TreeBlendsMembersByLevel) {
  Kernels ks(4);
  ks.twoLevels();
  CoreSvca* root = ks.build1("K");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->kmode, 0);
  EXPECT_EQ(root->control, 0);
  EXPECT_EQ((*root->members.at(0))->control, 1);
  EXPECT_EQ(root->levels, 1);
  // The root and its two leaves each have their own place in the holder.
  EXPECT_EQ(ks.holder.count(), 3);
  const uint8_t h[] = {0, 0};
  // Value 0 drives the root and value 1 drives both leaves. Here A yields 1 and B yields 3, which
  // the root averages to 2.
  const double v1[] = {0.5, 0.0};  // half A(k0) and half B(k2)
  root->procs(v1, h, 0);
  EXPECT_DOUBLE_EQ(out0(*root), 2.0);
  const double v2[] = {1.0, 0.5};  // B alone, halfway between k2 and k3
  root->procs(v2, h, 0);
  EXPECT_DOUBLE_EQ(out0(*root), 3.5);
  CoreArry<CoreSvca> all;
  root->colct(all);
  // The collected selectors are the two leaves; the root itself is left out.
  ASSERT_EQ(all.count(), 2);
  EXPECT_EQ(all[0], *root->members.at(0));
}

// Sets that cannot be processed safely are refused at build time.
TEST(KsetBuild, RefusedSets) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> entries;
  } cases[] = {
      {"no breakpoint entry", {{"KOUTPUT", "k0.wav"}}},
      {"no file entry", {{"KWEIGHT", "0"}}},
      {"falling breakpoints", {{"KOUTPUT", "k0.wav;k1.wav"}, {"KWEIGHT", "1;0"}}},
      {"falling after equal ones", {{"KOUTPUT", "k0.wav;k1.wav;k0.wav"}, {"KWEIGHT", "0.5;0.5;0.4"}}},
      {"NaN breakpoint", {{"KOUTPUT", "k0.wav;k1.wav"}, {"KWEIGHT", "0;nan"}}},
      {"infinite breakpoint", {{"KOUTPUT", "k0.wav;k1.wav"}, {"KWEIGHT", "0;inf"}}},
      {"short file list", {{"KOUTPUT", "k0.wav"}, {"KWEIGHT", "0;1"}}},
      {"empty file name", {{"KOUTPUT", " "}, {"KWEIGHT", "0"}}},
      {"missing member", {{"K", "A;B"}, {"KWEIGHT", "0;1"}, {"KAOUTPUT", "k0.wav"}, {"KAWEIGHT", "0"}}},
      {"too few members", {{"K", "A"}, {"KWEIGHT", "0;1"}, {"KAOUTPUT", "k0.wav"}, {"KAWEIGHT", "0"}}},
      {"member names itself", {{"K", "A"}, {"KWEIGHT", "0"}, {"KA", "A"}, {"KAWEIGHT", "0"}}},
  };
  // A fresh folder and list per case keep entries from carrying over. In "missing member", A is
  // complete and only B lacks entries, yet the holder must end up empty, so members already built
  // are withdrawn too.
  for (const auto& c : cases) {
    Kernels ks(2);
    for (const auto& e : c.entries) ks.set(e.first, e.second);
    EXPECT_EQ(ks.build1("K"), nullptr) << c.what;
    EXPECT_EQ(ks.holder.count(), 0) << c.what;  // nothing half-built stays
  }
  Kernels ks(1);
  ks.set("KOUTPUT", "k0.wav");
  EXPECT_EQ(ks.build2("K", 0, 0, 0), nullptr);  // no kernel length
  ks.set("L", "L");                              // a member list naming itself
  EXPECT_EQ(ks.build2("L"), nullptr);
}

TEST(KsetBuild, KernelThatDoesNotLoadBlendsAsSilence) {
  Kernels ks(1);
  ks.set("KOUTPUT", "k0.wav;missing.wav");
  ks.set("KWEIGHT", "0;1");
  CoreSvca* s = ks.build1("K");
  ASSERT_NE(s, nullptr);
  // A failed load does not fail the build. The kernel keeps its place in the list with no samples,
  // so breakpoints and kernels stay paired, and the blend is 0.75 x 1 + 0.25 x 0.
  EXPECT_EQ((*s->kernels.at(1))->samples(), 0);
  const double v[] = {0.25};
  const uint8_t h[] = {0};
  s->procs(v, h, 0);
  EXPECT_DOUBLE_EQ(out0(*s), 0.75);
  for (int k = 0; k < 32; ++k) EXPECT_FALSE(std::isnan(s->output->chanl(1)[k]));
}

TEST(KsetBuild, KernelNamesThatLeaveTheFolderAreNotLoaded) {
  Kernels ks(1);
  std::string dir = ks.dir().text();
  // Lets rfind below find the folder's own name: "/tmp/x/" becomes "/tmp/x", giving "../x/k0.wav".
  // That path leads to a real file, so an empty kernel shows the name was refused, not that
  // nothing was there.
  dir.pop_back();  // without its trailing slash
  const std::string up = "../" + dir.substr(dir.rfind('/') + 1) + "/k0.wav";  // reaches k0.wav through ".."
  const std::string names[] = {up, dir + "/k0.wav", "C:k0.wav"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ks.set("KOUTPUT", ("k0.wav;" + name).c_str());
    ks.set("KWEIGHT", "0;1");
    CoreSvca* s = ks.build1("K");
    ASSERT_NE(s, nullptr);
    EXPECT_GT((*s->kernels.at(0))->samples(), 0);
    EXPECT_EQ((*s->kernels.at(1))->samples(), 0);
  }
}

// The test's own settings file while the object lives.
class LimitSettings {
 public:
  explicit LimitSettings(const std::string& text) {
    dir_.put("settings.ini", "[Software\\Talvon\\Engine]\n" + text);
    plat::setSettingsFile(dir_ / "settings.ini");
  }
  // The destructor body runs before dir_ is destroyed, so the settings path is changed while the
  // file still exists.
  ~LimitSettings() { plat::setSettingsFile(""); }

 private:
  TempDir dir_;
};

// hostile: member lists that name the next level twice, 16 levels deep: a
// few hundred bytes that would make 131,071 selectors.
void hostile(Kernels& ks, const char* weight) {
  const std::string letters = "ABCDEFGHIJKLMNOP";
  std::string key = "K";
  // K lists A twice, KA lists B twice, and so on down to KP. The count doubles per level: 1 + 2 +
  // ... + 65536 = 2^17 - 1 selectors.
  for (char l : letters) {
    ks.set(key.c_str(), (std::string(1, l) + ";" + l).c_str());
    if (weight != nullptr) ks.set((key + weight).c_str(), "0;1");
    key = std::string("K") + l;
  }
  // The key is now KP, the leaf. Giving it a valid kernel leaves the size of the tree as the
  // reason for refusal, not a missing member.
  ks.set((key + "OUTPUT").c_str(), "k0.wav");
  if (weight != nullptr) ks.set((key + weight).c_str(), "0");
}

TEST(KsetBuild, ExponentialSetsAreRefusedAndLeaveNothing) {
  Kernels ks(2);
  ks.set("GOUTPUT", "k0.wav;k1.wav");
  ks.set("GWEIGHT", "0;1");
  // Built first to show that a refused build withdraws its own selectors and no others.
  CoreSvca* good = ks.build1("G");
  ASSERT_NE(good, nullptr);
  hostile(ks, "WEIGHT");
  EXPECT_EQ(ks.build1("K"), nullptr);
  EXPECT_EQ(ks.build2("K"), nullptr);
  // Only the set built before stays, and it still works.
  ASSERT_EQ(ks.holder.count(), 1);
  EXPECT_EQ(ks.holder.at(0)->get(), good);
  const double v[] = {0.5};
  const uint8_t h[] = {0};
  good->procs(v, h, 0);
  EXPECT_DOUBLE_EQ(out0(*good), 1.5);
}

// The limits come from the settings: a two-level set of three selectors and
// four 32-sample kernels needs 3 selectors and 7 x 512 bytes.
TEST(KsetBuild, LimitsAreReadFromTheSettings) {
  // 512 bytes are 32 samples of 8 bytes in two channels, and 7 counts four kernels plus one output
  // for each of three selectors. The limits are inclusive: exactly 3584 bytes builds, 3583 does
  // not.
  struct Case {
    const char* label;
    std::string settings;
    bool builds;
  } cases[] = {
      {"defaults", "", true},
      {"enough selectors", "KernelSetMaxSelectors=3\n", true},
      {"one selector short", "KernelSetMaxSelectors=2\n", false},
      {"enough bytes", "KernelSetMaxBytes=3584\n", true},
      {"one byte short", "KernelSetMaxBytes=3583\n", false},
      {"unreadable value keeps the default", "KernelSetMaxSelectors=lots\n", true},
      {"negative value keeps the default", "KernelSetMaxSelectors=-1\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Must be in place before build1. The cases swap files within one process, so the limits have
    // to be read anew and not kept from an earlier build.
    LimitSettings settings(c.settings);
    Kernels ks(4);
    ks.twoLevels();
    CoreSvca* root = ks.build1("K");
    EXPECT_EQ(root != nullptr, c.builds);
    EXPECT_EQ(ks.holder.count(), c.builds ? 3 : 0);
  }
}

TEST(CoreSvaw, WorkItemWritesTheRoot) {
  Kernels ks(2);
  ks.set("KOUTPUT", "k0.wav;k1.wav");
  ks.set("KWEIGHT", "0;1");
  CoreSema lock;
  CoreSvca* root = nullptr;
  CoreSvaw job(ks.pool, ks.fsys, ks.holder, ks.list, 48000, 32, CoreStrg("K"), CoreStrg("K"), CoreStrg("WEIGHT"),
               CoreStrg("OUTPUT"), ks.dir(), &lock, &root);
  // Called directly, so the build runs on this thread and root can be read as soon as it returns.
  // The job writes through the pointer it was given, so root must outlive the job.
  job.work();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->count, 2);
  // A non-null filler that must not be dereferenced. Starting from null, the check below could not
  // tell whether a failed build writes its result. Key Q has no entries, which makes the build
  // fail.
  CoreSvca* none = reinterpret_cast<CoreSvca*>(&job);
  CoreSvaw bad(ks.pool, ks.fsys, ks.holder, ks.list, 48000, 32, CoreStrg("Q"), CoreStrg("Q"), CoreStrg("WEIGHT"),
               CoreStrg("OUTPUT"), ks.dir(), nullptr, &none);
  bad.work();
  EXPECT_EQ(none, nullptr);
}

}  // namespace
