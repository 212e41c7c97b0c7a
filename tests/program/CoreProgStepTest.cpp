#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/dsp/KernelElems.h"
#include "engine/program/CoreProg.h"
#include "tests/program/NodeKit.h"
#include "tests/program/ProgRig.h"
#include "tests/support/AllocGuard.h"

namespace {

constexpr int32_t kProgStepLen = 64;   // slow kernel length of every test element
constexpr int32_t kFade = 8;   // its fade-out length

// StepRig: a program with element trees as a load leaves them: each element
// a single leaf root of one slot holding a vector of ones (left) and twos
// (right), liquid 0.5, measured, installed by elset and set to the slow rate.
struct StepRig : ProgRig {
  std::unique_ptr<CoreProg> prog;
  NodeKit kit;
  std::vector<double> fade;
  std::vector<double*> owned;  // slot vectors: kept by the test, not shared

  StepRig() : prog(new CoreProg(args())) {
    kit.pool = prog->pool;
    kit.shrp = prog->respool;
    kit.msrc = prog->sources;
    for (int i = 0; i < kFade; ++i) fade.push_back(1.0 - (i + 1.0) / (kFade + 1.0));
  }

  ~StepRig() {
    prog.reset();
    for (double* p : owned) pool->giveb(p);
  }

  CoreElem& elem(int16_t i) { return *prog->elems.at(static_cast<uint32_t>(i)); }
  CoreNode* root(int16_t i) { return elem(i).tree.get(); }

  // add: element i as described above; true when elset installed it.
  bool add(int16_t i) {
    CoreElem& e = elem(i);
    e.maxtail = kProgStepLen;
    e.iVtfadeout = kFade;
    e.iVtfadeoutext = kFade;
    e.fadeouttab = e.fadeouttabext = fade.data();
    prog->vecdim(i, kProgStepLen / 2, kProgStepLen);  // what the loader measured
    NodeSpec s;
    s.pos = {0.0};
    CoreNode* n = kit.make(s);
    const int32_t cap = e.iVirmaxdim;
    owned.push_back(kit.vec(cap, [](int) { return 1.0; }));
    owned.push_back(kit.vec(cap, [](int) { return 2.0; }));
    n->shrvc(0, owned[owned.size() - 2], owned.back(), CoreStrg("v"), i, 0, 0, 0, nullptr, 0);
    n->setct(0, 0, 1, CoreStrg(""), 0, CoreStrg(""), 0.0, CoreStrg(""), 1.0, CoreStrg(""), 0, CoreStrg(""), 0, 0, 1);
    e.tree = CoreHndl<CoreNode>(n);
    e.arr1 = CoreHndl<CoreArry<void>>(new CoreArry<void>());
    e.arr1->append(n);
    e.flag = 1;
    const bool ok = prog->elset(i, 0, kProgStepLen);
    prog->rtsel(i, 0);
    if (i + 1 > prog->hloaded) prog->hloaded = static_cast<int16_t>(i + 1);
    return ok;
  }

  // finished: the root's mix pair faded once, as the current set must hold it.
  static std::vector<double> finished(const CoreNode* r, bool right, const double* fotab) {
    std::vector<double> l(r->mixl, r->mixl + r->length);
    std::vector<double> rr(r->mixr, r->mixr + r->length);
    kvecprep(nullptr, r->wlen, l.data(), rr.data(), 0, nullptr, r->tcount, fotab);
    return right ? rr : l;
  }
  static std::vector<double> cur(const CoreNode* r, bool right) {
    const double* p = right ? r->curr : r->curl;
    return std::vector<double>(p, p + r->length);
  }
};

}  // namespace

