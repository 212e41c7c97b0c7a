// CoreDsif's memory page and its two small neighbours. The memory page
// (state 6) edits the loaded program's name, categories and description and
// manages the library's memory locations (bank x 100 + memory): the loaded
// program can overwrite a location, a location can be deleted, and, when
// the engine offers it, the program can be saved as a new version. Every
// change of a location is an action the batch state carries out. The about
// page (state 15) shows the product line and five fixed lines; the test page
// (state 16) loads the library's programs one after another every so many
// ticks, through the same action protocol. Entering a page writes nothing.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace mmcode {
constexpr int32_t kNewAction = 225;    // command: prepare a new action
constexpr int32_t kCategory = 176;     // text {k}: the loaded program's category code k
constexpr int32_t kLocName = 167;      // text {n}: name kept at location n ("0": nothing)
constexpr int32_t kLocCategory = 170;  // text {n, k}: category code k kept at location n
constexpr int32_t kLocDesc = 177;      // text {n}: description kept at location n
constexpr int32_t kVersionName = 76;   // text: first text of a new version's name
constexpr int32_t kNextUsed = 168;     // int {n, 1}: first used location from n on
}  // namespace mmcode

constexpr int32_t kMmLabels = 100;    // bank and memory numbers offered
constexpr int16_t kMmFields = 6;      // name, three categories, description, version
constexpr int16_t kMmCategories = 3;  // category codes of a program
constexpr int16_t kMmNameCol = 14;    // location name line (double-size font)
constexpr int32_t kMmNameWidth = 16;
constexpr int16_t kMmViewCol = 8;         // column of the views and fields
constexpr int32_t kMmLineMax = 32;        // characters of the test page's program line
constexpr int32_t kMmPeriodMax = 100000;  // the test period's range
constexpr int32_t kMmCycleMax = 400;      // the test cycle's range

// MmAttr / mmpost: a new action with its attributes in order.
struct MmAttr {
  const char* name;
  CoreStrg value;
};
void mmpost(CoreDsif& d, std::initializer_list<MmAttr> attrs) {
  d.link()->setbv(mmcode::kNewAction, nullptr);
  for (const MmAttr& a : attrs) d.actat(CoreStrg(a.name), a.value, nullptr);
}

CoreStrg mmnum(int32_t v) { return CoreStrg(static_cast<int>(v)); }

CoreStrg mmhead(const CoreStrg& t, int32_t n) { return t.size() > 0 && n > 0 ? t.mid(1, n) : CoreStrg(""); }

// mmint: the integer part of a view's value; a value a rounding step below
// a whole number counts as that number (a view's value goes through its
// position, and 10 can come back as 9.999999).
int32_t mmint(double v) { return static_cast<int32_t>(std::clamp(std::trunc(v + 1e-6), -2147483648.0, 2147483647.0)); }

}  // namespace

void CoreDsif::memopages() {
  page(dsMEMO, DsifPage{[](CoreDsif& d) { d.memoentry(); }, [](CoreDsif& d) { d.memohandler(); }});
  page(dsABOUT, DsifPage{[](CoreDsif& d) { d.views_->clear(); }, [](CoreDsif& d) { d.abouthandler(); }});
  page(dsTEST, DsifPage{[](CoreDsif& d) { d.testentry(); }, [](CoreDsif& d) { d.testhandler(); }});
}

void CoreDsif::progline(int32_t n) {
  CoreEnln& e = *link_;
  const auto R = static_cast<int16_t>(rows_ - 2);
  screen_->clrbk(CoreTxta::kTitle, 0, R, kPageCols, 1);
  const CoreStrg head =
      CoreStrg("  ") + mmnum(n) + CoreStrg(" ") + e.getbs(prcscode::txt::kProgName, nullptr).upper() + CoreStrg("  ");
  screen_->prtat(head, 0, R, CoreTxta::kTitle, 0, false);
  screen_->prtat(padright(CoreStrg("  ") + mmhead(e.getbs(prcscode::txt::kProgDesc, nullptr), 32),
                          std::max<int32_t>(kPageCols - head.size(), 0), ' '),
                 static_cast<int16_t>(head.size()), R, CoreTxta::kTitle, 0, false);
}

// ---------------------------------------------------------------- memory page

