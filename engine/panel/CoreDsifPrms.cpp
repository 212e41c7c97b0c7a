// CoreDsif's user-parameter pages. The list page (state 13) shows the
// program's 16 user parameters in two columns, the visible ones with their
// slot lines and the invisible ones by name; a click selects one, the move
// buttons (or dragging it up or down) reorder it within its column, and the
// visibility button (or dragging it sideways) moves it to the other column.
// The editor (state 14) edits the selected parameter's label, unit, mix
// assignment, operator and operands, pre- and post-labels and ranges. Both
// follow the edit-page rules: entering writes nothing, and only what the
// user changed is written back.
#include <algorithm>
#include <cmath>

#include "engine/core/PrcsCodes.h"
#include "engine/panel/CoreDsif.h"
#include "engine/runtime/TextUtil.h"
#include "engine/vocabulary/Vocabulary.h"

namespace {

namespace bln = prcscode::bln;
namespace dbl = prcscode::dbl;
namespace txt = prcscode::txt;

// Settings of these pages that the codes header does not name.
namespace prcode {
constexpr int32_t kOperator = 204;  // text {p}: parameter p's operator (short name read, full name written)
constexpr int32_t kMove = 205;      // command {t, p}: parameter p moves to t's place
constexpr int32_t kOperandA = 210;  // text {p}: operand A's source, or the number or source written
constexpr int32_t kOperandB = 211;  // text {p}: operand B's
}  // namespace prcode

constexpr int16_t kPrCount = 16;  // user parameters of a program
constexpr int16_t kPrRows = 11;   // rows of each column (rows 2 to 12)
constexpr int16_t kPrFirstRow = 2;
constexpr int16_t kPrInvisCol = 34;  // the invisible column's number
constexpr int16_t kPrNameCol = 39;   // the invisible column's names
constexpr int16_t kPrNameWidth = 8;
constexpr int32_t kPrDragStep = 6;   // pointer units a drag moves a parameter one place
constexpr int32_t kPrDragSide = 15;  // pointer units a drag moves it to the other column
constexpr int16_t kPrButtonCol = 50;
constexpr int16_t kPrViews = 4;   // assignment, operator, operands A and B
constexpr int16_t kPrFields = 8;  // label, unit, pre- and post-label, four numbers
constexpr int32_t kPrMixes = 9;   // "No " and MIX1 to MIX8

CoreStrg prnum(int32_t v) { return CoreStrg(static_cast<int>(v)); }

bool prvalid(int32_t p) { return p >= 0 && p < kPrCount; }

}  // namespace

void CoreDsif::prmspages() {
  page(dsPRMS, DsifPage{[](CoreDsif& d) { d.prmsentry(); }, [](CoreDsif& d) { d.prmshandler(); }});
  page(dsPARM, DsifPage{[](CoreDsif& d) { d.parmentry(); }, [](CoreDsif& d) { d.parmhandler(); }});
}

int16_t CoreDsif::nthpr(int16_t n, bool visible) {
  int32_t seen = 0;
  for (int16_t j = 0; j < kPrCount; ++j) {
    CoreCidx ix{j, -1};
    if (link_->getbb(bln::kPrmShown, &ix) != visible) continue;
    if (seen++ == n) return j;
  }
  return -1;
}

CoreStrg CoreDsif::prmnm(int16_t index) {
  if (!prvalid(index)) return lblUndefined;
  CoreCidx ix{index, -1};
  const CoreStrg label = link_->getbs(txt::kPrmName, &ix);
  if (label.size() > 0 && !(label == CoreStrg("0"))) return label.size() > 8 ? label.mid(1, 6) + CoreStrg("..") : label;
  CoreStrg op = link_->getbs(prcode::kOperator, &ix);
  if (op.size() > 6) op = op.mid(1, 4) + CoreStrg("..");
  return CoreStrg("<") + (op.size() > 0 ? op : CoreStrg("")) + CoreStrg(">");
}

int16_t CoreDsif::mvprm(int16_t selected, bool up) {
  if (!prvalid(selected)) return selected;
  CoreCidx sx{selected, -1};
  const bool visible = link_->getbb(bln::kPrmShown, &sx);
  for (int16_t t = selected;;) {
    t = static_cast<int16_t>((t + (up ? kPrCount - 1 : 1)) % kPrCount);
    if (t == selected) return selected;
    CoreCidx tx{t, -1};
    if (link_->getbb(bln::kPrmShown, &tx) != visible) continue;
    CoreCidx move{t, selected};
    link_->setbv(prcode::kMove, &move);
    return t;
  }
}

// ---------------------------------------------------------------- list page

void CoreDsif::prmsentry() {
  screen_->prtat(lblVisible, 4, 1, CoreTxta::kBody, 0, false);
  screen_->prtat(lblInvisib, kPrNameCol, 1, CoreTxta::kBody, 0, false);
  views_->build(0, false, false, -1);
  prmdrag_ = 0;
}