TEST(CoreProgStep, SourcesRunInOrderWithinOneStep) {
  StepRig rig;
  CoreProg& p = *rig.prog;
  // LSTO (step 1) feeds FUN1 (step 4), FUN1 feeds RAWFUN1 (step 8) and
  // blender 1 (step 11): all within the same step.
  p.funs[0]->load(CoreStrg("LSTO"), CoreStrg(""), CoreStrg("a"), false, CoreStrg(""), CoreStrg(""), 0, CoreStrg(""),
                  p.fsys, CoreStrg(""));
  p.funnodes.link(0);
  p.rawfuns[0]->setup(CoreStrg("FUN1"), CoreStrg(""), CoreStrg("RAW1"), CoreStrg(""), CoreStrg("RSINGLE"), 48000,
                      -1.0, 0);
  p.rawfunmax = 0;
  p.blenders[0]->setup(CoreStrg("FUN1"), CoreStrg(""), CoreStrg(""), CoreStrg("NULL"));
  p.hasblender = 1;
  p.blendermax = 0;
  for (double level : {0.75, 0.25, 0.0}) {
    SCOPED_TRACE(level);
    p.ctlstp(0, 256.0, level, 120.0, 0, 0);
    const double lsto = level == 0.0 ? -1.0 : 2.0 * level - 1.0;
    EXPECT_DOUBLE_EQ(p.sources->find_(CoreStrg("FUN1"), CoreStrg(""))->value.load(), lsto);
    EXPECT_DOUBLE_EQ(p.rawfuns[0]->args.a, (lsto + 1.0) * 0.5);
    EXPECT_DOUBLE_EQ(p.blenders[0]->lasta, lsto);
  }
}

TEST(CoreProgStep, KernelChangedFlagsSurviveOnlyWhereTheRateWraps) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  p.kernelprogramratesamples = 1024;
  std::vector<int> raised;
  for (int t = 1; t <= 12; ++t) {
    p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    if (rig.root(0)->dirty[0] != 0) raised.push_back(t);
  }
  EXPECT_EQ(raised, (std::vector<int>{1, 5, 9}));
  // keep holds them at a step that does not wrap; force skips the countdown.
  p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);  // step 13 wraps
  p.ctlstp(1, 256.0, 0.0, 120.0, 0, 1);
  EXPECT_EQ(rig.root(0)->dirty[0], 1);
  const int32_t cd = p.ratefactor;
  p.ctlstp(1, 0.0, 0.0, 120.0, 1, 1);
  EXPECT_EQ(p.ratefactor, cd);
  // A period longer than the rate keeps the countdown bounded.
  for (int t = 0; t < 1000; ++t) p.ctlstp(1, 5000.0, 0.0, 120.0, 0, 0);
  EXPECT_GE(p.ratefactor, 0);
  EXPECT_LT(p.ratefactor, 1024);
}

// Settled ticks keep the kernel a single tick of finishing gives: the fade
// is applied once to the unfaded mix, never to the last output.
TEST(CoreProgStep, SettledTicksFadeTheKernelOnce) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  const CoreNode* r = rig.root(0);
  ASSERT_NE(r->mixl, nullptr);
  ASSERT_EQ(r->wlen, kProgStepLen);
  ASSERT_EQ(r->tcount, kFade);
  for (int t = 0; t < 100; ++t) p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(r->settled, 1);
  for (bool right : {false, true}) {
    SCOPED_TRACE(right ? "right" : "left");
    const std::vector<double> got = StepRig::cur(r, right);
    EXPECT_EQ(got, StepRig::finished(r, right, rig.fade.data()));
    // The settled mix is the vector itself, so the tail holds the fade
    // table itself times the vector.
    const double v = right ? 2.0 : 1.0;
    EXPECT_DOUBLE_EQ(got[0], v);
    bool tailFaded = false;
    for (int i = kProgStepLen - kFade; i < kProgStepLen; ++i) tailFaded = tailFaded || got[i] < v;
    EXPECT_TRUE(tailFaded);
    for (int i = 0; i < kProgStepLen; ++i) EXPECT_GE(got[i], v * rig.fade[kFade - 1] - 1e-12) << i;
  }
  // The kernel stays where one more tick puts it.
  const std::vector<double> before = StepRig::cur(r, false);
  p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(StepRig::cur(r, false), before);
}

