// CoreProg raw vector sets: CSV and WAV value files read into RAW element
// trees, padding, RAWFUN binding and deactivation, failed sets and release.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "engine/program/CoreNraw.h"
#include "engine/runtime/CoreAnsx.h"
#include "tests/program/ProgRig.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavImage.h"

namespace {

// RawRig: a program whose file-system manager reads from a temporary folder
// (its file copies on a pool of their own, so the program's pool shows only
// the sets), and raw sets built there directly from RAW nodes.
struct RawRig {
  TempDir dir;
  ProgRig rig;
  CoreHndl<CorePool> fpool{new CorePool()};
  CoreProg prog{args()};

  ProgArgs args() {
    rig.fsys = CoreHndl<CoreFsys>(new CoreFsys(fpool));
    rig.fsys->setdr(CoreStrg((dir.path() + "/").c_str()));
    return rig.args();
  }

  void file(const std::string& name, const std::string& bytes) {
    std::ofstream f(dir / name, std::ios::binary);
    f << bytes;
  }

  CoreNraw* node(std::vector<std::string> names, std::vector<CoreNode*> kids = {}) {
    const auto n = static_cast<int32_t>(std::max(names.size(), kids.size()));
    std::vector<CoreStrg> nm;
    for (const std::string& s : names) nm.emplace_back(s.c_str());
    nm.resize(static_cast<size_t>(n), CoreStrg(""));
    std::vector<double> pos(static_cast<size_t>(n));
    for (int32_t k = 0; k < n; ++k) pos[static_cast<size_t>(k)] = k;
    const uint8_t leaf = kids.empty() ? 1 : 0;
    if (leaf) kids.assign(static_cast<size_t>(n), nullptr);
    auto* r = new CoreNraw(prog.pool, prog.respool, leaf, n, nm.data(), kids.data(), pos.data(), 0.0,
                           std::max(n - 1.0, 0.0), pos.data(), 0.0, 1.0, prog.sources, prog.envkinds, 0.5,
                           CoreStrg(""), -1, 0, -1, 0, CoreStrg("OFF"), CoreStrg(""), 0);
    r->setct(1, 0.0, std::max(n - 1.0, 0.0), CoreStrg("OFF"), 0, CoreStrg(""));
    return r;
  }

  // set: raw set s (0..4) active with a root over the given leaves (the
  // root is the single leaf itself when there is one).
  void set(int s, std::vector<CoreNraw*> leaves) {
    CoreStge& r = prog.raws[s];
    r.value = 1;
    CoreNode* root = leaves.size() == 1 ? leaves[0] : nullptr;
    if (root == nullptr) root = node({}, std::vector<CoreNode*>(leaves.begin(), leaves.end()));
    r.tree = CoreHndl<CoreNode>(root);
    for (CoreNraw* l : leaves) r.arr1->append(l);
    if (leaves.size() != 1) r.arr2->append(root);
  }

  static std::vector<double> slot(const CoreNode* leaf, uint32_t v, int32_t n) {
    const double* p = *leaf->vecl.at(v);
    return std::vector<double>(p, p + n);
  }
};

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
    RawRig r;
    r.file("v.csv", c.text);
    CoreNraw* leaf = r.node({"v.csv"});
    r.set(0, {leaf});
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
    EXPECT_EQ(RawRig::slot(leaf, 0, n), c.want) << c.label;
    EXPECT_EQ(r.prog.raws[0].tree->length, n) << c.label;
    EXPECT_EQ(r.prog.raws[0].tree->name, CoreStrg("VECTOR0")) << c.label;
  }
}

// Two leaves of 10 and 4 values: every slot is padded to 10 with its own
// last value; a WAV file gives its second channel.
TEST(CoreProgRaw, LeavesArePaddedToTheLongest) {
  RawRig r;
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += std::to_string(i) + ";";
  r.file("ten.csv", ten);
  r.file("four.csv", "0.5;0.25;0.125;-1;");
  r.file("st.wav", testsig::wavpcm({0.5, 0.5, 0.5}, {-0.25, 0.75, 0.0}, 44100, 16));
  CoreNraw* a = r.node({"ten.csv"});
  CoreNraw* b = r.node({"four.csv", "st.wav"});
  r.set(2, {a, b});
  r.prog.ldraws();
  std::vector<double> want(10, -1.0);
  std::copy_n(std::vector<double>{0.5, 0.25, 0.125}.begin(), 3, want.begin());
  EXPECT_EQ(RawRig::slot(b, 0, 10), want);
  const std::vector<double> st = RawRig::slot(b, 1, 10);
  EXPECT_NEAR(st[0], -0.25, 1e-4);
  EXPECT_NEAR(st[1], 0.75, 1e-4);
  EXPECT_EQ(st[9], st[2]) << "padded with the WAV's last value";
  EXPECT_EQ(RawRig::slot(a, 0, 10)[9], 10.0);
  EXPECT_EQ(r.prog.raws[2].tree->length, 10);
  EXPECT_EQ(r.prog.raws[2].tree->name, CoreStrg("VECTOR2"));
}

// RAWFUN inputs: C and D naming a loaded set point at its output; a module
// left with an unbound input is deactivated, also when no set is loaded.
TEST(CoreProgRaw, RawfunBindingAndDeactivation) {
  RawRig r;
  r.file("v.csv", "1;2;3;");
  r.set(1, {r.node({"v.csv"})});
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
    RawRig r;
    if (std::string(c.name) != "none.wav") r.file(c.name, c.bytes);
    r.file("ok.csv", "1;2;");
    const int64_t before = r.prog.pool->allocated();
    CoreNraw* bad = r.node({"ok.csv", c.name});
    CoreNraw* later = r.node({"ok.csv"});
    r.set(0, {bad});
    r.set(3, {later});
    EXPECT_THROW(r.prog.ldraws(), CoreAnsx) << c.label;
    EXPECT_EQ(bad->rawvec->count(), 0) << c.label << ": nothing of the failed set is installed";
    EXPECT_EQ(later->rawvec->count(), 0) << c.label << ": later sets are not loaded";
    r.prog.relraw();
    EXPECT_EQ(r.prog.pool->allocated(), before) << c.label;
  }
}

}  // namespace