void CoreDsif::memoentry() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  s.prtat(lblBank, 0, 2, CoreTxta::kBody, 0, false);
  s.prtat(lblMemory, 0, 3, CoreTxta::kBody, 0, false);
  s.prtat(lblName, 0, 5, CoreTxta::kBody, 0, false);
  s.prtat(lblCat, 0, 6, CoreTxta::kBody, 0, false);
  s.prtat(CoreStrg("/"), 12, 6, CoreTxta::kBody, 0, false);
  s.prtat(CoreStrg("/"), 18, 6, CoreTxta::kBody, 0, false);
  s.prtat(lblDesc, 0, 7, CoreTxta::kBody, 0, false);

  // The views start from the loaded program's bank and memory (read here:
  // the tick's common part, which reads it too, runs after the drawing).
  setpg(e.getbi(prcscode::int_::kSlot, nullptr), false, false);
  edbuild(2);
  edopts(0, kMmViewCol, 3, 2, CoreStrg(""), kMmLabels, labels_.data(), number_);
  edopts(1, kMmViewCol, 2, 2, CoreStrg(""), kMmLabels, labels_.data(), bank_);

  fields_->build(kMmFields);
  struct Place {
    int16_t x, y, width;
    bool clear;
  };
  static constexpr Place places[kMmFields] = {{kMmViewCol, 5, 16, false}, {kMmViewCol, 6, 3, true},
                                              {14, 6, 3, true},           {20, 6, 3, true},
                                              {kMmViewCol, 7, 32, false}, {kMmViewCol, 9, 32, false}};
  for (int16_t i = 0; i < kMmFields; ++i) {
    const Place& p = places[i];
    fields_->field(i)->place(p.x, p.y, p.width, p.clear, CoreEfld::kText);
  }
  fields_->field(0)->settx(e.getbs(prcscode::txt::kProgName, nullptr));
  for (int16_t k = 0; k < kMmCategories; ++k) {
    CoreCidx ix{k, -1};
    fields_->field(static_cast<int16_t>(k + 1))->settx(e.getbs(mmcode::kCategory, &ix).upper());
  }
  fields_->field(4)->settx(e.getbs(prcscode::txt::kProgDesc, nullptr));
  version_ = e.getbs(mmcode::kVersionName, nullptr);
  CoreHndl<CoreEfld> f5 = fields_->field(5);
  f5->settx(version_);
  f5->hidef(!e.getbb(prcscode::bln::kNameChanged, nullptr));
}

void CoreDsif::memohandler() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  // The program the tick's common part read, before the views replace the
  // bank and memory.
  const int32_t current = bank_ * 100 + number_;
  edtitle(CoreStrg("  EditMode: Memory"));
  fields_->touch(clickx, clicky, held_);
  fields_->pumpk();
  // An edited field holds its text padded to its width: the blanks are no
  // part of a name, category or description.
  if (CoreHndl<CoreEfld> f = fields_->field(0); f.valid() && f->takvl()) {
    const CoreStrg t = nmcopy(*f).trim();
    e.setbs(prcscode::txt::kProgName, t, nullptr);
    CoreCidx ix{current, -1};
    e.setbs(mmcode::kLocName, t, &ix);
  }
  for (int16_t k = 0; k < kMmCategories; ++k) {
    CoreHndl<CoreEfld> f = fields_->field(static_cast<int16_t>(k + 1));
    if (!f.valid() || !f->takvl()) continue;
    const CoreStrg t = nmcopy(*f).trim().upper();
    f->settx(t);
    CoreCidx ix{k, -1};
    e.setbs(mmcode::kCategory, t, &ix);
    CoreCidx at{current, k};
    e.setbs(mmcode::kLocCategory, t, &at);
  }
  if (CoreHndl<CoreEfld> f = fields_->field(4); f.valid() && f->takvl()) {
    const CoreStrg t = nmcopy(*f).trim();
    e.setbs(prcscode::txt::kProgDesc, t, nullptr);
    CoreCidx ix{current, -1};
    e.setbs(mmcode::kLocDesc, t, &ix);
  }

  edptr();
  CoreHndl<CorePvew> vmem = views_->view(0);
  CoreHndl<CorePvew> vbank = views_->view(1);
  if (vmem.valid() && vbank.valid()) {
    bank_ = vbank->stepi();
    number_ = vmem->stepi();
  }
  const int32_t location = bank_ * 100 + number_;

  CoreCidx lx{location, -1};
  CoreStrg name = e.getbs(mmcode::kLocName, &lx);
  if (name == lblEmptySlotName) name = lblEmptySlot;
  s.clrbk(CoreTxta::kBlank, kMmNameCol, 2, 32, 2);
  s.prtat(padright(name, kMmNameWidth, ' '), kMmNameCol, 1, CoreTxta::kDouble, 0, false);
  progline(location);

  if (buttn(50, 0, CoreStrg("  EXIT  "), clickx, clicky)) event = CoreStrg("PROG");
  const auto batch = [&] {
    event = CoreStrg("BTCH");
    rebuild_ = 1;
  };
  if (buttn(50, 2, CoreStrg(" OVWRTE "), clickx, clicky) && location != 0 && current != 0 && location != current) {
    setpg(location, true, true);
    e.setbi(prcscode::int_::kSlot, location, nullptr);
    mmpost(*this, {{"OLDPROGRAM", mmnum(current)},
                   {"NEWPROGRAM", mmnum(location)},
                   {"MOVED", statMoved},
                   {"ACTION", CoreStrg("MEMO")},
                   {"NEXTSTEP", CoreStrg("OVERWRITEMEMORYLOC")}});
    batch();
  }
  if (buttn(50, 3, CoreStrg(" DELETE "), clickx, clicky) && location != 0) {
    if (location == current) {
      // The program shown goes: the next used location takes its place.
      CoreCidx nx{location + 1, 1};
      const int32_t r = e.getbi(mmcode::kNextUsed, &nx);
      setpg(r, true, true);
      mmpost(*this, {{"OLDPROGRAM", mmnum(location)},
                     {"DELETED", statDeleted},
                     {"LOADED", statLoaded},
                     {"LOADING", statLoading},
                     {"NEWPROGRAM", mmnum(r)},
                     {"ACTION", CoreStrg("MEMO")},
                     {"NEXTSTEP", CoreStrg("REPLACEMEMORYLOC")}});
    } else {
      mmpost(*this, {{"PROG", mmnum(location)},
                     {"DELETED", statDeleted},
                     {"ACTION", CoreStrg("MEMO")},
                     {"NEXTSTEP", CoreStrg("DELETEMEMORYLOC")}});
    }
    batch();
  }
  if (!e.getbb(prcscode::bln::kNameChanged, nullptr)) return;
  s.prtat(lblNew, 0, 9, CoreTxta::kBody, 0, false);
  if (CoreHndl<CoreEfld> f = fields_->field(5); f.valid()) {
    f->hidef(false);
    if (f->takvl()) version_ = nmcopy(*f).trim();
  }
  if (buttn(50, 9, CoreStrg(" SAVEAS "), clickx, clicky)) {
    mmpost(*this, {{"SAVING", statSaving},
                   {"VERSIONINGNAME", version_},
                   {"ACTION", CoreStrg("PROG")},
                   {"NEXTSTEP", CoreStrg("VERSIONING")}});
    batch();
  }
}