// A settled tree's kernel is the one its players already hold: its ticks
// raise no kernel change (which would hand the same kernel over and
// transform it again every block) and leave the kernel as it is, until
// something moves the mix again. Also for the hybrid element
// (FORCEHYBRID), finished at its fast length on every step (before, every
// step handed its players the same kernel again).
TEST(CoreProgStep, SettledTreeRaisesNoKernelChange) {
  struct Case {
    const char* label;
    bool hybrid;
  };
  for (const Case& c : {Case{"element", false}, Case{"hybrid element", true}}) {
    SCOPED_TRACE(c.label);
    StepRig rig;
    CoreProg& p = *rig.prog;
    int16_t at = 0;
    if (c.hybrid) {
      p.forcehybrid = 1;
      at = p.elemcount;
      ASSERT_TRUE(rig.add(at));
    }
    ASSERT_TRUE(rig.add(0));
    if (c.hybrid) {
      p.hloaded = 1;  // the hybrid element is no loaded element
      p.rtsel(at, 1);
    }
    CoreNode* r = rig.root(at);
    p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    EXPECT_EQ(r->dirty[0], 1) << "a tick that mixes raises the change";
    for (int t = 0; t < 100; ++t) p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    ASSERT_EQ(r->settled, 1);
    const std::vector<double> before = StepRig::cur(r, false);
    for (int t = 0; t < 3; ++t) {
      r->dirty[0] = 0;  // the player took the kernel
      p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
      EXPECT_EQ(r->dirty[0], 0) << "settled tick " << t;
    }
    EXPECT_EQ(StepRig::cur(r, false), before);
    r->steady = 0;  // as a control move or a new vector does
    p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    EXPECT_EQ(r->dirty[0], 1);
    EXPECT_EQ(StepRig::cur(r, false), before) << "the same mix again";
  }
}

// A root without a mix pair mixes into its output and windows and fades it
// there. Once it settles, its ticks keep that output as its one finish made
// it and raise no kernel change; before, every tick windowed and faded the
// output again (the window's and the fade's samples sank tick by tick) and
// handed the players a new kernel, transformed again on every block.
TEST(CoreProgStep, SettledRootWithoutAMixWindowsAndFadesItsOutputOnce) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  CoreNode* r = rig.root(0);
  // The mix pair and the test's window go back before the teardown, however
  // the test ends (the node gives back its own buffers).
  struct Restore {
    CoreNode* r;
    double* l;
    double* rr;
    ~Restore() {
      r->mixl = l;
      r->mixr = rr;
      r->htable = nullptr;
      r->hcount = 0;
    }
  } restore{r, r->mixl, r->mixr};
  r->mixl = r->mixr = nullptr;
  constexpr int32_t kWindow = 4;
  std::vector<double> window(kWindow, 0.5);
  ASSERT_EQ(r->htable, nullptr);
  r->hcount = kWindow;
  r->htable = window.data();
  // No smoothing: each mix is the vector alone (a smoothed mix here goes on
  // from the finished output).
  r->liquid = 0.0;
  r->steady = 0;
  for (int t = 0; t < 100; ++t) p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  ASSERT_EQ(r->settled, 1);
  for (int t = 0; t < 3; ++t) {
    r->dirty[0] = 0;  // the player took the kernel
    p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    EXPECT_EQ(r->dirty[0], 0) << "settled tick " << t;
  }
  // The mix is the vector times the root's gain: the middle holds it, the
  // window's and the fade's samples hold it windowed and faded once.
  double middle[2] = {0.0, 0.0};
  for (bool right : {false, true}) {
    SCOPED_TRACE(right ? "right" : "left");
    const std::vector<double> got = StepRig::cur(r, right);
    const double m = got[kWindow];
    ASSERT_GT(m, 0.0);
    middle[right ? 1 : 0] = m;
    for (int i = kWindow; i < kProgStepLen - kFade; ++i) EXPECT_DOUBLE_EQ(got[i], m) << i;
    for (int i = 0; i < kWindow; ++i) EXPECT_DOUBLE_EQ(got[i], m * 0.5) << i;
    for (int j = 0; j < kFade; ++j) EXPECT_DOUBLE_EQ(got[kProgStepLen - kFade + j], m * rig.fade[j]) << j;
  }
  EXPECT_DOUBLE_EQ(middle[1], 2.0 * middle[0]);
  // A moved mix is finished again, once.
  r->steady = 0;
  p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(r->dirty[0], 1);
  EXPECT_DOUBLE_EQ(StepRig::cur(r, false)[0], middle[0] * 0.5);
}

TEST(CoreProgStep, AlternatingSetsAlwaysFadeTheCurrentSet) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  CoreNode* r = rig.root(0);
  ASSERT_EQ(r->dblon, 1);  // smooth >= 0: the first element has two sets
  EXPECT_EQ(rig.elem(0).kernl2, r->outl2);
  for (int t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    r->selvc(static_cast<int16_t>(t % 2));
    p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
    EXPECT_EQ(StepRig::cur(r, false), StepRig::finished(r, false, rig.fade.data()));
    EXPECT_EQ(StepRig::cur(r, true), StepRig::finished(r, true, rig.fade.data()));
  }
}