void CoreDsif::prmshandler() {
  CoreEnln& e = *link_;
  CoreScrn& s = *screen_;
  edtitle(CoreStrg("  EditMode: PRMs"));
  // Every row of both columns is cleared, so no character of a longer
  // number ("10:") stays behind a shorter one.
  s.clrbk(CoreTxta::kBody, 0, kPrFirstRow, 49, kPrRows);
  evprm();
  if (!held_) prmdrag_ = 0;
  // pick: a click on the row selects p and starts a drag from the pointer.
  const auto pick = [&](int16_t p, int16_t y, int16_t from, int16_t to) {
    if (clicky != y || clickx < from || clickx > to) return;
    prmrow_ = p;
    if (prmdrag_ != 0) return;
    prmdrag_ = 1;
    prmdragx_ = pointx_;
    prmdragy_ = pointy_;
  };
  for (int16_t n = 0; n < kPrRows; ++n) {
    const auto y = static_cast<int16_t>(n + kPrFirstRow);
    const int16_t p = nthpr(n, true);
    if (p < 0) {
      s.clrbk(CoreTxta::kBody, 0, y, kPrInvisCol, 1);
      continue;
    }
    pick(p, y, 4, 30);
    s.prtat(prnum(p + 1) + CoreStrg(":"), 0, y, CoreTxta::kBody, 0, false);
    if (p == prmrow_) prmshown_ = p;
    drwsl(4, y, n, 1, p == prmrow_, true);
  }
  for (int16_t m = 0; m < kPrRows; ++m) {
    const auto y = static_cast<int16_t>(m + kPrFirstRow);
    const int16_t p = nthpr(m, false);
    if (p < 0) {
      s.clrbk(CoreTxta::kBody, kPrInvisCol, y, 13, 1);
      continue;
    }
    pick(p, y, kPrNameCol, kPrNameCol + kPrNameWidth);
    s.prtat(prnum(p + 1) + CoreStrg(":"), kPrInvisCol, y, CoreTxta::kBody, 0, false);
    const bool lit = p == prmrow_;
    if (lit) prmshown_ = p;
    s.prtat(padleft(prmnm(p), kPrNameWidth, ' '), kPrNameCol, y, lit ? CoreTxta::kTitle : CoreTxta::kBody, 0, false);
  }
  edexit();
  const bool drag = prmdrag_ != 0;
  if (buttn(kPrButtonCol, 1, CoreStrg(" MVE UP "), clickx, clicky) || (drag && pointy_ < prmdragy_ - kPrDragStep)) {
    prmrow_ = mvprm(prmrow_, true);
    prmdragy_ = pointy_;
  }
  if (buttn(kPrButtonCol, 2, CoreStrg(" MVE DW "), clickx, clicky) || (drag && prmdragy_ + kPrDragStep < pointy_)) {
    prmrow_ = mvprm(prmrow_, false);
    prmdragy_ = pointy_;
  }
  if (!prvalid(prmrow_)) return;
  CoreCidx ix{prmrow_, -1};
  if (e.getbb(bln::kPrmShown, &ix)) {
    if (buttn(kPrButtonCol, 3, CoreStrg(" INVIS  "), clickx, clicky) || (drag && prmdragx_ + kPrDragSide < pointx_)) {
      e.setbb(bln::kPrmShown, false, &ix);
      prmdragx_ = pointx_;
    }
  } else if (buttn(kPrButtonCol, 3, CoreStrg(" VISIB  "), clickx, clicky) ||
             (drag && pointx_ < prmdragx_ - kPrDragSide)) {
    e.setbb(bln::kPrmShown, true, &ix);
    prmdragx_ = pointx_;
  }
  if (buttn(kPrButtonCol, 4, CoreStrg("  EDIT  "), clickx, clicky)) event = CoreStrg("PARM");
}

// -------------------------------------------------------------- editor page

