// The disk and kernel pages on a scripted engine: their drawings, the
// library and bank selectors kept consistent, the actions they post, the
// kernel groups' marks and side buttons, the length write-back, and that
// entering either page writes nothing to the engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/panel/CoreDsif.h"
#include "engine/plugin/CorePctx.h"
#include "tests/panel/KeptMsgs.h"
#include "tests/panel/PageRig.h"
#include "tests/panel/PanelRig.h"
#include "tests/panel/ScreenDump.h"
#include "tests/support/FakeEngine.h"
#include "tests/support/Golden.h"
#include "tests/support/TempDir.h"
#include "tests/support/TreePath.h"
#include "tools/demo/DemoLibrary.h"

namespace {

using DkAttrs = std::vector<std::string>;

// dkDisk: the engine's resources and a library folder of `files`, the
// current library `current`.
void dkDisk(FakeEngine& f, const std::vector<std::string>& files, const std::string& current) {
  f.answer(FakeOp::getbl, 49, {4321});
  f.text(85, "LOCAL 12MB");
  f.text(257, "SHARED 3MB");
  f.text(40, "BRG 2");
  f.text(5, "MEM 1234567890");
  f.text(15, "/libs");
  f.text(18, current);
  f.answer(FakeOp::getbi, 166, {42}, 1);
  f.answer(FakeOp::getbi, 294, {512});
  f.answer(FakeOp::getbi, 295, {128});
  f.answer(FakeOp::getbb, 296, {1});
  f.answer(FakeOp::getbi, 239, {double(files.size())});
  for (std::size_t i = 0; i < files.size(); ++i) f.text(239, files[i], static_cast<int32_t>(i));
}

const std::vector<std::string> kDkFiles = {"A.XML", "CUR.XML", "C.XML"};

TEST(DsifDiskPage, Drawings) {
  // With the context flag the ticks run no page handler: the page shows its
  // resource rows only, lists nothing and offers no selectors or buttons.
  struct Case {
    const char* label;
    bool flag;
    const char* file;
  } cases[] = {{"selection and buttons", false, "disk.txt"}, {"context flag: resources only", true, "disk_flag.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkDisk(r.f, kDkFiles, "cur.xml");
    r.show(CoreDsif::dsDISK, c.flag);
    r.tick(c.flag);
    golden(TALVON_PANEL_GOLDEN_DIR, c.file, screendump(*r.d->screen()));
    EXPECT_EQ(r.row(17, 12, 3), "N/A") << "a local engine has no server";
    EXPECT_EQ(r.f.count(FakeOp::setbv, 239), c.flag ? 0 : 1) << "the library folder listed";
    // SAVE with a library listed posts its sequence only without the flag.
    r.queue->push(panelclick(51, 3));
    r.tick(c.flag);
    EXPECT_EQ(r.count(FakeOp::setbv, 225), c.flag ? 0 : 1);
  }
}

TEST(DsifDiskPage, ListingIsBoundedAndEntryWritesNothing) {
  PageRig r;
  dkDisk(r.f, kDkFiles, "C.XML");
  r.f.answer(FakeOp::getbi, 239, {2147483647.0});
  r.show(CoreDsif::dsDISK);
  // Entered again, the page lists the folder through the engine and reads
  // at most 4096 entries of an endless count.
  r.d->redraw = true;
  r.tick();
  ASSERT_EQ(r.calls(FakeOp::setbs, 237).size(), 1u);
  EXPECT_EQ(r.calls(FakeOp::setbs, 237)[0].text, "/libs");
  EXPECT_EQ(r.calls(FakeOp::setbs, 238).at(0).text, "*.XML");
  EXPECT_EQ(r.count(FakeOp::setbv, 239), 1);
  EXPECT_EQ(r.count(FakeOp::getbs, 239), 4096);
  r.tick();
  r.tick();
  EXPECT_EQ(r.count(FakeOp::setbv, 225), 0);
  EXPECT_TRUE(r.posted().empty());
  EXPECT_EQ(r.d->pending(), CoreDsif::dsDISK);
}

TEST(DsifDiskPage, ButtonsPostTheirSequences) {
  struct Case {
    const char* label;
    std::vector<std::string> files;
    int32_t col, row;
    DkAttrs attrs;
  } cases[] = {
      {"load",
       kDkFiles,
       51,
       1,
       {"LIBRARY=A.XML", "BANK=1", "BANKCLEARED=BANK CLEARED", "LOADED=LOADED:", "ACTION=DISK", "NEXTSTEP=READSETUP"}},
      {"clear", kDkFiles, 51, 2, {"BANK=1", "BANKCLEARED=BANK CLEARED", "LOADED=LOADED:", "ACTION=DISK", "NEXTSTEP=CLEARBANK"}},
      {"save",
       kDkFiles,
       51,
       3,
       {"LIBRARY=A.XML", "BANK=1", "BANKSAVED=BANK SAVED:", "BANKSTRING=100..199", "ACTION=DISK", "NEXTSTEP=SAVEBANK"}},
      {"empty folder: load does nothing", {}, 51, 1, {}},
      {"empty folder: save does nothing", {}, 51, 3, {}},
      {"empty folder: clear still posts",
       {},
       51,
       2,
       {"BANK=1", "BANKCLEARED=BANK CLEARED", "LOADED=LOADED:", "ACTION=DISK", "NEXTSTEP=CLEARBANK"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkDisk(r.f, c.files, "none.xml");
    r.show(CoreDsif::dsDISK);
    r.click(c.col, c.row);
    EXPECT_EQ(r.posted(), c.attrs);
    EXPECT_EQ(r.count(FakeOp::setbv, 225), c.attrs.empty() ? 0 : 1);
    EXPECT_EQ(r.d->pending(), c.attrs.empty() ? CoreDsif::dsDISK : r.d->trans(CoreDsif::dsDISK, CoreStrg("BTCH")));
  }
}

TEST(DsifDiskPage, SelectorsStayConsistent) {
  // The current bank range "000..099" goes with the current library.
  {
    SCOPED_TRACE("choosing 000..099 selects the current library; load and clear are inert");
    PageRig r;
    dkDisk(r.f, kDkFiles, "cur.xml");
    r.show(CoreDsif::dsDISK);
    r.edit(1, 2, 9.5 / 10);
    r.tick();
    EXPECT_EQ(r.d->views()->view(0)->stepi(), 1);
    r.tick();
    r.mark();
    r.click(51, 1);
    r.click(51, 2);
    EXPECT_TRUE(r.posted().empty());
    r.click(51, 3);
    EXPECT_EQ(r.posted(), (DkAttrs{"LIBRARY=CUR.XML", "BANK=+0", "BANKSAVED=BANK SAVED:", "BANKSTRING=000..099",
                                   "ACTION=DISK", "NEXTSTEP=SAVEBANK"}));
  }
  {
    SCOPED_TRACE("choosing the current library moves the bank to 000..099; that tick keeps the previous range");
    PageRig r;
    dkDisk(r.f, kDkFiles, "cur.xml");
    r.show(CoreDsif::dsDISK);
    r.edit(1, 2, 2.5 / 10);  // bank range 300..399
    r.tick();
    r.edit(0, 2, 1.5 / 3);   // the current library
    r.mark();
    r.click(51, 3);
    EXPECT_EQ(r.posted(), (DkAttrs{"LIBRARY=CUR.XML", "BANK=3", "BANKSAVED=BANK SAVED:", "BANKSTRING=300..399",
                                   "ACTION=DISK", "NEXTSTEP=SAVEBANK"}));
    EXPECT_EQ(r.d->views()->view(1)->stepi(), 9);
  }
  struct Case {
    const char* label;
    const char* current;
    int32_t from, to;
  } cases[] = {{"another range moves off the current library", "cur.xml", 1, 2},
               {"to the next, wrapping", "c.xml", 2, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkDisk(r.f, kDkFiles, c.current);
    r.show(CoreDsif::dsDISK);
    r.edit(0, 2, (c.from + 0.5) / 3);
    r.tick();
    r.tick();
    ASSERT_EQ(r.d->views()->view(1)->stepi(), 9);
    r.edit(1, 2, 4.5 / 10);
    r.tick();
    EXPECT_EQ(r.d->views()->view(0)->stepi(), c.to);
  }
}

// The display the context makes over the real engine, ticked with the
// context's own flag as the controller ticks it: the disk page's library
// selector lists the demo library's bank file and shows it.
TEST(DsifDiskPage, ListsTheDemoBankOfTheRealEngine) {
  TempDir lib;
  std::string error;
  ASSERT_TRUE(DemoLibrary::write(lib.path(), "talvoncore", error)) << error;
  TestClock clock;
  PctxMake m;
  m.display = [&clock](const DsifArgs& a) {
    DsifArgs b = a;
    b.batch = false;
    b.blink = clock.blink();
    return CoreHndl<DsifFace>(new CoreDsif(b));
  };
  CoreHndl<CorePctx> ctx(new CorePctx(CoreStrg((lib.path() + "/").c_str()), DemoLibrary::kRate,
                                      CoreStrg("talvoncore"), nullptr, nullptr, nullptr, 0, std::move(m)));
  panelopen(*ctx->engine(), DemoLibrary::kRate);
  ASSERT_TRUE(ctx->dsif().valid());
  auto& d = static_cast<CoreDsif&>(*ctx->dsif());
  const bool flag = ctx->ctxflag();
  // The engine boots through the display's boot stages (an editor open).
  for (int i = 0; i < 200 && !d.booted(); ++i) d.update(true, flag);
  ASSERT_TRUE(d.booted());
  d.setpend(CoreDsif::dsDISK);
  d.update(false, flag);
  d.update(false, flag);
  EXPECT_EQ(rowtext(*d.screen(), 0, 6, 8), "LATENCY:");
  EXPECT_EQ(rowtext(*d.screen(), 17, 12, 3), "N/A");
  EXPECT_EQ(rowtext(*d.screen(), 2, 0, 8), "DiskMode") << "the page handler runs";
  // The library selector holds the folder's listing: the bank file among
  // its choices, and shown as the choice the selector starts on.
  CoreHndl<CorePvew> sel = d.views()->view(0);
  ASSERT_TRUE(sel.valid());
  std::vector<std::string> choices;
  for (int32_t i = 0; sel->stptx(i).size() > 0; ++i) choices.push_back(sel->stptx(i).text());
  const auto at = std::find(choices.begin(), choices.end(), "DemoBank.xml");
  ASSERT_NE(at, choices.end()) << ::testing::PrintToString(choices);
  sel->setix(static_cast<int32_t>(at - choices.begin()));
  d.update(false, flag);
  EXPECT_EQ(rowtext(*d.screen(), 17, 3, 12), "DemoBank.xml");
}

// ------------------------------------------------------------- kernel page

// dkKern: kernel count K, 162 {g, 0} from `timed`, the ranges and values.
void dkKern(FakeEngine& f, int K, bool hybrid, bool first, std::vector<bool> timed = {true, true, true}) {
  f.answer(FakeOp::getbh, 54, {4});
  f.answer(FakeOp::getbh, 55, {2});
  f.answer(FakeOp::getbh, 75, {double(K)});
  f.answer(FakeOp::getbh, 74, {first ? -32768.0 : 3.0});
  f.answer(FakeOp::getbb, 27, {hybrid ? 1.0 : 0.0});
  f.answer(FakeOp::getbb, 23, {1});
  f.answer(FakeOp::getbb, 33, {0});
  f.answer(FakeOp::getbb, 25, {1});
  f.answer(FakeOp::getbl, 10, {2902.5});
  f.answer(FakeOp::getbi, 166, {7}, 0);
  f.answer(FakeOp::getbi, 67, {312});
  f.text(56, "Hall one");
  f.text(64, "a long description of the program's kernels");
  f.answer(FakeOp::getbd, 160, {50000});
  f.answer(FakeOp::getbd, 161, {12345.6});
  f.answer(FakeOp::getbd, 151, {8000});
  f.answer(FakeOp::getbd, 150, {1234.5});
  for (int g = 0; g < 3; ++g) f.answer(FakeOp::getbb, 162, {timed[g] ? 1.0 : 0.0}, g, 0);
}

TEST(DsifKernPage, Drawings) {
  struct Case {
    const char* label;
    bool hybrid;
    const char* file;
  } cases[] = {{"K = 5", false, "kern.txt"}, {"classic: group 0 has no button", true, "kern_classic.txt"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkKern(r.f, 5, c.hybrid, false);
    r.show(CoreDsif::dsKERN);
    r.tick();
    golden(TALVON_PANEL_GOLDEN_DIR, c.file, screendump(*r.d->screen()));
  }
}

TEST(DsifKernPage, GroupMarksAndSideButtons) {
  struct Case {
    const char* label;
    int K;
    bool hybrid, first;
    std::vector<bool> timed;
    int row;
    std::string at8, at23, at26;
    std::vector<std::string> moved;  // 165 sets of the click on (23, row)
  } cases[] = {
      {"K = 5, even kernels", 5, false, false, {true, true, true}, 6, "(2)", ">", "   ", {"1,0=1.000000", "3,0=1.000000"}},
      {"K = 5, odd kernels", 5, false, false, {true, true, false}, 7, "   ", "<", "(2)", {"2,0=0.000000", "4,0=0.000000"}},
      {"K = 4, odd kernel", 4, false, false, {true, true, true}, 7, "(1)", ">", "   ", {"2,0=1.000000"}},
      {"K = 1: even row blank and inert", 1, false, false, {true, true, true}, 6, "   ", " ", "   ", {}},
      {"K = 1: odd row blank and inert", 1, false, false, {true, true, true}, 7, "   ", " ", "   ", {}},
      {"clean group, first kernel", 5, false, true, {false, true, true}, 5, "   ", "<", "(1)", {"0,0=0.000000"}},
      {"classic: (1) twice, no button", 5, true, false, {true, true, true}, 5, "(1)", " ", "(1)", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkKern(r.f, c.K, c.hybrid, c.first, c.timed);
    r.show(CoreDsif::dsKERN);
    r.tick();
    EXPECT_EQ(r.row(8, c.row, 3), c.at8);
    EXPECT_EQ(r.row(23, c.row, 1), c.at23);
    EXPECT_EQ(r.row(26, c.row, 3), c.at26);
    r.mark();
    r.click(23, c.row);
    EXPECT_EQ(r.sets(FakeOp::setbb, 165), c.moved);
    EXPECT_EQ(r.count(FakeOp::setbh, 50), c.moved.empty() ? 0 : 1);
  }
}

TEST(DsifKernPage, TogglesAndSavePost) {
  const DkAttrs hybrid = {"HYBRID=HYBRID LOADING...", "LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=312",
                          "BVFORCEHYBRID=1", "ACTION=KERN", "NEXTSTEP=CHANGEHYBRID"};
  const DkAttrs mono = {"MONO=MONO LOADING...", "LOADED=LOADED:", "LOADING=LOADING:", "NEWPROGRAM=312",
                        "BVFORCEMONO=1", "ACTION=KERN", "NEXTSTEP=CHANGEMONO"};
  struct Case {
    const char* label;
    int32_t col, row;
    DkAttrs attrs;
    std::vector<std::string> normal;  // 23 sets
  } cases[] = {
      {"NORMAL/ECONO writes the mode and 50", 51, 1, {}, {"-1,-1=0.000000"}},
      {"CLASSC/SPLITH only posts", 51, 2, hybrid, {}},
      {"STEREO/MONO-L only posts", 41, 1, mono, {}},
      {"save", 41, 2, {"SAVING=SAVING...", "ACTION=KERN", "NEXTSTEP=SAVEPROGRAM"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkKern(r.f, 5, false, false);
    r.show(CoreDsif::dsKERN);
    r.click(c.col, c.row);
    EXPECT_EQ(r.posted(), c.attrs);
    EXPECT_EQ(r.sets(FakeOp::setbb, 23), c.normal);
    EXPECT_EQ(r.sets(FakeOp::setbh, 50), c.normal.empty() ? std::vector<std::string>{} : DkAttrs{"-1,-1=-1.000000"});
    EXPECT_EQ(r.count(FakeOp::setbb, 27) + r.count(FakeOp::setbb, 33), 0);
    EXPECT_EQ(r.d->pending(), c.attrs.empty() ? CoreDsif::dsKERN : r.d->trans(CoreDsif::dsKERN, CoreStrg("BTCH")));
  }
}

TEST(DsifKernPage, ViewsWriteOnlyWhenMoved) {
  struct Case {
    const char* label;
    int K;
    int16_t view;
    double u;
    FakeOp op;
    int32_t code;
    std::vector<std::string> writes;
  } cases[] = {
      {"clean TIMED 12.5 ms", 5, 1, 0.25, FakeOp::setbd, 161, {"0,0=12500.000000"}},
      {"even FREQD to kernels 1 and 3", 5, 5, 0.5, FakeOp::setbd, 161, {"1,1=25000.000000", "3,1=25000.000000"}},
      {"odd fade, sub-index 1", 4, 9, 0.5, FakeOp::setbd, 150, {"2,1=4000.000000"}},
      {"odd group of K = 1 writes nothing", 1, 3, 0.5, FakeOp::setbd, 161, {}},
      {"KERNELS choice", 5, 0, 3.5 / 5, FakeOp::setbh, 55, {"-1,-1=3.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    PageRig r;
    dkKern(r.f, c.K, false, false);
    r.show(CoreDsif::dsKERN);
    r.edit(c.view, 10, c.u);
    r.mark();
    r.tick();
    EXPECT_EQ(r.sets(c.op, c.code), c.writes);
  }
}

TEST(DsifKernPage, EntryWritesNothingBack) {
  PageRig r;
  dkKern(r.f, 5, false, false);
  // A KERNELS choice beyond the options the cap leaves.
  r.f.answer(FakeOp::getbh, 55, {12});
  r.show(CoreDsif::dsKERN);
  r.tick();
  r.d->redraw = true;
  r.tick();
  r.tick();
  for (auto [op, code] : std::vector<std::pair<FakeOp, int32_t>>{{FakeOp::setbh, 55},
                                                                 {FakeOp::setbd, 161},
                                                                 {FakeOp::setbd, 150},
                                                                 {FakeOp::setbb, 165},
                                                                 {FakeOp::setbb, 23},
                                                                 {FakeOp::setbh, 50},
                                                                 {FakeOp::setbv, 225}}) {
    EXPECT_EQ(r.count(op, code), 0) << code;
  }
}

}  // namespace
