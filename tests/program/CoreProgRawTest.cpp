// CoreProg raw vector sets: CSV and WAV value files read into RAW element
// trees, padding, RAWFUN binding and deactivation, failed sets and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/program/CoreNraw.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/program/LoadRig.h"
#include "tests/runtime/LogCapture.h"
#include "tests/support/WavImage.h"

namespace {

TEST(CoreProgRaw, CsvValueCounts) {
  struct Case {
    const char* label;
    const char* text;
    std::vector<double> want;  // empty: the set fails
  };
  const Case cases[] = {
      {"three values, each ended", "0.5;0.25;1;", {0.5, 0.25, 1}},
      {"last value without ';' is not read", "0.5;0.25;1", {0.5, 0.25}},
      {"one value per line", "0.5;\n0.25;\r\n1;\n", {0.5, 0.25, 1}},
      {"values across lines", "0.5;0.\n25;1;", {0.5, 0.25, 1}},
      {"lines without ';' give none", "0.5\n0.25\n1\n", {}},
      {"empty file", "", {}},
  };
  for (const Case& c : cases) {
    LoadRig r;
    r.file("v.csv", c.text);
    CoreNraw* leaf = r.rawnode({"v.csv"});
    r.rawset(0, {leaf});
    LogCapture log(5);
    bool failed = false;
    try {
      r.prog.ldraws();
    } catch (const CoreAnsx&) {
      failed = true;
    }
    EXPECT_EQ(failed, c.want.empty()) << c.label;
    const std::vector<std::string> lines = log.lines();
    const bool named = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("***ERROR***>Error in file \"v.csv\"") != std::string::npos;
    });
    EXPECT_EQ(named, c.want.empty()) << c.label << ": the file-error line names the file";
    if (failed) continue;
    const auto n = static_cast<int32_t>(c.want.size());
    EXPECT_EQ(LoadRig::slot(leaf, 0, n), c.want) << c.label;
    EXPECT_EQ(r.prog.raws[0].tree->length, n) << c.label;
    EXPECT_EQ(r.prog.raws[0].tree->name, CoreStrg("VECTOR0")) << c.label;
  }
}

// Two leaves of 10 and 4 values: every slot is padded to 10 with its own
// last value; a WAV file gives its second channel.
TEST(CoreProgRaw, LeavesArePaddedToTheLongest) {
  LoadRig r;
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + ";";
  r.file("ten.csv", ten);
  r.file("four.csv", "0.5;0.25;0.125;-1;");
  r.file("st.wav", testsig::wavpcm({0.5, 0.5, 0.5}, {-0.25, 0.75, 0.0}, 44100, 16));
  CoreNraw* a = r.rawnode({"ten.csv"});
  CoreNraw* b = r.rawnode({"four.csv", "st.wav"});
  r.rawset(2, {a, b});
  r.prog.ldraws();
  std::vector<double> want(10, -1.0);
  std::copy_n(std::vector<double>{0.5, 0.25, 0.125}.begin(), 3, want.begin());
  EXPECT_EQ(LoadRig::slot(b, 0, 10), want);
  const std::vector<double> st = LoadRig::slot(b, 1, 10);
  EXPECT_NEAR(st[0], -0.25, 1e-4);
  EXPECT_NEAR(st[1], 0.75, 1e-4);
  EXPECT_EQ(st[9], st[2]) << "padded with the WAV's last value";
  EXPECT_EQ(LoadRig::slot(a, 0, 10)[9], 10.0);
  EXPECT_EQ(r.prog.raws[2].tree->length, 10);
  EXPECT_EQ(r.prog.raws[2].tree->name, CoreStrg("VECTOR2"));
}

// RAWFUN inputs: C and D naming a loaded set point at its output; a module
// left with an unbound input is deactivated, also when no set is loaded.
TEST(CoreProgRaw, RawfunBindingAndDeactivation) {
  LoadRig r;
  r.file("v.csv", "1;2;3;");
  r.rawset(1, {r.rawnode({"v.csv"})});
  auto setup = [&](int m, const char* c, const char* d) {
    r.prog.rawfuns[m]->setup(CoreStrg("0"), CoreStrg("0"), CoreStrg(c), CoreStrg(d), CoreStrg(""), 1, 0.0, 0);
  };
  setup(0, "RAW2", "RAW2");
  setup(1, "RAW1", "");
  setup(2, "RAW2", "RAW3");
  r.prog.ldraws();
  const CoreNode* root = r.prog.raws[1].tree.get();
  const CoreRfun& both = *r.prog.rawfuns[0];
  EXPECT_EQ(both.args.inc, root->outl);
  EXPECT_EQ(both.args.ind, root->outl);
  EXPECT_EQ(both.args.lenc, 3);
  EXPECT_EQ(both.args.lend, 3);
  EXPECT_EQ(both.active, 1);
  EXPECT_EQ(r.prog.rawfuns[1]->active, 0) << "RAW1 is not loaded and D is empty";
  EXPECT_EQ(r.prog.rawfuns[2]->active, 0) << "D names a set that is not loaded";
  EXPECT_EQ(static_cast<CoreNraw*>(r.prog.raws[1].curve.get())->refer, root) << "the user curve stands for the tree";

  // relraw: the tree goes, and nothing points into it any more.
  r.prog.relraw();
  EXPECT_EQ(r.prog.raws[1].value, 0);
  EXPECT_FALSE(r.prog.raws[1].tree.valid() && r.prog.raws[1].tree.get() != nullptr);
  EXPECT_EQ(r.prog.raws[1].arr1->count(), 0);
  EXPECT_EQ(r.prog.raws[1].name, CoreStrg("RAW2"));
  EXPECT_EQ(both.args.inc, nullptr);
  EXPECT_EQ(both.args.ind, nullptr);
  EXPECT_EQ(both.args.lenc, 0);
  EXPECT_EQ(static_cast<CoreNraw*>(r.prog.raws[1].curve.get())->refer, nullptr);
  // A second release changes nothing.
  r.prog.relraw();
  EXPECT_EQ(r.prog.raws[1].name, CoreStrg("RAW2"));
}

// A failed set installs nothing, stops the later sets and leaves the pool
// as the release finds it.
TEST(CoreProgRaw, FailedSets) {
  struct Case {
    const char* label;
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty CSV", "e.csv", ""},
      {"unreadable WAV", "bad.wav", "RIFF\x04\x00\x00\x00WAVE"},
      {"missing WAV", "none.wav", ""},
  };
  for (const Case& c : cases) {
    LoadRig r;
    if (std::string(c.name) != "none.wav") r.file(c.name, c.bytes);
    r.file("ok.csv", "1;2;");
    const int64_t before = r.prog.pool->allocated();
    CoreNraw* bad = r.rawnode({"ok.csv", c.name});
    CoreNraw* later = r.rawnode({"ok.csv"});
    r.rawset(0, {bad});
    r.rawset(3, {later});
    EXPECT_THROW(r.prog.ldraws(), CoreAnsx) << c.label;
    EXPECT_EQ(bad->rawvec->count(), 0) << c.label << ": nothing of the failed set is installed";
    EXPECT_EQ(later->rawvec->count(), 0) << c.label << ": later sets are not loaded";
    r.prog.relraw();
    EXPECT_EQ(r.prog.pool->allocated(), before) << c.label;
  }
}

}  // namespace