void CoreDsif::parmentry() {
  CoreEnln& e = *link_;
  const CoreStrg none("");
  edlabels({{&lblLabel, 0, 2}, {&lblUnit, 30, 2}, {&lblAssign, 0, 4}, {&lblFun, 30, 4},
            {&lblA, 0, 5},     {&lblB, 30, 5},    {&lblPreLb, 0, 7},  {&lblPostLb, 30, 7},
            {&lblMin, 0, 8},   {&lblMax, 30, 8},  {&lblBarMin, 0, 9}, {&lblBarMax, 30, 9}});
  const int16_t p = prmrow_;
  CoreCidx ix{p, -1};
  const auto at = [&]() -> CoreCidx* {
    ix = CoreCidx{p, -1};
    return &ix;
  };
  edbuild(kPrViews);
  edopts(0, 10, 4, 7, none, kPrMixes, menuAssignMix, e.getbs(txt::kPrmKey, at()).trim().toint());
  edlist(1, 40, 4, 15, edOps, e.getbs(prcode::kOperator, at()));
  // An operand is a constant (its number shown) or a source (its name).
  edengine(2, 10, 5, CoreCidx{p, -1}, bln::kPrmConstA, dbl::kPrmConstA, prcode::kOperandA);
  edengine(3, 40, 5, CoreCidx{p, -1}, bln::kPrmConstB, dbl::kPrmConstB, prcode::kOperandB);

  fields_->build(kPrFields);
  struct Place {
    int16_t x, y, width;
    bool clear;
  };
  static constexpr Place places[kPrFields] = {{10, 2, 8, false},  {40, 2, 3, false},  {10, 7, 3, true},
                                              {40, 7, 3, true},   {10, 8, 15, false}, {40, 8, 15, false},
                                              {10, 9, 15, false}, {40, 9, 15, false}};
  for (int16_t i = 0; i < kPrFields; ++i) {
    const Place& pl = places[i];
    fields_->field(i)->place(pl.x, pl.y, pl.width, pl.clear, i < 4 ? CoreEfld::kText : CoreEfld::kDecimal);
  }
  fields_->field(0)->settx(e.getbs(txt::kPrmName, at()));
  fields_->field(1)->settx(e.getbs(txt::kPrmUnit, at()));
  // An empty pre- or post-label shows "No".
  const auto labelled = [&](int16_t i, int32_t code) {
    const CoreStrg t = e.getbs(code, at());
    fields_->field(i)->settx(t.trim().size() > 0 ? t : CoreStrg("No"));
  };
  labelled(2, txt::kPrmPrefix);
  labelled(3, txt::kPrmSuffix);
  const int32_t numbers[] = {dbl::kPrmLow, dbl::kPrmHigh, dbl::kPrmBarLow, dbl::kPrmBarHigh};
  for (int16_t i = 0; i < 4; ++i) fields_->field(static_cast<int16_t>(i + 4))->setdb(e.getbd(numbers[i], at()));
}

void CoreDsif::parmhandler() {
  CoreEnln& e = *link_;
  const int16_t p = prmrow_;
  CoreCidx ix{p, -1};
  const auto at = [&]() -> CoreCidx* {
    ix = CoreCidx{p, -1};
    return &ix;
  };
  edtitle(CoreStrg("  EditMode: PARM ") + prnum(prmshown_ + 1));
  edptr();
  if (edchg(0)) {
    const int32_t mix = edstep(0);
    e.setbs(txt::kPrmKey, mix == 0 ? CoreStrg("") : prnum(mix), at());
  }
  if (edgrp({1, 2, 3}, true)) {
    // The operands are written as texts (a number or a source name), the
    // operator by its full name.
    const CoreStrg a = edoperand(2);
    const CoreStrg b = edoperand(3);
    e.setbs(prcode::kOperandA, a, at());
    e.setbs(prcode::kOperandB, b, at());
    e.setbs(prcode::kOperator, edname(1, edOps), at());
  }
  fields_->touch(clickx, clicky, held_);
  fields_->pumpk();
  const auto taken = [&](int16_t i, CoreStrg& t) {
    CoreHndl<CoreEfld> f = fields_->field(i);
    if (!f.valid() || !f->takvl()) return false;
    t = nmcopy(*f).trim();
    return true;
  };
  CoreStrg t;
  if (taken(0, t)) e.setbs(txt::kPrmName, t, at());
  if (taken(1, t)) e.setbs(txt::kPrmUnit, t, at());
  const int32_t labels[] = {txt::kPrmPrefix, txt::kPrmSuffix};
  for (int16_t i = 2; i < 4; ++i) {
    if (!taken(i, t)) continue;
    e.setbs(labels[i - 2], t, at());
    if (t.size() <= 0) fields_->field(i)->settx(CoreStrg("No"));
  }
  // The four numbers go together when any of them was edited; a text that
  // is no number writes 0.
  bool numbers = false;
  for (int16_t i = 4; i < kPrFields; ++i) numbers = taken(i, t) || numbers;
  if (numbers) {
    const int32_t codes[] = {dbl::kPrmLow, dbl::kPrmHigh, dbl::kPrmBarLow, dbl::kPrmBarHigh};
    for (int16_t i = 0; i < 4; ++i) {
      CoreHndl<CoreEfld> f = fields_->field(static_cast<int16_t>(i + 4));
      const double v = f.valid() ? f->getdb() : 0.0;
      e.setbd(codes[i], std::isfinite(v) ? v : 0.0, at());
    }
  }
  if (buttn(kPrButtonCol, 0, CoreStrg("  PRMs  "), clickx, clicky)) event = CoreStrg("PRMS");
}