TEST(CoreProgStep, GainPadProgramNeverTicksTrees) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  p.hasgainpad = 1;
  p.gainpad = CoreHndl<CoreGpad>(new CoreGpad(p.sources));
  p.gainpad->addpd(0.5, CoreStrg("1"));  // source +1: the factor itself
  const std::vector<double> before = StepRig::cur(rig.root(0), false);
  for (int t = 0; t < 4; ++t) p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(StepRig::cur(rig.root(0), false), before);
  EXPECT_EQ(rig.root(0)->dirty[0], 1);  // still as installed: not touched by the step
  EXPECT_DOUBLE_EQ(*p.gainpad->lcell(), 0.5);
  EXPECT_DOUBLE_EQ(*p.gainpad->rcell(), 0.5);
}

TEST(CoreProgStep, StepAllocatesNothingAfterWarmUp) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  ASSERT_TRUE(rig.add(1));
  CoreProg& p = *rig.prog;
  p.kernelprogramratesamples = 1024;
  p.ctlstp(1, 256.0, 0.5, 120.0, 0, 0);
  EXPECT_NO_ALLOC(for (int t = 0; t < 16; ++t) p.ctlstp(1, 256.0, 0.5, 120.0, 0, 0));
  EXPECT_NO_ALLOC(p.ctlstp(0, 256.0, 0.5, 120.0, 1, 1));
  EXPECT_NO_ALLOC((void)(p.gainin() + p.gainot() + p.trimin(0) + p.trimot(1)));
}

TEST(CoreProgStep, FirstStepAfterBuildAllocatesNothing) {
  // The control step runs on the audio thread from the first block a new
  // program plays: nothing it needs may be looked up lazily.
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  p.kernelprogramratesamples = 1024;
  EXPECT_NO_ALLOC(p.ctlstp(1, 256.0, 0.5, 120.0, 0, 0));
  EXPECT_DOUBLE_EQ(p.sources->find_(CoreStrg("LSTO"), CoreStrg(""))->value.load(), 0.0);
}

TEST(CoreProgStep, GainFactorsOfTheProgram) {
  StepRig rig;
  CoreProg& p = *rig.prog;
  // Unbound variables read 0 over 0..1: unity.
  EXPECT_EQ(p.gainin(), 1.0);
  EXPECT_EQ(p.gainot(), 1.0);
  // A constant 1 (source text "1" maps to the top of 0..1).
  p.gainpadintrim->setsr(CoreStrg("1"), 0.0, 1.0);
  EXPECT_DOUBLE_EQ(p.gainin(), 65463.61740672747);
  p.gainpadintrimlr[1]->setsr(CoreStrg("0.0"), 0.0, 1.0);  // 0.5: unity
  EXPECT_EQ(p.trimin(1), 1.0);
  // With a raise step of 2 the input rises 2, 4, 8 from unity.
  p.gainfactors[0] = 1.0;
  p.gainpadtrimraisestep = 2.0;
  p.gainpadtrimraiseinv = 0.5;
  std::vector<double> seen;
  for (int t = 0; t < 3; ++t) seen.push_back(p.gainin());
  EXPECT_EQ(seen, (std::vector<double>{2.0, 4.0, 8.0}));
  // The output falls 4, 2, 1 from 8 to unity.
  p.gainfactors[1] = 8.0;
  seen.clear();
  for (int t = 0; t < 3; ++t) seen.push_back(p.gainot());
  EXPECT_EQ(seen, (std::vector<double>{4.0, 2.0, 1.0}));
  // A bound input trim divides, a bound output trim multiplies.
  p.gainpadtrimraisestep = 0.0;
  p.gainpadintrim2->setsr(CoreStrg("LFO1"), 0.0, 1.0);
  p.gainpadouttrim2->setsr(CoreStrg("LFO1"), 0.0, 1.0);
  p.gainpadouttrim->setsr(CoreStrg("1"), 0.0, 1.0);
  p.sources->find_(CoreStrg("LFO1"), CoreStrg(""))->value.store(1.0);
  EXPECT_DOUBLE_EQ(p.gainin(), 1.0);
  EXPECT_DOUBLE_EQ(p.gainot(), 65463.61740672747 * 65463.61740672747);
}