// ----------------------------------------------------------------- about page

void CoreDsif::abouthandler() {
  CoreScrn& s = *screen_;
  edtitle(CoreStrg("  AboutPage      ") + txtProductName + CoreStrg(" ") + txtEngineVersion);
  if (buttn(50, 0, CoreStrg("  EXIT  "), clickx, clicky)) event = CoreStrg("MAST");
  const CoreStrg* const lines[] = {&lblAbout1, &lblAbout2, &lblAbout3, &lblAbout4, &lblAbout5};
  for (int16_t i = 0; i < 5; ++i) s.prtat(*lines[i], 0, static_cast<int16_t>(i + 1), CoreTxta::kBody, 0, false);
}

// ------------------------------------------------------------------ test page

void CoreDsif::testentry() {
  CoreScrn& s = *screen_;
  s.prtat(CoreStrg("Current:"), 0, 1, CoreTxta::kBody, 0, false);
  s.prtat(CoreStrg("Period :"), 0, 2, CoreTxta::kBody, 0, false);
  s.prtat(CoreStrg("Cycle  :"), 0, 3, CoreTxta::kBody, 0, false);
  edbuild(2);
  // The cycle starts above its view's range and keeps that value until the
  // view is moved.
  edrange(0, 12, 2, 7, CoreStrg(""), 1.0, kMmPeriodMax, testperiod_, true);
  edrange(1, 12, 3, 7, CoreStrg(""), 1.0, kMmCycleMax, testcycle_, true);
}

void CoreDsif::testhandler() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  const int32_t current = bank_ * 100 + number_;
  edtitle(CoreStrg("  TestMode: Stress"));
  edptr();
  s.prtat(padright(mmnum(current) + CoreStrg("/") + e.getbs(prcscode::txt::kProgName, nullptr), kMmLineMax, ' '), 12, 1,
          CoreTxta::kBody, 0, false);
  if (CoreHndl<CorePvew> v = views_->view(0); v.valid()) testperiod_ = mmint(v->getvl());
  if (CoreHndl<CorePvew> v = views_->view(1); v.valid()) testcycle_ = mmint(v->getvl());
  if (--testcount_ < 1) {
    testcount_ = testperiod_;
    const int32_t next = current >= testcycle_ ? 1 : current + 1;
    CoreCidx nx{next, 1};
    const int32_t r = e.getbi(mmcode::kNextUsed, &nx);
    mmpost(*this, {{"LOADED", statLoaded},
                   {"LOADING", statLoading},
                   {"NEWPROGRAM", mmnum(r)},
                   {"ACTION", CoreStrg("TEST")},
                   {"NEXTSTEP", CoreStrg("READPROGRAM")}});
    event = CoreStrg("BTCH");
    callb(kCbLoad);
  }
  if (buttn(50, 0, CoreStrg("  EXIT  "), clickx, clicky)) event = CoreStrg("MAST");
}