TEST(CoreProgStep, ElementOperationsWithoutATreeDoNothing) {
  StepRig rig;
  CoreProg& p = *rig.prog;
  rig.elem(3).iVirn2dim = 7;
  EXPECT_FALSE(p.elset(3, 0, kProgStepLen));
  p.rtsel(3, 1);
  p.elclr(3, kProgStepLen);
  EXPECT_EQ(rig.elem(3).dimsel, 0);
  EXPECT_EQ(rig.elem(3).dimschanged, 0);
  EXPECT_FALSE(p.elset(-1, 0, kProgStepLen));
  EXPECT_FALSE(p.elset(static_cast<int16_t>(p.elems.count()), 0, kProgStepLen));
}

TEST(CoreProgStep, ElsetWithUnchangedLimitsKeepsTheOutputs) {
  StepRig rig;
  ASSERT_TRUE(rig.add(0));
  CoreProg& p = *rig.prog;
  const double* outl = rig.root(0)->outl;
  const double* mixl = rig.root(0)->mixl;
  EXPECT_FALSE(p.elset(0, 0, kProgStepLen));
  EXPECT_EQ(rig.root(0)->outl, outl);
  EXPECT_EQ(rig.root(0)->mixl, mixl);
  EXPECT_EQ(rig.elem(0).kernl, outl);
  // Outputs installed without elset get the root's own mix pair, holding the
  // output so far, and keep their buffers.
  CoreNode* r = rig.root(0);
  r->frout();
  r->setln(kProgStepLen, kProgStepLen, rig.elem(0).iVirn3paddim);
  ASSERT_EQ(r->mixl, nullptr);
  for (int i = 0; i < kProgStepLen; ++i) r->curl[i] = 0.5;
  outl = r->outl;
  EXPECT_FALSE(p.elset(0, 0, kProgStepLen));
  EXPECT_EQ(r->outl, outl);
  ASSERT_NE(r->mixl, nullptr);
  EXPECT_EQ(r->mixl[kProgStepLen - 1], 0.5);
  // rtsel fast: the root takes the fast length and table.
  p.rtsel(0, 1);
  EXPECT_EQ(rig.root(0)->wlen, rig.elem(0).iVirn3dim);
  EXPECT_EQ(rig.root(0)->length, rig.elem(0).iVirn3dim);
}

// Raised limits grow iVirmaxdim past the slot vectors allocated at load: the
// hybrid copy and the clearing stop at the allocation (AddressSanitizer
// reports any write past it).
TEST(CoreProgStep, RaisedLimitsWithHybridStayInsideTheSlotVectors) {
  StepRig rig;
  CoreProg& p = *rig.prog;
  p.forcehybrid = 1;
  ASSERT_TRUE(rig.add(p.elemcount));
  ASSERT_TRUE(rig.add(0));
  p.hloaded = 1;  // the hybrid element is no loaded element
  const int32_t cap = rig.elem(0).vecalloc;
  ASSERT_GT(cap, 0);
  rig.elem(0).maxtail = 8 * kProgStepLen;
  rig.elem(p.elemcount).maxtail = 8 * kProgStepLen;
  // Mark the first element's vector so the copy shows.
  double* src = *rig.root(0)->vecl.at(0);
  for (int32_t i = 0; i < cap; ++i) src[i] = 3.0;
  ASSERT_TRUE(p.elset(0, 1, 8 * kProgStepLen));
  EXPECT_GT(rig.elem(0).iVirmaxdim, cap);
  EXPECT_EQ(rig.elem(0).vecalloc, cap);
  EXPECT_EQ(rig.elem(0).dimschanged, 1);
  const double* dst = *rig.root(p.elemcount)->vecl.at(0);
  // Copied, then cleared over the first element's slow length.
  const int32_t slow = rig.elem(0).iVirn2dim;
  for (int32_t i = 0; i < cap; ++i) ASSERT_EQ(dst[i], i < slow ? 0.0 : 3.0) << i;
  p.elclr(0, INT32_MAX);
  for (int32_t i = 0; i < cap; ++i) ASSERT_EQ(src[i], 0.0) << i;
  // The step runs the hybrid element at its fast length.
  p.rtsel(p.elemcount, 1);
  EXPECT_EQ(rig.elem(p.elemcount).iVtfadein, 0);
  p.ctlstp(1, 256.0, 0.0, 120.0, 0, 0);
  EXPECT_EQ(rig.root(p.elemcount)->dirty[0], 1);
}
